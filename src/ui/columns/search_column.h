#pragma once
// The middle column while searching: how much was found, then the draft hits and the scene
// hits, each with its snippet.

#include "core/drafts.h"
#include "core/search.h"
#include "ui/columns/list_column.h"

namespace vorela {

class SearchColumn : public ListColumn {
    Q_OBJECT
public:
    explicit SearchColumn(QWidget *parent = nullptr);
    // modeScenes and topic describe the list the user came from (for the ask panel). With
    // `complete` false the hits are the leading ones and more are being found: the count
    // says "N+" until they are all in.
    void setResults(const QList<SearchHit> &hits, const QList<DraftHit> &draftHits,
                    const std::optional<QString> &selectedId,
                    const std::optional<QString> &selectedDraftPath, const QString &topic,
                    const QList<Scene> &modeScenes, int top = 34, bool complete = true);
};

} // namespace vorela
