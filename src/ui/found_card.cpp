#include "ui/found_card.h"

#include "ui/decorations.h"
#include "ui/elided_text.h"
#include "ui/glyphs.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace vorela {

namespace {
constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kFirstLine = 22;
constexpr int kChevron = 18;
constexpr qreal kEventSize = 12.5;
QFont whenFont() {
    return K::font(12.5, QFont::DemiBold);
}
QFont titleFont() {
    return K::font(14, QFont::DemiBold);
}
} // namespace

FoundCard::FoundCard(const Scene &scene, QWidget *parent) : QWidget(parent), m_scene(scene) {
    setObjectName(QStringLiteral("foundCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

QString FoundCard::whenText() const {
    const QDateTime s = m_scene.start();
    if (!s.isValid())
        return {};
    return QStringLiteral("%1/%2 ").arg(s.date().month()).arg(s.date().day()) + hm(s);
}

int FoundCard::heightForWidth(int w) const {
    qreal h = kPadY * 2 + kFirstLine;
    if (!m_scene.event().isEmpty())
        h += 2 + ElidedText(m_scene.event(), K::font(kEventSize), w - kPadX * 2 - kChevron, 2,
                            kEventSize * 1.5)
                     .height();
    return int(std::ceil(h));
}

QSize FoundCard::sizeHint() const {
    const int w = width() > 0 ? width() : 360;
    return {w, heightForWidth(w)};
}

void FoundCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(K::blush, 1));
    p.setBrush(underMouse() ? K::sand : K::paper);
    p.drawRoundedRect(r, 12, 12);

    const qreal w = width() - kPadX * 2 - kChevron;
    const QFontMetricsF tf(titleFont());
    const qreal base = kPadY + (kFirstLine - tf.height()) / 2 + tf.ascent();
    qreal x = kPadX;
    const QString when = whenText();
    p.setFont(whenFont());
    p.setPen(K::coral);
    p.drawText(QPointF(x, base), when);
    x += QFontMetricsF(whenFont()).horizontalAdvance(when) + 8;
    const QString cat = m_scene.category();
    const QSize cs = chipSize(cat);
    paintChip(p, QPointF(x, kPadY + (kFirstLine - cs.height()) / 2.0), cat, false);
    x += cs.width() + 8;
    p.setFont(titleFont());
    p.setPen(K::ink);
    p.drawText(QPointF(x, base),
               tf.elidedText(m_scene.title(), Qt::ElideRight, std::max<qreal>(10, kPadX + w - x)));
    if (!m_scene.event().isEmpty())
        ElidedText(m_scene.event(), K::font(kEventSize), w, 2, kEventSize * 1.5)
            .draw(p, QPointF(kPadX, kPadY + kFirstLine + 2), K::inkSoft);
    paintGlyph(p, Glyph::Chevron,
               QRectF(width() - kPadX - kChevron + 4, height() / 2.0 - 8, 16, 16), K::coral);
}

void FoundCard::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit tapped(m_scene);
}

} // namespace vorela
