#include "ui/shared/box_frame.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vorela {

BoxFrame::BoxFrame(QColor background, QColor border, qreal radius, QWidget *parent)
    : QWidget(parent), m_background(background), m_border(border), m_radius(radius),
      m_body(new QVBoxLayout(this)) {
    m_body->setContentsMargins(16, 16, 16, 16);
    m_body->setSpacing(8);
}

void BoxFrame::setColors(QColor background, QColor border) {
    m_background = background;
    m_border = border;
    update();
}

void BoxFrame::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border.isValid() && m_border.alpha() ? QPen(m_border, 1) : Qt::NoPen);
    p.setBrush(m_background.isValid() ? QBrush(m_background) : Qt::NoBrush);
    p.drawRoundedRect(r, m_radius, m_radius);
}

} // namespace vorela
