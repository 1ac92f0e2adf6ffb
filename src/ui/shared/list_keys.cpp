/*
 * Turns navigation keys into row numbers and scroll positions, using plain arithmetic on tops,
 * heights and pickable flags. rowForKey picks the target row and scrollToShow brings a row into
 * view. Neither keeps state, so the caller passes in fresh rows each time.
 */
#include "ui/shared/list_keys.h"

#include <Qt>

namespace vorela {

bool isListMoveKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

std::optional<int> rowForKey(int key, int current, const QList<KeyRow> &rows, int page) {
    const int n = int(rows.size());
    // A start past either end finds nothing, so the callers below need no range checks of their
    // own.
    auto firstFrom = [&](int i) -> std::optional<int> {
        for (; i < n; ++i)
            if (rows[i].pickable)
                return i;
        return std::nullopt;
    };
    auto lastFrom = [&](int i) -> std::optional<int> {
        for (; i >= 0; --i)
            if (rows[i].pickable)
                return i;
        return std::nullopt;
    };
    if (!isListMoveKey(key))
        return std::nullopt;
    std::optional<int> to;
    if (current < 0 || current >= n) {
        to = key == Qt::Key_End ? lastFrom(n - 1) : firstFrom(0);
        return to;
    }
    switch (key) {
    case Qt::Key_Up:
        to = lastFrom(current - 1);
        break;
    case Qt::Key_Down:
        to = firstFrom(current + 1);
        break;
    case Qt::Key_Home:
        to = firstFrom(0);
        break;
    case Qt::Key_End:
        to = lastFrom(n - 1);
        break;
    // With rows 30 high, a page of 100 and current row 0, the limit is 100 and row 3 (top 90) is
    // chosen. Starting from the next pickable row keeps the key moving past rows taller than a
    // page.
    case Qt::Key_PageDown: {
        // The last row that starts within a page below this one's top; at least the next.
        const int limit = rows[current].top + page;
        to = firstFrom(current + 1);
        for (int i = current + 1; i < n && rows[i].top <= limit; ++i)
            if (rows[i].pickable)
                to = i;
        break;
    }
    case Qt::Key_PageUp: {
        const int limit = rows[current].top - page;
        to = lastFrom(current - 1);
        for (int i = current - 1; i >= 0 && rows[i].top >= limit; --i)
            if (rows[i].pickable)
                to = i;
        break;
    }
    default:
        break;
    }
    if (to == current)
        return std::nullopt;
    return to;
}

// A row at 250, 40 high, with scroll 100 and page 150 gives 290 - 150 = 140.
int scrollToShow(const KeyRow &row, int scroll, int page) {
    if (row.top < scroll || row.height > page)
        return row.top;
    if (row.top + row.height > scroll + page)
        return row.top + row.height - page;
    return scroll;
}

} // namespace vorela
