#pragma once
// The desktop's light or dark preference on Linux. First the appearance portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key
// "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light), followed through its
// SettingChanged signal. Where no portal answers: GNOME's own settings (color-scheme
// "prefer-dark", or a GTK theme whose name ends in "-dark"), read once at start.

#include "core/ports/appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <optional>

namespace vorela {

class PortalAppearance : public Appearance {
    Q_OBJECT
public:
    // Asks the portal once (briefly blocking: the first window must open in the right colours).
    explicit PortalAppearance(QDBusConnection bus, QObject *parent = nullptr);

    bool prefersDark() const override { return m_dark; }
    // Whether the portal answered (false: the GNOME settings decided).
    bool fromPortal() const { return m_fromPortal; }

    // The portal's color-scheme value as a preference: 1 is dark, anything else light.
    static bool darkScheme(uint value);
    // GNOME's settings as a preference: color-scheme "prefer-dark" or a "-dark" GTK theme.
    static bool darkGnome(const QString &colorScheme, const QString &gtkTheme);

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    std::optional<uint> readPortal();
    void set(bool dark);

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_fromPortal = false;
};

} // namespace vorela
