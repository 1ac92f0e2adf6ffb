#include "ui/home/card_status.h"

#include "ui/shared/theme.h"

namespace vorela {

namespace {

const PendingRecView *firstWithStage(const QList<PendingRecView> &pending,
                                     std::initializer_list<const char16_t *> stages) {
    for (const PendingRecView &r : pending)
        for (const char16_t *s : stages)
            if (r.stage == QStringView(s))
                return &r;
    return nullptr;
}

int countStages(const QList<PendingRecView> &pending,
                std::initializer_list<const char16_t *> stages) {
    int n = 0;
    for (const PendingRecView &r : pending)
        for (const char16_t *s : stages)
            if (r.stage == QStringView(s)) {
                ++n;
                break;
            }
    return n;
}

QString detailLine(const CardStatusInput &in) {
    if (const PendingRecView *r = firstWithStage(in.pending, {u"pulling"})) {
        const qint64 p = r->size > 0 ? r->got * 100 / r->size : 0;
        return QStringLiteral("正在拉录音 %1%").arg(p);
    }
    // A record's problem shows even while others are busy: it is what the user may have to
    // act on, and the busy lines would otherwise hide it for as long as anything moves.
    for (const PendingRecView &r : in.pending)
        if (!r.error.isEmpty() && r.stage != u"analyzing")
            return r.error;
    if (!in.cloud.isEmpty())
        return in.cloud;
    if (const int n = countStages(in.pending, {u"pulled", u"uploading", u"processing"}); n > 0)
        return QStringLiteral("云端转写中 · %1 段").arg(n);
    if (const PendingRecView *r = firstWithStage(in.pending, {u"analyzing"}))
        return QStringLiteral("正在按类别整理 %1%").arg(r->progress);
    if (const int m = countStages(in.pending, {u"transcribed"}); m > 0) {
        const PendingRecView *first = firstWithStage(in.pending, {u"transcribed"});
        if (first->error.isEmpty())
            return QStringLiteral("等着整理 · %1 段").arg(m);
        return first->error;
    }
    if (!in.connected) {
        if (in.connecting)
            return QStringLiteral("正在找…");
        if (!in.boundId) {
            if (in.nearby <= 1)
                return QStringLiteral("开机后放在旁边");
            return QStringLiteral("附近有 %1 张卡").arg(in.nearby);
        }
        if (!in.lastSync)
            return in.message.isEmpty() ? QStringLiteral("不在旁边，等它靠近") : in.message;
        return QStringLiteral("上次同步 ") + hm(*in.lastSync);
    }
    QString line = QStringLiteral("已连接");
    if (in.hasInfo && in.battery) {
        line += QStringLiteral(" · ");
        line += *in.battery == 110 ? QStringLiteral("充电中")
                                   : QStringLiteral("电量 %1%").arg(*in.battery);
    }
    return line;
}

} // namespace

std::pair<QString, QString> cardStatus(const CardStatusInput &in) {
    const QString title = in.boundId ? in.boundName : QStringLiteral("录音卡");
    return {title, detailLine(in)};
}

bool _live(const CardStatusInput &in) {
    return in.connected || !in.pending.isEmpty();
}

bool needsCardChoice(const CardStatusInput &in) {
    return !in.boundId && in.nearby > 1;
}

} // namespace vorela
