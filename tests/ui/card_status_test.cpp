#include "ui/home/card_status.h"

#include "support/stage_print.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

PendingRecView rec(Stage stage, qint64 size = 0, qint64 got = 0, int progress = 0,
                   const char *error = "", const char *stem = "REC0001") {
    return PendingRecView{
        stage, size, got, progress, QString::fromUtf8(error), QString::fromUtf8(stem)};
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
        in.pending = {rec(Stage::Pulling, 0, 500)};
        cases.push_back({"pulling, size 0", in, "正在拉录音 0%"});
        in.pending = {rec(Stage::Pulling, 1000, 999)};
        cases.push_back({"pulling rounds down", in, "正在拉录音 99%"});
        in.pending = {rec(Stage::Analyzing, 0, 0, 40), rec(Stage::Pulling, 200, 50)};
        in.connected = true;
        cases.push_back({"pulling wins over analyzing and connection", in, "正在拉录音 25%"});
    }
    {
        auto in = bound();
        in.pending = {rec(Stage::Pulled), rec(Stage::Analyzing, 0, 0, 30), rec(Stage::Uploading),
                      rec(Stage::Processing), rec(Stage::Transcribed)};
        cases.push_back({"cloud count", in, "云端转写中 · 3 段"});
        in.ownAsr = true;
        cases.push_back({"own service count", in, "你的转写服务在转写 · 3 段"});
        in.ownAsr = false;
        in.pending = {rec(Stage::Transcribed), rec(Stage::Analyzing, 0, 0, 30),
                      rec(Stage::Analyzing, 0, 0, 80)};
        cases.push_back({"first analyzing", in, "正在按类别整理 30% · 后面还有 1 段"});
        in.pending = {rec(Stage::Analyzing, 0, 0, 30)};
        cases.push_back({"the last one analyzing", in, "正在按类别整理 30%"});
        in.pending = {rec(Stage::Transcribed), rec(Stage::Transcribed), rec(Stage::Card)};
        cases.push_back({"waiting", in, "等着整理 · 2 段"});
        in.pending = {rec(Stage::Transcribed), rec(Stage::Transcribed, 0, 0, 0, "模型没回话"),
                      rec(Stage::Card)};
        cases.push_back({"a later record's problem shows too", in, "模型没回话"});
        in.pending = {rec(Stage::Uploading), rec(Stage::Processing, 0, 0, 0, "云端找不到这段录音"),
                      rec(Stage::Analyzing, 0, 0, 30)};
        cases.push_back({"a problem shows while others are busy", in, "云端找不到这段录音"});
        in.pending = {rec(Stage::Error, 0, 0, 0, "转写失败"), rec(Stage::Processing)};
        cases.push_back({"a failed job shows", in, "转写失败"});
        in.pending = {rec(Stage::Pulled), rec(Stage::Pulled)};
        in.cloud = QStringLiteral("连不上云端");
        cases.push_back({"the cloud out of reach shows over the count", in, "连不上云端"});
        in.cloud.clear();
        in.conflict = QStringLiteral("另一台电脑改过同一段录音 REC0001");
        cases.push_back(
            {"a conflict copy shows over the count", in, "另一台电脑改过同一段录音 REC0001"});
        in.pending = {rec(Stage::Pulled, 0, 0, 0, "上传没成功")};
        cases.push_back({"a record's problem before a conflict copy", in, "上传没成功"});
        in.pending.clear();
        in.lastSync = QDateTime(QDate(2026, 5, 1), QTime(9, 5), Qt::LocalTime);
        cases.push_back(
            {"a conflict copy shows over the last sync", in, "另一台电脑改过同一段录音 REC0001"});
        in.lastSync.reset();
        in.conflict.clear();
        in.pending = {rec(Stage::Transcribed, 0, 0, 0, "模型没回话"), rec(Stage::Transcribed)};
        cases.push_back({"first error shown unchanged", in, "模型没回话"});
    }
    {
        auto in = bound();
        in.pending = {rec(Stage::Card)}; // a stage no rule counts falls through to the card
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

// A pull of five files of 100, 200, 300, 400 and 1000 bytes (2000 in all): the file count and
// the share of the whole pull's bytes, which never goes back when the next file starts.
TEST(CardStatus, APullReadsAsItsFileCountAndTheShareOfAllItsBytes) {
    struct Case {
        int index;
        qint64 done;
        const char *detail;
    } cases[] = {
        {0, 0, "正在拉录音 第 1 / 5 段 · 0%"}, // listed, the first not yet started
        {1, 50, "正在拉录音 第 1 / 5 段 · 2%"},     {1, 100, "正在拉录音 第 1 / 5 段 · 5%"},
        {2, 100, "正在拉录音 第 2 / 5 段 · 5%"}, // the next file at 0: the share stays
        {2, 1280, "正在拉录音 第 2 / 5 段 · 64%"},  {5, 1999, "正在拉录音 第 5 / 5 段 · 99%"},
        {5, 2000, "正在拉录音 第 5 / 5 段 · 100%"},
    };
    for (const Case &c : cases) {
        auto in = bound();
        in.connected = true;
        // The file being pulled is at 0 % of its own bytes: the line does not follow it.
        in.pending = {rec(Stage::Pulled, 100, 100), rec(Stage::Pulling, 200, 0),
                      rec(Stage::Card, 300)};
        in.pull = PullView{c.index, 5, c.done, 2000};
        EXPECT_EQ(cardStatus(in).second, QString::fromUtf8(c.detail)) << c.index << " " << c.done;
    }
    // One file reads as before; a pull of nothing (total 0) reads 0 %.
    auto one = bound();
    one.pull = PullView{1, 1, 640, 1000};
    EXPECT_EQ(cardStatus(one).second, u"正在拉录音 64%"_qs);
    one.pull = PullView{1, 1, 0, 0};
    EXPECT_EQ(cardStatus(one).second, u"正在拉录音 0%"_qs);
}

TEST(CardStatus, TheCloudAndTheOrganisingSayHowFarTheyAre) {
    struct Case {
        const char *what;
        QList<PendingRecView> pending;
        const char *detail;
    } cases[] = {
        {"nothing reported yet",
         {rec(Stage::Uploading), rec(Stage::Processing)},
         "云端转写中 · 2 段"},
        {"one at 40 of two",
         {rec(Stage::Pulled), rec(Stage::Processing, 0, 0, 40)},
         "云端转写中 · 2 段 · 20%"},
        {"two reported",
         {rec(Stage::Processing, 0, 0, 90), rec(Stage::Processing, 0, 0, 30)},
         "云端转写中 · 2 段 · 60%"},
        {"a bad value is kept in bounds",
         {rec(Stage::Processing, 0, 0, 250)},
         "云端转写中 · 1 段 · 100%"},
        {"organising, 3 left after it",
         {rec(Stage::Transcribed), rec(Stage::Analyzing, 0, 0, 45), rec(Stage::Transcribed),
          rec(Stage::Transcribed)},
         "正在按类别整理 45% · 后面还有 3 段"},
    };
    for (const Case &c : cases) {
        auto in = bound();
        in.pending = c.pending;
        EXPECT_EQ(cardStatus(in).second, QString::fromUtf8(c.detail)) << c.what;
    }
}

TEST(CardStatus, NoBluetoothIsSaidPlainly) {
    const QString said = u"这台电脑没有可用的蓝牙：打开蓝牙，或插上蓝牙适配器"_qs;
    // Whether a card is bound or not, synced before or not: nothing can be found without it.
    for (const bool isBound : {false, true}) {
        CardStatusInput in = isBound ? bound() : CardStatusInput{};
        in.noBluetooth = true;
        in.message = said;
        EXPECT_EQ(cardStatus(in).second, said) << isBound;
        in.lastSync = QDateTime::currentDateTime();
        EXPECT_EQ(cardStatus(in).second, said) << isBound;
    }
}

TEST(CardStatus, PendingRecordingsReadAsTheirStage) {
    struct Case {
        PendingRecView rec;
        const char *title; // empty: no row
        const char *note;
    } cases[] = {
        {rec(Stage::Card, 10, 0, 0, "", "REC0007"), "在卡上，等着拉过来…", "新录音 REC0007"},
        {rec(Stage::Pulling, 10, 5, 0, "", "REC0007"), "正在拉录音…", "新录音 REC0007"},
        {rec(Stage::Pulled), "正在转写…", "新录音 REC0001"},
        {rec(Stage::Uploading), "正在转写…", "新录音 REC0001"},
        {rec(Stage::Processing, 0, 0, 40), "正在转写…", "新录音 REC0001"},
        {rec(Stage::Transcribed), "等着整理…", "新录音 REC0001"},
        {rec(Stage::Transcribed, 0, 0, 0, "模型的 API key 不对，去设置里换一个"), "等着整理…",
         "模型的 API key 不对，去设置里换一个"},
        {rec(Stage::Analyzing, 0, 0, 30), "正在整理…", "新录音 REC0001"},
        {rec(Stage::Error, 0, 0, 0, "音频太短"), "", ""},
        {rec(Stage::Done), "", ""},
        {rec(Stage::Unknown), "", ""}, // a stage of a later version
    };
    for (const Case &c : cases) {
        const auto line = pendingLine(c.rec);
        if (!*c.title) {
            EXPECT_FALSE(line) << testing::PrintToString(c.rec.stage);
            continue;
        }
        ASSERT_TRUE(line) << testing::PrintToString(c.rec.stage);
        EXPECT_EQ(line->title, QString::fromUtf8(c.title));
        EXPECT_EQ(line->note, QString::fromUtf8(c.note));
    }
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
    pending.pending = {rec(Stage::Transcribed)};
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
