#pragma once
// The message list for one question to the assistant 阿禾: a large system message built from
// the library (instructions, writing style, the scene being looked at, the other scenes in
// view as JSON, a one-line-per-scene catalog of all days) plus earlier turns within a budget.
// And the reading of the found marker "[[找到: id1, id2]]" out of an answer. Pure text work
// on the arguments; all lengths are UTF-16 code units.

#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

// One earlier exchange sent back as history.
struct Turn {
    QString question; // the text sent for that question (for a quick action, its full prompt)
    QString answer;   // the model's whole reply, found marker included
};

// Limits of the system message and of the history.
struct AskLimits {
    static constexpr qsizetype kBackground = 70000; // background budget before the focus block
    static constexpr qsizetype kFocus = 40000;
    static constexpr qsizetype kCatalog = 30000;
    static constexpr qsizetype kStyle = 6000;
    static constexpr qsizetype kHistory = 24000;
    static constexpr int kFoundIds = 5;
};

// The standing instructions at the head of every system message.
const QString &askInstructions();

// The chat messages (a JSON array of {"role", "content"} objects) for one question.
Json buildAskMessages(const QList<Scene> &all, const std::optional<Scene> &focus,
                      const QList<Turn> &history, const QString &prompt,
                      const QList<Scene> &background, const QString &style);

QString focusBlock(const Scene &scene);
QString backgroundBlock(const QList<Scene> &scenes, qsizetype budget);
QString styleBlock(const QString &style);
QString catalogBlock(const QList<Scene> &scenes);

// The turns that go out as history, oldest first: the newest ones whose questions and
// answers add up to at most AskLimits::kHistory units.
QList<Turn> historyWithinBudget(const QList<Turn> &turns);

// An answer without its found markers, and the cited ids (at most 5, first appearance order).
struct Found {
    QString text;
    QStringList ids;
    bool operator==(const Found &) const = default;
};
Found parseFound(const QString &answer);

} // namespace vorela
