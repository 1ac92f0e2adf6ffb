#pragma once
// The small line icons of the lists and the scene detail, drawn with the painter so they take
// any palette colour and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>

class QPainter;

namespace vorela {

enum class Glyph {
    Mic,
    Agenda,
    Check,
    Place,
    Search,
    EditNote,
    Chevron,
    Clock,
    People,
    Research,
    Copy,
    Folder,
    Play,
    Pause,
};

// Paints the glyph centred in box (drawn on a 24-unit grid scaled to the box).
void paintGlyph(QPainter &p, Glyph g, const QRectF &box, const QColor &color);
// The glyph as an icon of the given logical size.
QIcon glyphIcon(Glyph g, int size, const QColor &color);

// What every line icon shares: `stroke` draws on a 24-unit grid that is scaled to the
// square centred in box, with a round-capped pen of the colour and width (in grid units)
// and no brush; the painter is restored afterwards.
void paintOnGrid(QPainter &p, const QRectF &box, const QColor &color, qreal penWidth,
                 const std::function<void(QPainter &)> &stroke);
// An icon of the given logical size with pixmaps for 1x and 2x screens, painted by `paint`
// into the box (0, 0, size, size).
QIcon paintedIcon(int size, const std::function<void(QPainter &, const QRectF &)> &paint);

} // namespace vorela
