#pragma once
// One draft in a list: its date (month/day) in a column 52 wide, the title with the chip
// "成稿", and under them the search snippet or the preview line. Painted by the list delegate.

#include "core/retrieval/draft.h"
#include "core/retrieval/search.h"

#include <QRect>

class QPainter;

namespace vorela {

class DraftRow {
public:
    // month "/" day read from `when`, without leading zeros (2024-03-05 shows 3/5).
    static QString dateText(const Draft &draft);
    // The first non-empty line of the text below its leading quoted lines, heading marks
    // removed and trimmed, that differs from the title; empty when there is none.
    static QString preview(const Draft &draft);
    static int height(const Draft &draft, int width, const Snippet *snippet);
    static void paint(QPainter &p, const QRect &rect, const Draft &draft, bool selected,
                      bool hovered, const Snippet *snippet);
};

// The draft's text without the quoted lines at its start.
QString draftBodyText(const QString &text);

} // namespace vorela
