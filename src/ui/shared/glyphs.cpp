#include "ui/shared/glyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vorela {

namespace {

void strokeGlyph(QPainter &p, Glyph g) {
    QPainterPath path;
    switch (g) {
    case Glyph::Mic:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        path.moveTo(5.5, 11);
        path.cubicTo(5.5, 19, 18.5, 19, 18.5, 11);
        path.moveTo(12, 17.5);
        path.lineTo(12, 21);
        path.moveTo(8.5, 21);
        path.lineTo(15.5, 21);
        break;
    case Glyph::Agenda:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
        for (int y : {9, 13, 17}) {
            path.moveTo(8, y - 0.5);
            path.lineTo(16, y - 0.5);
        }
        break;
    case Glyph::Check:
        path.moveTo(4.5, 12.5);
        path.lineTo(9.5, 17.5);
        path.lineTo(19.5, 6.5);
        break;
    case Glyph::Place:
        path.moveTo(12, 21);
        path.cubicTo(6, 15, 5, 12, 5, 9.5);
        path.cubicTo(5, 5.5, 8.2, 3, 12, 3);
        path.cubicTo(15.8, 3, 19, 5.5, 19, 9.5);
        path.cubicTo(19, 12, 18, 15, 12, 21);
        p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        path.moveTo(15, 15);
        path.lineTo(20, 20);
        break;
    case Glyph::EditNote:
        path.moveTo(13, 4);
        path.lineTo(6, 4);
        path.quadTo(4, 4, 4, 6);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(18, 20);
        path.quadTo(20, 20, 20, 18);
        path.lineTo(20, 12);
        path.moveTo(18, 3.5);
        path.lineTo(20.5, 6);
        path.lineTo(12, 14.5);
        path.lineTo(9, 15);
        path.lineTo(9.5, 12);
        path.closeSubpath();
        break;
    case Glyph::Chevron:
        path.moveTo(9.5, 6);
        path.lineTo(15.5, 12);
        path.lineTo(9.5, 18);
        break;
    case Glyph::Clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        path.moveTo(12, 7);
        path.lineTo(12, 12);
        path.lineTo(15.5, 14);
        break;
    case Glyph::People:
        p.drawEllipse(QPointF(9, 8.5), 3.5, 3.5);
        path.moveTo(3, 19.5);
        path.cubicTo(3, 15, 6, 13.5, 9, 13.5);
        path.cubicTo(12, 13.5, 15, 15, 15, 19.5);
        p.drawEllipse(QPointF(16.5, 9), 2.8, 2.8);
        path.moveTo(16.5, 13.5);
        path.cubicTo(19, 13.5, 21, 15, 21, 19);
        break;
    case Glyph::Research:
        p.drawRoundedRect(QRectF(5, 4, 14, 17), 2, 2);
        p.drawEllipse(QPointF(11, 11), 3, 3);
        path.moveTo(13.2, 13.2);
        path.lineTo(16, 16);
        break;
    case Glyph::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 11.5, 12), 2, 2);
        path.moveTo(5.5, 16);
        path.lineTo(5.5, 5.5);
        path.quadTo(5.5, 3.5, 7.5, 3.5);
        path.lineTo(15, 3.5);
        break;
    case Glyph::Folder:
        path.moveTo(3.5, 7);
        path.quadTo(3.5, 5, 5.5, 5);
        path.lineTo(9.5, 5);
        path.lineTo(11.5, 7.5);
        path.lineTo(18.5, 7.5);
        path.quadTo(20.5, 7.5, 20.5, 9.5);
        path.lineTo(20.5, 17);
        path.quadTo(20.5, 19, 18.5, 19);
        path.lineTo(5.5, 19);
        path.quadTo(3.5, 19, 3.5, 17);
        path.closeSubpath();
        break;
    case Glyph::Play: {
        QPainterPath tri;
        tri.moveTo(8, 5);
        tri.lineTo(19, 12);
        tri.lineTo(8, 19);
        tri.closeSubpath();
        p.fillPath(tri, p.pen().color());
        return;
    }
    case Glyph::Pause:
        p.fillRect(QRectF(7, 5, 3.5, 14), p.pen().color());
        p.fillRect(QRectF(13.5, 5, 3.5, 14), p.pen().color());
        return;
    }
    p.drawPath(path);
}

} // namespace

void paintOnGrid(QPainter &p, const QRectF &box, const QColor &color, qreal penWidth,
                 const std::function<void(QPainter &)> &stroke) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    p.setPen(QPen(color, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    stroke(p);
    p.restore();
}

QIcon paintedIcon(int size, const std::function<void(QPainter &, const QRectF &)> &paint) {
    QIcon result;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(p, QRectF(0, 0, size, size));
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

void paintGlyph(QPainter &p, Glyph g, const QRectF &box, const QColor &color) {
    paintOnGrid(p, box, color, 2.0, [g](QPainter &painter) { strokeGlyph(painter, g); });
}

QIcon glyphIcon(Glyph g, int size, const QColor &color) {
    return paintedIcon(
        size, [g, color](QPainter &p, const QRectF &box) { paintGlyph(p, g, box, color); });
}

} // namespace vorela
