#include "ui/home/top_bar.h"

#include "ui/shared/decorations.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vorela {

namespace {

constexpr int kSwitchHeight = 36;
constexpr int kTrayInset = 3;

QString segmentText(bool catMode) {
    return catMode ? QStringLiteral("按类别") : QStringLiteral("按天");
}

QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// ---- ModeSwitch ----

ModeSwitch::ModeSwitch(bool catMode, bool compact, std::function<void(bool)> setMode,
                       QWidget *parent)
    : QWidget(parent), m_catMode(catMode), m_compact(compact), m_setMode(std::move(setMode)),
      m_pos(catMode ? 1.0 : 0.0), m_anim(new QVariantAnimation(this)) {
    m_anim->setDuration(kAnimationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pos = v.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("按天 / 按类别"));
    setFocusRingShape(this, 12);
    // Focus that arrives "by Tab" from a widget that is going away (hidden or deleted under
    // a rebuild) was not the user's move: the switch then neither shows a ring nor takes keys.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == this && m_keyboardFocus && (!old || !old->isVisible())) {
            m_keyboardFocus = false;
            update();
        }
    });
}

void ModeSwitch::setCatMode(bool catMode) {
    if (catMode == m_catMode)
        return;
    m_catMode = catMode;
    m_anim->stop();
    m_anim->setStartValue(m_pos);
    m_anim->setEndValue(catMode ? 1.0 : 0.0);
    if (isVisible()) {
        m_anim->start();
    } else {
        m_pos = catMode ? 1.0 : 0.0;
        update();
    }
}

int ModeSwitch::segmentWidth(bool catMode) const {
    QFont f = K::font(13, QFont::Bold);
    return QFontMetrics(f).horizontalAdvance(segmentText(catMode)) + 24;
}

QSize ModeSwitch::sizeHint() const {
    const int w = segmentWidth(false) + segmentWidth(true) + 2 * kTrayInset;
    return {m_compact ? w : qMax(w, 200), kSwitchHeight};
}

QSize ModeSwitch::minimumSizeHint() const {
    return {segmentWidth(false) + segmentWidth(true) + 2 * kTrayInset, kSwitchHeight};
}

QRectF ModeSwitch::segmentRect(bool catMode) const {
    const QRectF inner = QRectF(rect()).adjusted(kTrayInset, kTrayInset, -kTrayInset, -kTrayInset);
    if (m_compact) {
        const qreal w0 = segmentWidth(false);
        return catMode ? QRectF(inner.left() + w0, inner.top(), segmentWidth(true), inner.height())
                       : QRectF(inner.left(), inner.top(), w0, inner.height());
    }
    const qreal half = inner.width() / 2;
    return QRectF(inner.left() + (catMode ? half : 0), inner.top(), half, inner.height());
}

QRectF ModeSwitch::raisedRect() const {
    const QRectF a = segmentRect(false), b = segmentRect(true);
    const qreal t = m_pos;
    return QRectF(a.left() + (b.left() - a.left()) * t, a.top(),
                  a.width() + (b.width() - a.width()) * t, a.height());
}

void ModeSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal trayW = m_compact ? sizeHint().width() : width();
    const QRectF tray(0, 0, trayW, height());
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(K::sand, 0.55));
    p.drawRoundedRect(tray, 12, 12);

    // The raised segment with a light shadow.
    const QRectF raised = raisedRect();
    p.setBrush(withAlpha(K::ink, 0.06));
    p.drawRoundedRect(raised.translated(0, 1.2).adjusted(-0.5, -0.2, 0.5, 0.8), 9.5, 9.5);
    p.setBrush(withAlpha(K::ink, 0.05));
    p.drawRoundedRect(raised.translated(0, 0.5), 9, 9);
    p.setBrush(K::paper);
    p.drawRoundedRect(raised, 9, 9);

    for (bool seg : {false, true}) {
        const bool current = seg == m_catMode;
        p.setFont(K::font(13, current ? QFont::Bold : QFont::Medium));
        p.setPen(current ? K::ink : K::inkSoft);
        p.drawText(segmentRect(seg), Qt::AlignCenter, segmentText(seg));
    }
}

void ModeSwitch::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    for (bool seg : {false, true})
        if (segmentRect(seg).contains(e->position()) && m_setMode) {
            m_setMode(seg);
            return;
        }
}

void ModeSwitch::focusInEvent(QFocusEvent *e) {
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(e);
}

void ModeSwitch::keyPressEvent(QKeyEvent *e) {
    // Keys count only while the user moved here with Tab themselves.
    if (!m_setMode || !m_keyboardFocus)
        return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Left:
        m_setMode(false);
        break;
    case Qt::Key_Right:
        m_setMode(true);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_setMode(!m_catMode);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

// ---- SearchField ----

SearchField::SearchField(std::function<void(const QString &)> onSearch,
                         std::function<void()> clearSearch, QWidget *parent)
    : QFrame(parent), m_onSearch(std::move(onSearch)), m_clearSearch(std::move(clearSearch)),
      m_edit(new QLineEdit(this)),
      m_clear(new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("close"), this)),
      m_spacer(new QWidget(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 2, 4, 2);
    row->setSpacing(8);
    auto *icon = new QWidget(this);
    icon->setFixedSize(18, 18);
    icon->setObjectName(QStringLiteral("searchIcon"));
    row->addWidget(icon);
    m_edit->setPlaceholderText(QStringLiteral("搜标题、人、说过的话…"));
    m_edit->setFont(K::font(14));
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_edit->setClearButtonEnabled(false);
    m_edit->installEventFilter(this);
    // The ring goes around the whole rounded box.
    setFocusRingShape(m_edit, 12, this);
    row->addWidget(m_edit, 1);
    m_clear->setToolTip(QStringLiteral("清空搜索"));
    m_clear->setAccessibleName(QStringLiteral("清空搜索"));
    m_clear->setColors(Qt::transparent, K::inkSoft);
    m_clear->setMinHeight(32);
    m_clear->setIconSize(16);
    row->addWidget(m_clear);
    m_spacer->setFixedSize(1, 32);
    row->addWidget(m_spacer);
    icon->installEventFilter(this);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (m_onSearch)
            m_onSearch(t);
    });
    connect(m_edit, &QLineEdit::textChanged, this, [this] { syncEnd(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_clearSearch)
            m_clearSearch();
    });
    syncEnd();
}

QString SearchField::text() const {
    return m_edit->text();
}

void SearchField::clear() {
    m_edit->clear();
}

QWidget *SearchField::clearButton() const {
    return m_clear;
}

void SearchField::syncEnd() {
    const bool empty = m_edit->text().isEmpty();
    m_clear->setVisible(!empty);
    m_spacer->setVisible(empty);
}

bool SearchField::eventFilter(QObject *obj, QEvent *e) {
    if (obj == m_edit && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        if (m_clearSearch)
            m_clearSearch();
        return true;
    }
    if (obj->objectName() == u"searchIcon" && e->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(obj);
        QPainter p(w);
        p.drawPixmap(
            0, 0, lineIconPixmap(QStringLiteral("search"), K::muted, 18, w->devicePixelRatioF()));
        return true;
    }
    return QFrame::eventFilter(obj, e);
}

void SearchField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = K::paper;
    bg.setAlphaF(0.85f);
    p.setBrush(bg);
    p.setPen(QPen(m_edit->hasFocus() ? K::blush : K::rule, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- TopBar ----

TopBar::TopBar(const CardStatusInput &status, Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)),
      m_mascot(new Mascot(QStringLiteral("sleep"), 36, false, this)),
      m_title(new ElidedLabel(QString(), K::font(13, QFont::DemiBold), K::ink, 1, this)),
      m_detail(new ElidedLabel(QString(), K::font(12), K::inkSoft, 1, this)),
      m_pick(new FlatButton(FlatButton::Kind::Text, QStringLiteral("选卡"), QString(), this)),
      m_key(new FlatButton(FlatButton::Kind::Text, QStringLiteral("打开设置"), QString(), this)),
      m_settings(new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("tune"), this)),
      m_handoff(makeHandoffButton(true, m_actions.handoff, this)) {
    setFixedHeight(56);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 1);
    row->setSpacing(10);
    row->addWidget(m_mascot);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addStretch();
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    lines->addStretch();
    row->addLayout(lines, 1);
    m_pick->setColors(Qt::transparent, K::coral);
    row->addWidget(m_pick);
    m_key->setColors(Qt::transparent, K::coral);
    row->addWidget(m_key);
    // One line here; the whole status on hover and click.
    m_detail->setRevealsWhole(true);
    m_settings->setToolTip(QStringLiteral("设置"));
    m_settings->setAccessibleName(QStringLiteral("设置"));
    row->addWidget(m_settings);
    row->addWidget(m_handoff);
    callOnClick(m_pick, &m_actions.pickCard);
    callOnClick(m_key, &m_actions.settings);
    callOnClick(m_settings, &m_actions.settings);
    setStatus(status);
}

void TopBar::setStatus(const CardStatusInput &status) {
    const auto [title, detail] = cardStatus(status);
    m_title->setText(title);
    m_detail->setText(detail);
    m_mascot->setMood(_live(status) ? QStringLiteral("stand") : QStringLiteral("sleep"));
    m_pick->setVisible(needsCardChoice(status));
    m_key->setVisible(keyRefused(status));
}

QString TopBar::titleText() const {
    return m_title->text();
}
QString TopBar::detailText() const {
    return m_detail->text();
}
QWidget *TopBar::pickButton() const {
    return m_pick;
}
QWidget *TopBar::settingsButton() const {
    return m_settings;
}
QWidget *TopBar::handoffButton() const {
    return m_handoff;
}
QWidget *TopBar::keyButton() const {
    return m_key;
}

void TopBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
    p.fillRect(QRect(0, height() - 1, width(), 1), K::rule);
}

} // namespace vorela
