#include "ui/home/card_status.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

PendingRecView rec(const char *stage, qint64 size = 0, qint64 got = 0, int progress = 0,
                   const char *error = "") {
    return PendingRecView{QString::fromLatin1(stage), size, got, progress,
                          QString::fromUtf8(error)};
}

CardStatusInput bound(const char *name = "小禾") {
    CardStatusInput in;
    in.boundId = QStringLiteral("AA:BB");
    in.boundName = QString::fromUtf8(name);
    return in;
}

} // namespace

TEST(CardStatus, DetailRulesInOrder) {
    const QDateTime lastSync(QDate(2026, 5, 1), QTime(9, 5), Qt::LocalTime);
    struct Case {
        const char *what;
        CardStatusInput in;
        const char *detail;
    };
    std::vector<Case> cases;
    {
        auto in = bound();
        in.pending = {rec("pulling", 0, 500)};
        cases.push_back({"pulling, size 0", in, "正在拉录音 0%"});
        in.pending = {rec("pulling", 1000, 999)};
        cases.push_back({"pulling rounds down", in, "正在拉录音 99%"});
        in.pending = {rec("analyzing", 0, 0, 40), rec("pulling", 200, 50)};
        in.connected = true;
        cases.push_back({"pulling wins over analyzing and connection", in, "正在拉录音 25%"});
    }
    {
        auto in = bound();
        in.pending = {rec("pulled"), rec("analyzing", 0, 0, 30), rec("uploading"),
                      rec("processing"), rec("transcribed")};
        cases.push_back({"cloud count", in, "云端转写中 · 3 段"});
        in.pending = {rec("transcribed"), rec("analyzing", 0, 0, 30), rec("analyzing", 0, 0, 80)};
        cases.push_back({"first analyzing", in, "正在按类别整理 30%"});
        in.pending = {rec("transcribed"), rec("transcribed"), rec("card")};
        cases.push_back({"waiting", in, "等着整理 · 2 段"});
        in.pending = {rec("transcribed"), rec("transcribed", 0, 0, 0, "模型没回话"), rec("card")};
        cases.push_back({"a later record's problem shows too", in, "模型没回话"});
        in.pending = {rec("uploading"), rec("processing", 0, 0, 0, "云端找不到这段录音"),
                      rec("analyzing", 0, 0, 30)};
        cases.push_back({"a problem shows while others are busy", in, "云端找不到这段录音"});
        in.pending = {rec("error", 0, 0, 0, "转写失败"), rec("processing")};
        cases.push_back({"a failed job shows", in, "转写失败"});
        in.pending = {rec("pulled"), rec("pulled")};
        in.cloud = QStringLiteral("连不上云端");
        cases.push_back({"the cloud out of reach shows over the count", in, "连不上云端"});
        in.cloud.clear();
        in.pending = {rec("transcribed", 0, 0, 0, "模型没回话"), rec("transcribed")};
        cases.push_back({"first error shown unchanged", in, "模型没回话"});
    }
    {
        auto in = bound();
        in.pending = {rec("card")}; // a stage no rule counts falls through to the card
        in.connecting = true;
        cases.push_back({"connecting", in, "正在找…"});
    }
    {
        CardStatusInput in;
        in.nearby = 1;
        cases.push_back({"unbound, one nearby", in, "开机后放在旁边"});
        in.nearby = 0;
        cases.push_back({"unbound, none nearby", in, "开机后放在旁边"});
        in.nearby = 2;
        cases.push_back({"unbound, two nearby", in, "附近有 2 张卡"});
    }
    {
        auto in = bound();
        cases.push_back({"bound, never synced", in, "不在旁边，等它靠近"});
        in.message = QStringLiteral("蓝牙没打开");
        cases.push_back({"bound, never synced, message", in, "蓝牙没打开"});
        in.lastSync = lastSync;
        cases.push_back({"last sync wins over message", in, "上次同步 09:05"});
    }
    {
        auto in = bound();
        in.connected = true;
        cases.push_back({"connected, no info", in, "已连接"});
        in.hasInfo = true;
        cases.push_back({"connected, info without battery", in, "已连接"});
        in.battery = 110;
        cases.push_back({"charging", in, "已连接 · 充电中"});
        in.battery = 57;
        cases.push_back({"battery", in, "已连接 · 电量 57%"});
        in.battery = -1;
        cases.push_back({"battery reply without body", in, "已连接 · 电量 -1%"});
    }
    for (const Case &c : cases)
        EXPECT_EQ(cardStatus(c.in).second, QString::fromUtf8(c.detail)) << c.what;
}

TEST(CardStatus, TitleLineAndLive) {
    CardStatusInput none;
    none.boundName = QStringLiteral("别的名字");
    EXPECT_EQ(cardStatus(none).first, QStringLiteral("录音卡"));
    EXPECT_EQ(cardStatus(bound("小禾")).first, QStringLiteral("小禾"));

    EXPECT_FALSE(_live(none));
    auto connected = bound();
    connected.connected = true;
    EXPECT_TRUE(_live(connected));
    auto pending = bound();
    pending.pending = {rec("transcribed")};
    EXPECT_TRUE(_live(pending));

    CardStatusInput two;
    two.nearby = 2;
    EXPECT_TRUE(needsCardChoice(two));
    two.nearby = 1;
    EXPECT_FALSE(needsCardChoice(two));
    auto boundTwo = bound();
    boundTwo.nearby = 3;
    EXPECT_FALSE(needsCardChoice(boundTwo));
}
