#pragma once
// A recording still on its way to notes, shown in its day's list where its scenes will be:
// a dashed outline, a small ring in the time column, the stage in the status line's words
// ("正在转写…") and, under it, its problem or its name. Painted by the list delegate; it
// cannot be picked.

#include <QRect>
#include <QString>

class QPainter;

namespace vorela {

class PendingRow {
public:
    // The row's height for a width, without the gap below.
    static int height(const QString &title, const QString &note, int width);
    static void paint(QPainter &p, const QRect &rect, const QString &title, const QString &note);
};

} // namespace vorela
