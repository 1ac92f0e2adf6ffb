#pragma once
// Where a navigation key moves in a list of rows that may differ in height and among which
// some (group headings) cannot be picked: ↑ and ↓ to the neighbouring row, Home and End to
// the first and the last, PageUp and PageDown about one page (the view's height) away.

#include <QList>
#include <optional>

namespace vorela {

struct KeyRow {
    int top = 0; // in the list's content, from its first row
    int height = 0;
    bool pickable = true;
};

// Whether key is one of the keys above.
bool isListMoveKey(int key);

// The row key moves to from current (-1: no row yet; any move then goes to the first row,
// End to the last) in a view `page` high; none when there is nowhere else to go.
std::optional<int> rowForKey(int key, int current, const QList<KeyRow> &rows, int page);

// The scroll position that shows all of row (or its top, when it is taller than the view)
// from scroll; unchanged when it shows already.
int scrollToShow(const KeyRow &row, int scroll, int page);

} // namespace vorela
