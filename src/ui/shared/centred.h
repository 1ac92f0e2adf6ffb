#pragma once
// Keeps a dialog centred on the window it belongs to: when it shows, and when its size
// changes afterwards (a picker that grows as cards are found) until the user moves it.

class QWidget;

namespace vorela {

// dialog is centred on its parent's window; without a parent nothing changes. The dialog
// goes no further past its screen's edges than that window does.
void centreOnWindow(QWidget *dialog);

} // namespace vorela
