#include "app/companion_text.h"

#include "core/analysis/llm.h"

namespace vorela {

namespace {

bool busyStage(Stage stage) {
    return stage == Stage::Pulling || stage == Stage::Pulled || stage == Stage::Uploading ||
           stage == Stage::Processing || stage == Stage::Analyzing;
}

// The model's service refused the key (401/403), or an own model has none.
bool keyRejected(const QString &error) {
    return error == Llm::keyRefusedText() || error.contains(Llm::missingKeyText());
}

} // namespace

TrayLook trayLook(const CardStatusInput &in) {
    TrayLook look;
    const auto [title, detail] = cardStatus(in);
    look.line = detail;
    look.tooltip = QStringLiteral("阿禾录音卡\n") + title + QStringLiteral(" · ") + detail;
    bool problem = !in.cloud.isEmpty();
    bool busy = in.connecting;
    for (const PendingRecView &r : in.pending) {
        problem = problem || !r.error.isEmpty();
        busy = busy || busyStage(r.stage);
    }
    look.state = problem ? TrayState::Problem : busy ? TrayState::Busy : TrayState::Idle;
    return look;
}

QString scenesNoticeText(int count, const QStringList &titles) {
    QString text = QStringLiteral("整理好 %1 段").arg(count);
    QStringList shown;
    for (const QString &t : titles)
        if (!t.isEmpty() && shown.size() < 2)
            shown << t;
    if (!shown.isEmpty()) {
        text += u'：' + shown.join(u'、');
        if (count > shown.size())
            text += u'…';
    }
    return text;
}

std::optional<UserProblem> userProblem(const CardStatusInput &in, qint64 nowMs, qint64 cardSeenMs) {
    for (const PendingRecView &r : in.pending)
        if (keyRejected(r.error))
            return UserProblem{QStringLiteral("key"), QStringLiteral("阿禾没法整理录音"), r.error};
    if (in.boundId && !in.connected) {
        const qint64 seen =
            in.lastSync ? qMax(in.lastSync->toMSecsSinceEpoch(), cardSeenMs) : cardSeenMs;
        if (nowMs - seen >= kCardAwayMs)
            return UserProblem{QStringLiteral("card"),
                               in.boundName + QStringLiteral("一天多没连上了"),
                               QStringLiteral("新录音还在卡上。把卡开机、放在电脑旁边，"
                                              "阿禾会自动拉过来。")};
    }
    return std::nullopt;
}

} // namespace vorela
