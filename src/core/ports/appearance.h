#pragma once
// Whether the desktop asks apps for a dark appearance, and when that changes. Linux: the
// freedesktop appearance portal's "color-scheme" setting, else the GTK theme's name
// (PortalAppearance, src/platform/qt). The program passes one in at start; without one the
// app stays light.

#include <QObject>

namespace vorela {

class Appearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Appearance() override = default;

    virtual bool prefersDark() const = 0;

signals:
    // The desktop's preference changed (emitted only on a change).
    void changed(bool dark);
};

} // namespace vorela
