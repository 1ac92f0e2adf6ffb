#pragma once
// Small building blocks shared by the screens: line icons painted from the theme colours,
// flat and filled buttons, and a label that elides after a number of lines.

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include <functional>

namespace vorela {

// A line icon drawn with QPainter: "tune", "refresh", "search", "close", "arrow_forward",
// "back", "settings". Unknown names give an empty icon.
QIcon lineIcon(const QString &name, QColor color, int size = 20);
QPixmap lineIconPixmap(const QString &name, QColor color, int size, qreal dpr = 1.0);

// A text that keeps to maxLines lines and ends with "…" when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const QFont &font, QColor color, int maxLines = 1,
                QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // The lines as they are drawn at the current width (for tests).
    QStringList visibleLines() const;
    // Whether the text is cut at the current width.
    bool cut() const;
    // A label that may be cut tells the whole text on hover (as its tooltip) and on a click.
    void setRevealsWhole(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    // The lines at a width; cut tells whether the last one had to be elided.
    QStringList layoutLines(int width, bool *cut = nullptr) const;
    void revealAt(const QPoint &globalPos);
    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines;
    bool m_revealsWhole = false;
};

// A flat button with an optional icon and text; hover shows a soft sand background.
// Filled buttons use a solid background and contrasting text. Space or Enter presses it.
class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Icon, Text, Filled };
    FlatButton(Kind kind, const QString &text, const QString &iconName, QWidget *parent = nullptr);
    void setColors(QColor background, QColor foreground);
    void setMinHeight(int h);
    void setPaddingX(int px);
    void setIconSize(int s);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    Kind m_kind;
    QString m_iconName;
    QColor m_bg;
    QColor m_fg;
    int m_minHeight = 32;
    int m_padX = 8;
    int m_iconSize = 18;
    bool m_hover = false;
};

// "交给 Agent": the ink button that opens the hand-off sheet. 38 high with 16 padding, or
// 34 high with 12 when compact.
FlatButton *makeHandoffButton(bool compact, std::function<void()> onPressed, QWidget *parent);

// Calls *action on every click of button, when it is set at that moment. The action's owner
// outlives the button.
void callOnClick(QAbstractButton *button, const std::function<void()> *action);

// Enables or disables w. Disabling a focused widget would hand keyboard focus to the next
// one in the tab chain (a text field, whose whole text the next key would replace): the
// focus waits on the window instead, and comes back to w when it is enabled again while
// nothing else took it meanwhile.
void setEnabledKeepingFocus(QWidget *w, bool enabled);

// The model test's marks, drawn (no emoji font is needed): a green tick or a coral cross
// in a disc, as a pixmap of the given logical size for the screen's pixel ratio.
QPixmap resultMark(bool ok, int size, qreal dpr = 2.0);

} // namespace vorela
