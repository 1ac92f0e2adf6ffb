#include "ui/home/card_status.h"

#include "core/analysis/llm.h"
#include "core/ports/ble_central.h"
#include "ui/shared/theme.h"

#include <algorithm>

namespace vorela {

namespace {

const PendingRecView *firstWithStage(const QList<PendingRecView> &pending,
                                     std::initializer_list<Stage> stages) {
    for (const PendingRecView &r : pending)
        for (const Stage s : stages)
            if (r.stage == s)
                return &r;
    return nullptr;
}

int countStages(const QList<PendingRecView> &pending, std::initializer_list<Stage> stages) {
    int n = 0;
    for (const PendingRecView &r : pending)
        for (const Stage s : stages)
            if (r.stage == s) {
                ++n;
                break;
            }
    return n;
}

qint64 percent(qint64 part, qint64 whole) {
    return whole > 0 ? std::clamp<qint64>(part * 100 / whole, 0, 100) : 0;
}

QString detailLine(const CardStatusInput &in) {
    // The pull as a whole: which of its files, and the share of all its bytes, which never
    // goes back when the next file starts. One file reads as before.
    if (in.pull && in.pull->count > 0) {
        const qint64 p = percent(in.pull->done, in.pull->total);
        if (in.pull->count == 1)
            return QStringLiteral("正在拉录音 %1%").arg(p);
        return QStringLiteral("正在拉录音 第 %1 / %2 段 · %3%")
            .arg(std::max(in.pull->index, 1))
            .arg(in.pull->count)
            .arg(p);
    }
    if (const PendingRecView *r = firstWithStage(in.pending, {Stage::Pulling}))
        return QStringLiteral("正在拉录音 %1%").arg(r->size > 0 ? r->got * 100 / r->size : 0);
    // A state file that cannot be written comes before everything else the pass says: what
    // the passes did is held only in memory until a save goes through.
    if (!in.unsaved.isEmpty())
        return in.unsaved;
    // A record's problem shows even while others are busy: it is what the user may have to
    // act on, and the busy lines would otherwise hide it for as long as anything moves.
    for (const PendingRecView &r : in.pending)
        if (!r.error.isEmpty() && r.stage != Stage::Analyzing)
            return r.error;
    if (!in.cloud.isEmpty())
        return in.cloud;
    // A copy that may hold the only copy of a recording, until the user has looked at it.
    if (!in.conflict.isEmpty())
        return in.conflict;
    if (const int n = countStages(in.pending, {Stage::Pulled, Stage::Uploading, Stage::Processing});
        n > 0) {
        // The service's progress over the recordings it has (those still going up count 0);
        // said once the service has reported some.
        qint64 sum = 0;
        for (const PendingRecView &r : in.pending)
            if (r.stage == Stage::Processing)
                sum += std::clamp(r.progress, 0, 100);
        const QString line = (in.ownAsr ? QStringLiteral("你的转写服务在转写 · %1 段")
                                        : QStringLiteral("云端转写中 · %1 段"))
                                 .arg(n);
        return sum > 0 ? line + QStringLiteral(" · %1%").arg(sum / n) : line;
    }
    if (const PendingRecView *r = firstWithStage(in.pending, {Stage::Analyzing})) {
        const QString line = QStringLiteral("正在按类别整理 %1%").arg(r->progress);
        const int waiting = countStages(in.pending, {Stage::Transcribed});
        return waiting > 0 ? line + QStringLiteral(" · 后面还有 %1 段").arg(waiting) : line;
    }
    if (const int m = countStages(in.pending, {Stage::Transcribed}); m > 0) {
        const PendingRecView *first = firstWithStage(in.pending, {Stage::Transcribed});
        if (first->error.isEmpty())
            return QStringLiteral("等着整理 · %1 段").arg(m);
        return first->error;
    }
    if (!in.connected) {
        if (in.connecting)
            return QStringLiteral("正在找…");
        // Without Bluetooth no card can be found or reached: that is what to fix first.
        if (in.noBluetooth)
            return noBluetoothMessage();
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

bool keyRefused(const CardStatusInput &in) {
    for (const PendingRecView &r : in.pending)
        if (r.error == Llm::keyRefusedText())
            return true;
    return false;
}

std::optional<PendingLine> pendingLine(const PendingRecView &rec) {
    QString title;
    switch (rec.stage) {
    case Stage::Card:
        title = QStringLiteral("在卡上，等着拉过来…");
        break;
    case Stage::Pulling:
        title = QStringLiteral("正在拉录音…");
        break;
    case Stage::Pulled:
    case Stage::Uploading:
    case Stage::Processing:
        title = QStringLiteral("正在转写…");
        break;
    case Stage::Transcribed:
        title = QStringLiteral("等着整理…");
        break;
    case Stage::Analyzing:
        title = QStringLiteral("正在整理…");
        break;
    case Stage::Error:
    case Stage::Done:
    case Stage::Unknown:
        return std::nullopt;
    }
    return PendingLine{title,
                       rec.error.isEmpty() ? QStringLiteral("新录音 ") + rec.stem : rec.error};
}

} // namespace vorela
