#pragma once
// The middle column of scenes: one day, one category, or the results of a search. One column
// serves all three, so going from a day to a search and back brings it up to date in place
// (the ask panel it hosts stays where it is). Each way of filling it has its own file:
// day_column.cpp, cat_column.cpp, search_column.cpp.

#include "core/retrieval/drafts.h"
#include "core/retrieval/search.h"
#include "ui/columns/list_column.h"
#include "ui/home/card_status.h"

#include <QDate>

namespace vorela {

class SceneColumn : public ListColumn {
    Q_OBJECT
public:
    explicit SceneColumn(QWidget *parent = nullptr);

    // A day: its long title, how much was recorded, how many scenes and open to-dos, then one
    // row per scene, earliest first. With no day, a welcoming hint. scenes: the day's scenes,
    // earliest first. handoff: the hand-off button for the header's right side (owned by the
    // column from then on), or null for none.
    void setDay(const std::optional<QString> &day, const QList<Scene> &scenes,
                const std::optional<QString> &selectedId, QWidget *handoff = nullptr,
                QDate today = QDate::currentDate());
    // Recordings on their way to this day's notes, shown after its scenes as placeholder rows
    // by the next setDay (in record order).
    void setPending(QList<PendingRecView> pending) { m_pending = std::move(pending); }

    // The welcoming hint's body for a library without recordings.
    static QString welcomeText();

    // A category: its folder name, how many scenes and how long they are, and the scenes
    // grouped by day, or by research subject for field visits. scenes: newest first.
    void setCategory(const std::optional<QString> &category, const QList<Scene> &scenes,
                     const std::optional<QString> &selectedId, int top = 34,
                     QDate today = QDate::currentDate());
    struct Group {
        QString key; // the subject ("没写对象" when empty) or the day key
        QList<Scene> scenes;
    };
    // Groups in the order of their first scene; scenes keep their given order.
    static QList<Group> groups(const QString &category, const QList<Scene> &scenes);

    // A search: how much was found, then the draft hits and the scene hits, each with its
    // snippet. modeScenes and topic describe the list the user came from (for the ask panel).
    // With `complete` false the hits are the leading ones and more are being found: the count
    // says "N+" until they are all in. refused: why the query was not searched (too long, too
    // many terms), shown in place of the count and of the empty list's text.
    void setResults(const QList<SearchHit> &hits, const QList<DraftHit> &draftHits,
                    const std::optional<QString> &selectedId,
                    const std::optional<QString> &selectedDraftPath, const QString &topic,
                    const QList<Scene> &modeScenes, int top = 34, bool complete = true,
                    const QString &refused = QString());

private:
    QList<PendingRecView> m_pending;
};

} // namespace vorela
