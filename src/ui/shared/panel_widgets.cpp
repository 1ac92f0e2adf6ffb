#include "ui/shared/panel_widgets.h"

#include "ui/home/home.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace vorela {

namespace {

void strokeIcon(QPainter &p, PanelIcon icon) {
    QPainterPath path;
    switch (icon) {
    case PanelIcon::Terminal:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        path.moveTo(7, 9.5);
        path.lineTo(10, 12);
        path.lineTo(7, 14.5);
        path.moveTo(12, 15);
        path.lineTo(16.5, 15);
        break;
    case PanelIcon::Share:
        path.moveTo(12, 15);
        path.lineTo(12, 3.5);
        path.moveTo(8, 7.5);
        path.lineTo(12, 3.5);
        path.lineTo(16, 7.5);
        path.moveTo(8, 10.5);
        path.lineTo(5.5, 10.5);
        path.lineTo(5.5, 20.5);
        path.lineTo(18.5, 20.5);
        path.lineTo(18.5, 10.5);
        path.lineTo(16, 10.5);
        break;
    case PanelIcon::Document:
        path.moveTo(14, 3);
        path.lineTo(6, 3);
        path.lineTo(6, 21);
        path.lineTo(18, 21);
        path.lineTo(18, 7);
        path.closeSubpath();
        path.moveTo(14, 3);
        path.lineTo(14, 7);
        path.lineTo(18, 7);
        path.moveTo(9, 12);
        path.lineTo(15, 12);
        path.moveTo(9, 16);
        path.lineTo(15, 16);
        break;
    case PanelIcon::Save:
        path.moveTo(5, 4);
        path.lineTo(16, 4);
        path.lineTo(20, 8);
        path.lineTo(20, 20);
        path.lineTo(5, 20);
        path.closeSubpath();
        path.moveTo(8, 4);
        path.lineTo(8, 9);
        path.lineTo(15, 9);
        path.lineTo(15, 4);
        p.drawRoundedRect(QRectF(8.5, 13, 8, 7), 1, 1);
        break;
    case PanelIcon::ArrowUp:
        path.moveTo(6, 15);
        path.lineTo(12, 9);
        path.lineTo(18, 15);
        break;
    case PanelIcon::ArrowDown:
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
        break;
    case PanelIcon::Wave:
        for (auto [x, h] :
             {std::pair{4.0, 4.0}, {8.0, 10.0}, {12.0, 16.0}, {16.0, 10.0}, {20.0, 4.0}}) {
            path.moveTo(x, 12 - h / 2);
            path.lineTo(x, 12 + h / 2);
        }
        break;
    case PanelIcon::Copy:
    case PanelIcon::Tick:
    case PanelIcon::Folder:
    case PanelIcon::Chevron:
        break;
    }
    p.drawPath(path);
}

std::optional<Glyph> glyphFor(PanelIcon icon) {
    switch (icon) {
    case PanelIcon::Copy:
        return Glyph::Copy;
    case PanelIcon::Tick:
        return Glyph::Check;
    case PanelIcon::Folder:
        return Glyph::Folder;
    case PanelIcon::Chevron:
        return Glyph::Chevron;
    default:
        return std::nullopt;
    }
}

QString buttonCss(QColor fg, qreal px, const QString &extra) {
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                          " border-radius: 8px; padding: 4px 8px; font-size: %2px; %3 }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:disabled { color: %5; }")
        .arg(fg.name())
        .arg(px)
        .arg(extra, K::sand.name(), K::muted.name());
}

const char *kNoticeName = "vorelaNotice";

Home *homeFor(QWidget *context) {
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *home = qobject_cast<Home *>(w))
            return home;
    return context->window()->findChild<Home *>();
}

} // namespace

void paintPanelIcon(QPainter &p, PanelIcon icon, const QRectF &box, const QColor &color) {
    if (const auto g = glyphFor(icon))
        paintGlyph(p, *g, box, color);
    else
        paintOnGrid(p, box, color, 1.8, [icon](QPainter &painter) { strokeIcon(painter, icon); });
}

QIcon panelIcon(PanelIcon icon, int size, const QColor &color) {
    return paintedIcon(size, [icon, color](QPainter &p, const QRectF &box) {
        paintPanelIcon(p, icon, box, color);
    });
}

Spinner::Spinner(int size, QColor color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color), m_timer(new QTimer(this)) {
    setFixedSize(size, size);
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(1.5, m_size / 9.0);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *) {
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *) {
    m_timer->stop();
}

QPushButton *textButton(const QString &text, QColor color, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(K::font(13, QFont::Medium));
    b->setStyleSheet(buttonCss(color, 13, {}));
    setFocusRingShape(b, 8);
    b->setAutoDefault(true);
    return b;
}

void setButtonIcon(QPushButton *button, PanelIcon icon, QColor color, int size) {
    button->setIcon(panelIcon(icon, size, color));
    button->setIconSize(QSize(size, size));
}

QPushButton *pillButton(const QString &text, QColor fg, QColor border, qreal pixelSize,
                        int minHeight, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(K::font(pixelSize));
    b->setMinimumHeight(minHeight);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                    " border: 1px solid %2; border-radius: %3px;"
                                    " padding: 2px 12px; font-size: %4px; }"
                                    "QPushButton:hover { background: %5; }"
                                    "QPushButton:checked { background: %6; color: %7;"
                                    " border-color: %6; }")
                         .arg(fg.name(), border.name())
                         .arg(minHeight / 2)
                         .arg(pixelSize)
                         .arg(K::rose.name(), K::ink.name(), K::paper.name()));
    setFocusRingShape(b, -1);
    b->setAutoDefault(true);
    return b;
}

QPushButton *filledButton(const QString &text, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(K::font(14, QFont::DemiBold));
    b->setMinimumHeight(36);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                    " border-radius: 10px; padding: 4px 18px; font-size: 14px; }"
                                    "QPushButton:disabled { background: %3; }")
                         .arg(K::paper.name(), K::ink.name(), K::muted.name()));
    setFocusRingShape(b, 10);
    b->setAutoDefault(true);
    return b;
}

void showNotice(QWidget *context, const QString &text, int ms) {
    if (!context)
        return;
    if (Home *home = homeFor(context)) {
        home->notify(text, ms);
        return;
    }
    QWidget *window = context->window();
    auto *label =
        window->findChild<QLabel *>(QLatin1String(kNoticeName), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QLatin1String(kNoticeName));
        label->setFont(K::font(14));
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2;"
                                            " border-radius: 10px; padding: 10px 16px; }")
                                 .arg(K::paper.name(), K::ink.name()));
        auto *timer = new QTimer(label);
        timer->setObjectName(QStringLiteral("timer"));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, label, &QLabel::hide);
    }
    label->setText(text);
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
    label->show();
    label->raise();
    label->findChild<QTimer *>(QStringLiteral("timer"))->start(ms);
}

QString shownNotice(QWidget *context) {
    if (!context)
        return {};
    if (Home *home = homeFor(context))
        return home->noticeText();
    auto *label = context->window()->findChild<QLabel *>(QLatin1String(kNoticeName),
                                                         Qt::FindDirectChildrenOnly);
    return label && !label->isHidden() ? label->text() : QString();
}

} // namespace vorela
