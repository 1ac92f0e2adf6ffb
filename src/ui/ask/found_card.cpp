#include "ui/ask/found_card.h"

#include "ui/shared/decorations.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vorela {

FoundCard::FoundCard(Scene scene, std::function<void(const Scene &)> onTap, QWidget *parent)
    : BoxFrame(K::paper, K::blush, 12, parent), m_scene(std::move(scene)),
      m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    body()->setContentsMargins(12, 9, 30, 9);
    body()->setSpacing(3);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *date = new QLabel(dateText());
    date->setObjectName(QStringLiteral("date"));
    // Noto's figures are tabular by default, so times line up from card to card.
    date->setFont(K::font(12.5, QFont::DemiBold));
    date->setStyleSheet(QStringLiteral("color: %1;").arg(K::coral.name()));
    first->addWidget(date);
    first->addWidget(new Chip2(m_scene.category()));
    auto *title = new ElidedLabel(m_scene.title(), K::font(14, QFont::DemiBold), K::ink, 1);
    title->setObjectName(QStringLiteral("title"));
    first->addWidget(title, 1);
    body()->addLayout(first);

    if (!m_scene.event().isEmpty()) {
        auto *event = new ElidedLabel(m_scene.event(), K::font(12.5), K::inkSoft, 2);
        event->setObjectName(QStringLiteral("event"));
        body()->addWidget(event);
    }
}

QString FoundCard::dateText() const {
    const QDateTime start = m_scene.start();
    if (!start.isValid())
        return {};
    return QStringLiteral("%1/%2 ").arg(start.date().month()).arg(start.date().day()) + hm(start);
}

void FoundCard::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap(m_scene);
    BoxFrame::mouseReleaseEvent(e);
}

void FoundCard::paintEvent(QPaintEvent *e) {
    BoxFrame::paintEvent(e);
    QPainter p(this);
    paintPanelIcon(p, PanelIcon::Chevron, QRectF(width() - 26, height() / 2.0 - 8, 16, 16),
                   K::coral);
}

} // namespace vorela
