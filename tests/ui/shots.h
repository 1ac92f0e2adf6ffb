#pragma once
// Screenshots of UI tests land in <build>/shots/<name>.png for a person to look at.

#include <QString>

class QWidget;

namespace vorela::test {

// The folder next to the test binary's bin/ folder: <build>/shots.
QString shotsDir();
// Grabs the widget (laid out and polished first) and saves it; returns the file path.
QString saveShot(QWidget *w, const QString &name);

} // namespace vorela::test
