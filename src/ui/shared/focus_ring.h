#pragma once
// Where and when the focus ring shows (its look is paintFocusRing in theme.h), and the names
// controls give to assistive technology.
//
// The ring marks the control that has keyboard focus while the user works with the keyboard:
// focus that came by Tab, Shift+Tab or a shortcut, or any key pressed since the last mouse
// press; a button that was clicked shows none. A text field shows it whenever it has focus
// (that is where typing goes). The ring follows the control's outline and is drawn by a small
// overlay next to it, so every control gets the same ring whatever paints the control; an
// item view draws it around its current row itself (it asks focusRingShown). The platform
// style's own focus marks (dotted boxes) are turned off.
//
// A button that shows only an icon is named by its tooltip unless it has a name of its own.

#include <QPointer>

class QApplication;
class QWidget;

namespace vorela {

// Installs the ring for the whole application; applyTheme does it. Once is enough.
void installFocusRing(QApplication &app);

// Whether w shows the ring now.
bool focusRingShown(const QWidget *w);

// The outline the ring follows around w: its corner radius (negative: fully rounded ends),
// and the widget it goes around when that is not w itself: an ancestor of w (a field inside
// a rounded box: the box).
void setFocusRingShape(QWidget *w, qreal radius, QWidget *around = nullptr);

// w takes focus only to hold it (a sheet over the window): no ring around it.
void setNoFocusRing(QWidget *w);

// The ring drawn now around a control other than an item view, or null. For tests.
QWidget *focusRingOverlay();

} // namespace vorela
