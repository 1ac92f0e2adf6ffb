#pragma once
// The small line icons of the lists and the scene detail, drawn with the painter so they take
// any palette colour and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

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

} // namespace vorela
