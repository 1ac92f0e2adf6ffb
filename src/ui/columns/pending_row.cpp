#include "ui/columns/pending_row.h"

#include "ui/columns/elided_text.h"
#include "ui/columns/scene_row.h"
#include "ui/shared/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vorela {

namespace {

constexpr int kTitleLine = 24;
constexpr qreal kNoteSize = 13;
constexpr qreal kNoteLineHeight = 1.5;

QFont titleFont() {
    return K::font(15, QFont::DemiBold);
}

qreal contentWidth(int width) {
    return width - SceneRow::kPad * 2 - SceneRow::kTimeColumn;
}

} // namespace

int PendingRow::height(const QString &, const QString &note, int width) {
    qreal h = SceneRow::kPad + kTitleLine;
    if (!note.isEmpty())
        h += 2 + ElidedText(note, K::font(kNoteSize), contentWidth(width), 2,
                            kNoteSize * kNoteLineHeight)
                     .height();
    return int(std::ceil(h + SceneRow::kPad));
}

void PendingRow::paint(QPainter &p, const QRect &rect, const QString &title, const QString &note) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Not a scene yet: an outline only, dashed.
    QPen outline(K::rule, 1.2, Qt::DashLine);
    outline.setDashPattern({4, 3});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect).adjusted(0.6, 0.6, -0.6, -0.6), SceneRow::kRadius,
                      SceneRow::kRadius);

    const qreal top = rect.top() + SceneRow::kPad;
    const qreal left = rect.left() + SceneRow::kPad;
    const qreal x = left + SceneRow::kTimeColumn;
    const qreal w = rect.width() - SceneRow::kPad * 2 - SceneRow::kTimeColumn;

    // Where the time will be: a ring, three quarters drawn, in the live colour.
    const QRectF ring(left + 2, top + (kTitleLine - 14) / 2.0, 14, 14);
    p.setPen(QPen(K::rule, 2));
    p.drawEllipse(ring);
    p.setPen(QPen(K::live, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, -270 * 16);

    const QFontMetricsF fm(titleFont());
    const qreal baseline = top + (kTitleLine - fm.height()) / 2 + fm.ascent();
    p.setFont(titleFont());
    p.setPen(K::inkSoft);
    p.drawText(QPointF(x, baseline), fm.elidedText(title, Qt::ElideRight, w));
    if (!note.isEmpty()) {
        const QFont noteFont = K::font(kNoteSize);
        ElidedText text(note, noteFont, w, estimateLines(note, noteFont, w, 2),
                        kNoteSize * kNoteLineHeight);
        text.draw(p, QPointF(x, top + kTitleLine + 2), K::muted);
    }
    p.restore();
}

} // namespace vorela
