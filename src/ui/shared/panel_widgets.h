#pragma once
// Small pieces shared by the ask panel, the hand-off sheet and the dialogs: their line icons,
// a spinner, pill and text buttons in the theme's colours, and short notices at the foot of
// the window.

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

class QPainter;
class QTimer;

namespace vorela {

enum class PanelIcon {
    Terminal,
    Copy,
    Share,
    Document,
    Save,
    Tick,
    ArrowUp,
    ArrowDown,
    Wave,
    Folder,
    Chevron,
};

// Paints the icon centred in box (drawn on a 24-unit grid scaled to the box).
void paintPanelIcon(QPainter &p, PanelIcon icon, const QRectF &box, const QColor &color);
QIcon panelIcon(PanelIcon icon, int size, const QColor &color);

// A small turning arc; turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QColor color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_size;
    QColor m_color;
    int m_angle = 0;
    QTimer *m_timer;
};

// The buttons below take Enter as well as Space when they have keyboard focus.
//
// A flat button: text in a colour (optionally with an icon before it), a soft sand background
// under the pointer. Used for the panels' small actions.
QPushButton *textButton(const QString &text, QColor color, QWidget *parent = nullptr);
void setButtonIcon(QPushButton *button, PanelIcon icon, QColor color, int size = 16);
// A fully rounded outlined pill (the quick actions and the provider chips).
QPushButton *pillButton(const QString &text, QColor fg, QColor border, qreal pixelSize,
                        int minHeight, QWidget *parent = nullptr);
// A filled button (ink background, paper text).
QPushButton *filledButton(const QString &text, QWidget *parent = nullptr);

// Shows text at the foot of the window that holds context for ms milliseconds: through the
// home screen's notice when context lives in one, else as a notice of its own over the
// window. Does nothing when context is null.
void showNotice(QWidget *context, const QString &text, int ms);
// The notice currently shown over a window by showNotice (its own or the home screen's);
// empty when none. For tests.
QString shownNotice(QWidget *context);

} // namespace vorela
