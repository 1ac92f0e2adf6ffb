#pragma once
// The middle column of the drafts entry: the title "成稿", how many there are, a line on where
// they come from, and one row per draft. It hosts no ask panel.

#include "core/retrieval/draft.h"
#include "ui/columns/list_column.h"

namespace vorela {

class DraftColumn : public ListColumn {
    Q_OBJECT
public:
    explicit DraftColumn(QWidget *parent = nullptr);
    void setDrafts(const QList<Draft> &drafts, const std::optional<QString> &selectedPath,
                   int top = 34);
};

} // namespace vorela
