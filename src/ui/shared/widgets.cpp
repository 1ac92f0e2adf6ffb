#include "ui/shared/widgets.h"

#include "ui/shared/focus_ring.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

namespace vorela {

namespace {

void drawIcon(QPainter &p, const QString &name, QColor color, qreal s) {
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal u = s / 24.0; // drawn on a 24-unit grid
    auto P = [u](qreal x, qreal y) { return QPointF(x * u, y * u); };
    if (name == u"tune") {
        // Three sliders with knobs.
        const qreal ys[3] = {6, 12, 18}, knobs[3] = {15, 8, 13};
        for (int i = 0; i < 3; ++i) {
            p.drawLine(P(4, ys[i]), P(20, ys[i]));
            p.setBrush(color);
            p.drawEllipse(P(knobs[i], ys[i]), 2.3 * u, 2.3 * u);
            p.setBrush(Qt::NoBrush);
        }
    } else if (name == u"refresh") {
        const QRectF r(P(5, 5), P(19, 19));
        p.drawArc(r, 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(P(13.5, 2.5));
        head.lineTo(P(16.8, 5.6));
        head.lineTo(P(13.2, 8.3));
        p.drawPath(head);
    } else if (name == u"search") {
        p.drawEllipse(P(10.5, 10.5), 6 * u, 6 * u);
        p.drawLine(P(15, 15), P(20, 20));
    } else if (name == u"close") {
        p.drawLine(P(6.5, 6.5), P(17.5, 17.5));
        p.drawLine(P(17.5, 6.5), P(6.5, 17.5));
    } else if (name == u"arrow_forward") {
        p.drawLine(P(4, 12), P(19, 12));
        p.drawLine(P(13, 6), P(19, 12));
        p.drawLine(P(13, 18), P(19, 12));
    } else if (name == u"back") {
        p.drawLine(P(15, 5), P(8, 12));
        p.drawLine(P(8, 12), P(15, 19));
    } else if (name == u"settings") {
        p.drawEllipse(P(12, 12), 3 * u, 3 * u);
        p.drawEllipse(P(12, 12), 7.5 * u, 7.5 * u);
    }
}

} // namespace

QPixmap lineIconPixmap(const QString &name, QColor color, int size, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawIcon(p, name, color, size);
    p.end();
    cache.insert(key, pm);
    return pm;
}

QIcon lineIcon(const QString &name, QColor color, int size) {
    QIcon icon;
    icon.addPixmap(lineIconPixmap(name, color, size, 1.0));
    icon.addPixmap(lineIconPixmap(name, color, size, 2.0));
    return icon;
}

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, QColor color, int maxLines,
                         QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_maxLines(maxLines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(font);
}

void ElidedLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QStringList ElidedLabel::layoutLines(int width, bool *cut) const {
    QStringList lines;
    if (cut)
        *cut = false;
    if (width <= 0 || m_text.isEmpty())
        return lines;
    const QFontMetrics fm(m_font);
    QTextLayout layout(m_text, m_font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line takes all the rest, elided.
            const QString rest = m_text.mid(line.textStart()).replace(u'\n', u' ');
            const QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            if (cut)
                *cut = shown != rest;
            lines << shown;
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::visibleLines() const {
    return layoutLines(width());
}

bool ElidedLabel::cut() const {
    bool cut = false;
    layoutLines(width(), &cut);
    return cut;
}

void ElidedLabel::setRevealsWhole(bool on) {
    m_revealsWhole = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ElidedLabel::revealAt(const QPoint &globalPos) {
    if (cut())
        QToolTip::showText(globalPos, m_text, this);
    else
        QToolTip::hideText();
}

bool ElidedLabel::event(QEvent *e) {
    if (m_revealsWhole && e->type() == QEvent::ToolTip) {
        revealAt(static_cast<QHelpEvent *>(e)->globalPos());
        return true;
    }
    return QWidget::event(e);
}

void ElidedLabel::mouseReleaseEvent(QMouseEvent *e) {
    // After the click is through: a tooltip shown while the button events are still being
    // delivered is closed again by them.
    if (m_revealsWhole && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        QTimer::singleShot(0, this, [this] { revealAt(mapToGlobal(QPoint(0, height()))); });
    QWidget::mouseReleaseEvent(e);
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics fm(m_font);
    return fm.height() * qMax(1, qMin(m_maxLines, int(layoutLines(width).size())));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(m_font);
    const int lines = qMax(1, qMin(m_maxLines, int(layoutLines(qMax(width(), 1)).size())));
    return {fm.horizontalAdvance(m_text.left(20)), fm.height() * (m_maxLines > 1 ? lines : 1)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(m_font);
    return {20, fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    const QFontMetrics fm(m_font);
    int y = 0;
    const QStringList lines = layoutLines(width());
    const int total = lines.size() * fm.height();
    if (total < height())
        y = (height() - total) / 2;
    for (const QString &line : lines) {
        p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.height();
    }
}

FlatButton::FlatButton(Kind kind, const QString &text, const QString &iconName, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_iconName(iconName) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_bg = kind == Kind::Filled ? K::coral : QColor(Qt::transparent);
    m_fg = kind == Kind::Filled ? K::paper : K::ink;
    if (kind == Kind::Icon)
        m_padX = 7;
    setFont(K::font(13, kind == Kind::Filled ? QFont::DemiBold : QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The outline paintEvent draws: a circle or pill for icons, radius 10 otherwise.
    setFocusRingShape(this, kind == Kind::Icon ? -1 : 10);
}

void FlatButton::setColors(QColor background, QColor foreground) {
    m_bg = background;
    m_fg = foreground;
    update();
}

void FlatButton::setMinHeight(int h) {
    m_minHeight = h;
    updateGeometry();
}

void FlatButton::setPaddingX(int px) {
    m_padX = px;
    updateGeometry();
}

void FlatButton::setIconSize(int s) {
    m_iconSize = s;
    updateGeometry();
}

QSize FlatButton::sizeHint() const {
    int w = 2 * m_padX;
    if (!m_iconName.isEmpty())
        w += m_iconSize;
    if (!text().isEmpty() && m_kind != Kind::Icon)
        w += QFontMetrics(font()).horizontalAdvance(text()) + (m_iconName.isEmpty() ? 0 : 6);
    const int h = qMax(m_minHeight, QFontMetrics(font()).height() + 8);
    return {qMax(w, m_kind == Kind::Icon ? h : w), h};
}

void FlatButton::keyPressEvent(QKeyEvent *e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void FlatButton::enterEvent(QEnterEvent *) {
    m_hover = true;
    update();
}

void FlatButton::leaveEvent(QEvent *) {
    m_hover = false;
    update();
}

void FlatButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor bg = m_bg;
    if (m_kind != Kind::Filled && (m_hover || isDown()))
        bg = QColor(K::sand.red(), K::sand.green(), K::sand.blue(), isDown() ? 255 : 190);
    else if (m_kind == Kind::Filled && isDown())
        bg = bg.darker(110);
    if (bg.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        const qreal radius = m_kind == Kind::Icon ? r.height() / 2 : 10;
        p.drawRoundedRect(r, radius, radius);
    }
    const QColor fg = isEnabled() ? m_fg : K::muted;
    const QString label = m_kind == Kind::Icon ? QString() : text();
    const QFontMetrics fm(font());
    const int textW = label.isEmpty() ? 0 : fm.horizontalAdvance(label);
    const int iconW = m_iconName.isEmpty() ? 0 : m_iconSize;
    const int gap = (iconW && textW) ? 6 : 0;
    int x = (width() - (iconW + gap + textW)) / 2;
    if (iconW) {
        const QPixmap pm = lineIconPixmap(m_iconName, fg, m_iconSize, devicePixelRatioF());
        // The forward arrow follows the text; every other icon leads it.
        const bool trailing = m_iconName == u"arrow_forward" && textW;
        const int ix = trailing ? x + textW + gap : x;
        p.drawPixmap(ix, (height() - m_iconSize) / 2, pm);
        if (!trailing)
            x += iconW + gap;
    }
    if (textW) {
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

FlatButton *makeHandoffButton(bool compact, std::function<void()> onPressed, QWidget *parent) {
    auto *b = new FlatButton(FlatButton::Kind::Filled, QStringLiteral("交给 Agent"),
                             QStringLiteral("arrow_forward"), parent);
    b->setObjectName(QStringLiteral("handoffButton"));
    b->setColors(K::ink, K::paper);
    b->setIconSize(16);
    b->setMinHeight(compact ? 34 : 38);
    b->setPaddingX(compact ? 12 : 16);
    QObject::connect(b, &QAbstractButton::clicked, b, [fn = std::move(onPressed)] {
        if (fn)
            fn();
    });
    return b;
}

void callOnClick(QAbstractButton *button, const std::function<void()> *action) {
    QObject::connect(button, &QAbstractButton::clicked, button, [action] {
        if (*action)
            (*action)();
    });
}

void setEnabledKeepingFocus(QWidget *w, bool enabled) {
    static const char *const kParked = "vorelaParkedFocus";
    if (!enabled && w->isEnabled() && w->hasFocus()) {
        w->window()->setFocus(Qt::OtherFocusReason);
        w->setProperty(kParked, true);
    }
    w->setEnabled(enabled);
    if (enabled && w->property(kParked).toBool()) {
        w->setProperty(kParked, QVariant());
        QWidget *now = QApplication::focusWidget();
        if ((!now || now == w->window()) && w->isVisible())
            w->setFocus(Qt::OtherFocusReason);
    }
}

QPixmap resultMark(bool ok, int size, qreal dpr) {
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? K::live : K::coral);
    p.drawEllipse(QRectF(0, 0, size, size));
    // The mark on a 24-unit grid, white on the disc.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(K::paper, 2.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (ok) {
        QPainterPath path;
        path.moveTo(6.8, 12.4);
        path.lineTo(10.4, 16);
        path.lineTo(17.2, 8.6);
        p.drawPath(path);
    } else {
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    }
    return pm;
}

} // namespace vorela
