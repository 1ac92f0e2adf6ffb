/*
 * Draws a single focus ring for the application in place of the platform style's marks.
 * installFocusRing puts RingStyle over the current style and adds a Tracker, which filters the
 * application's events to learn whether keys or the pointer were used last. Its retarget method
 * then decides whether the focus widget gets a ring, stores the answer as a property on that
 * widget and moves one shared overlay around it. Item views get the property and a repaint instead
 * of the overlay. The shape and opt-out setters store properties too, which take effect at the
 * next retarget.
 */
#include "ui/shared/focus_ring.h"

#include "ui/shared/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QTextEdit>

namespace vorela {

namespace {

// Apart from the tracker's object name, these are dynamic properties, so any widget can carry them
// without a common base class.
const char *const kTrackerName = "vorelaFocusRing";
const char *const kRadius = "vorelaFocusRadius";
const char *const kAround = "vorelaFocusAround";
const char *const kNoRing = "vorelaNoFocusRing";
const char *const kShown = "vorelaFocusRingShown";
const char *const kNamedByTip = "vorelaNamedByTip";

// Hides keyboard focus from the platform style while it draws one thing (the option is the
// caller's, given back as it came).
class Unfocused {
public:
    // A null option is allowed: nothing is changed and nothing restored.
    explicit Unfocused(const QStyleOption *opt)
        : m_opt(const_cast<QStyleOption *>(opt)), m_state(opt ? opt->state : QStyle::State()) {
        if (m_opt)
            m_opt->state &= ~(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange);
    }
    ~Unfocused() {
        if (m_opt)
            m_opt->state = m_state;
    }
    // A copy would write the saved state back a second time from its own destructor.
    Unfocused(const Unfocused &) = delete;
    Unfocused &operator=(const Unfocused &) = delete;

private:
    QStyleOption *m_opt;
    QStyle::State m_state;
};

// The platform style without focus marks of its own (dotted boxes, tinted outlines): the
// ring is the only one. Style sheet rules still see the focus; they sit above this style.
class RingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p,
                       const QWidget *w) const override {
        if (pe == PE_FrameFocusRect)
            return;
        // Has to be a named local: it must live until the base call returns, and a temporary would
        // restore the focus flags before anything is drawn.
        const Unfocused unfocused(opt);
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p,
                     const QWidget *w) const override {
        const Unfocused unfocused(opt);
        QProxyStyle::drawControl(ce, opt, p, w);
    }
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override {
        const Unfocused unfocused(opt);
        QProxyStyle::drawComplexControl(cc, opt, p, w);
    }
};

// The ring around one control: a sibling over it, as large as the ring reaches (within the
// parent), letting the mouse through.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QWidget *around() const { return m_around; }
    // Moves the overlay to a control, which must have a parent. The geometry is in that parent's
    // coordinates and is clipped to it; were the reach 4, a control at x = 2 would give -2, cut to
    // 0. Changing the parent hides a widget, so show comes after it, and raise puts the ring above
    // its siblings.
    void follow(QWidget *around, qreal radius) {
        m_around = around;
        m_radius = radius;
        QWidget *parent = around->parentWidget();
        if (parentWidget() != parent)
            setParent(parent);
        const int reach = K::kFocusRingReach;
        setGeometry(
            around->geometry().adjusted(-reach, -reach, reach, reach).intersected(parent->rect()));
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_around)
            return;
        QPainter p(this);
        // Turns the control's rectangle into overlay coordinates: a control at (20, 10) under an
        // overlay at (16, 6) is painted at (4, 4). Using the real position keeps this right when
        // the overlay was clipped.
        paintFocusRing(p, QRectF(m_around->geometry().translated(-pos())), m_radius,
                       QRectF(rect()));
    }

private:
    // The control may be deleted while the overlay lives on; the pointer then turns null and
    // paintEvent draws nothing.
    QPointer<QWidget> m_around;
    qreal m_radius = 8;
};

// Editable text widgets get the ring even when focused by a click. Read-only ones are treated like
// other controls, while a spin box counts in either state.
bool isTextField(const QWidget *w) {
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return !edit->isReadOnly();
    if (auto *edit = qobject_cast<const QTextEdit *>(w))
        return !edit->isReadOnly();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(w))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

// Pressing one of these alone does not count as keyboard use, so holding Shift for a click brings
// up no ring.
bool isModifier(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

qreal radiusOf(const QWidget *w) {
    // Tested for being set, not for its value, so a radius of 0 is respected.
    const QVariant r = w->property(kRadius);
    if (r.isValid())
        return r.toReal();
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return 6;
    return 8;
}

// An icon-only button says what it does through its tooltip.
void nameByToolTip(QObject *o) {
    auto *b = qobject_cast<QAbstractButton *>(o);
    if (!b || !b->text().isEmpty() || b->toolTip().isEmpty())
        return;
    // The flag marks a name taken from the tooltip, so it follows later tooltip changes, while a
    // name set elsewhere is kept.
    if (!b->accessibleName().isEmpty() && !b->property(kNamedByTip).toBool())
        return; // a name of its own
    b->setAccessibleName(b->toolTip());
    b->setProperty(kNamedByTip, true);
}

class Tracker : public QObject {
public:
    explicit Tracker(QApplication *app) : QObject(app) {
        setObjectName(QLatin1String(kTrackerName));
        app->installEventFilter(this);
        connect(app, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
            // Focus handed on "by Tab" from a widget that went away (hidden or deleted under a
            // rebuild) was not the user's move.
            const bool byKeys = m_arrivedBy == Qt::TabFocusReason ||
                                m_arrivedBy == Qt::BacktabFocusReason ||
                                m_arrivedBy == Qt::ShortcutFocusReason;
            // Tab from a visible button counts as the user's move; the same reason with no old
            // widget, or a hidden one, does not. A shortcut counts in both cases.
            const bool handedOn =
                m_arrivedBy != Qt::ShortcutFocusReason && (!old || !old->isVisible());
            if (byKeys && !handedOn)
                m_keyboard = true;
            // Used up here, so a later focus change cannot inherit this reason.
            m_arrivedBy = Qt::OtherFocusReason;
            retarget();
        });
    }

    QWidget *overlay() const {
        return m_overlay && m_overlay->isVisible() ? m_overlay.data() : nullptr;
    }

    bool eventFilter(QObject *o, QEvent *e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            // One key press can pass through here several times as it goes from a widget to its
            // parents; after the first, the flag is set and nothing is recomputed.
            if (!m_keyboard && !isModifier(static_cast<QKeyEvent *>(e)->key())) {
                m_keyboard = true;
                retarget();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (m_keyboard) {
                m_keyboard = false;
                retarget();
            }
            break;
        case QEvent::FocusIn:
            // Told by focusChanged, which follows, where focus came from.
            m_arrivedBy = static_cast<QFocusEvent *>(e)->reason();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            // The overlay is a sibling of the control and moves along with their parent, so the
            // control's own events are enough to keep it in place.
            if (m_overlay && o == m_overlay->around())
                retarget();
            break;
        case QEvent::Polish:
        case QEvent::ToolTipChange:
            nameByToolTip(o);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void mark(QWidget *w, bool shown) {
        if (!w)
            return;
        w->setProperty(kShown, shown);
        // A view paints its mark itself, so its viewport has to be redrawn when the flag changes.
        if (auto *view = qobject_cast<QAbstractItemView *>(w))
            view->viewport()->update();
    }

    void hideOverlay() {
        if (m_overlay)
            m_overlay->hide();
    }

    void retarget() {
        // Moving the overlay and setting properties send events that come back through
        // eventFilter; a nested call returns at once.
        if (m_busy)
            return;
        m_busy = true;
        QWidget *f = QApplication::focusWidget();
        // The widget must be reachable by Tab and not opted out. After a mouse click a line edit
        // still qualifies through isTextField, but a push button does not.
        const bool wanted = f && !f->isWindow() && f->isVisible() &&
                            (f->focusPolicy() & Qt::TabFocus) && !f->property(kNoRing).toBool() &&
                            (m_keyboard || isTextField(f));
        QWidget *shown = wanted ? f : nullptr;
        if (m_shownOn != shown) {
            mark(m_shownOn, false);
            mark(shown, true);
            m_shownOn = shown;
        }
        QWidget *around = shown;
        if (shown)
            if (auto *w = qobject_cast<QWidget *>(shown->property(kAround).value<QObject *>()))
                around = w;
        // Item views ring their current row themselves.
        if (!around || qobject_cast<QAbstractItemView *>(shown) || around->isWindow() ||
            !around->parentWidget() || !around->isVisible()) {
            hideOverlay();
        } else {
            // The overlay is a child of the control's parent and is deleted with it; the guarded
            // pointer then reads null and a new one is made here.
            if (!m_overlay)
                m_overlay = new RingOverlay(around->parentWidget());
            // The radius comes from the focused widget, even when the ring goes around another
            // one.
            m_overlay->follow(around, radiusOf(shown));
        }
        m_busy = false;
    }

    bool m_keyboard = false;
    bool m_busy = false;
    Qt::FocusReason m_arrivedBy = Qt::OtherFocusReason;
    QPointer<QWidget> m_shownOn;
    QPointer<RingOverlay> m_overlay;
};

Tracker *tracker() {
    return qApp
               ? qApp->findChild<Tracker *>(QLatin1String(kTrackerName), Qt::FindDirectChildrenOnly)
               : nullptr;
}

} // namespace

void installFocusRing(QApplication &app) {
    if (tracker())
        return;
    // The base style is given by name because setStyle deletes the style it replaces; the proxy
    // needs an instance of its own.
    QApplication::setStyle(new RingStyle(QApplication::style()->name()));
    new Tracker(&app);
}

bool focusRingShown(const QWidget *w) {
    // hasFocus is checked as well, since the property stays set until retarget runs after a focus
    // change.
    return w && w->hasFocus() && w->property(kShown).toBool();
}

// w must not be null. A null around puts the ring around w itself.
void setFocusRingShape(QWidget *w, qreal radius, QWidget *around) {
    w->setProperty(kRadius, radius);
    w->setProperty(kAround, QVariant::fromValue<QObject *>(around));
}

void setNoFocusRing(QWidget *w) {
    w->setProperty(kNoRing, true);
}

// Null before installFocusRing has run and while no overlay is visible, which includes focus in an
// item view.
QWidget *focusRingOverlay() {
    const Tracker *t = tracker();
    return t ? t->overlay() : nullptr;
}

} // namespace vorela
