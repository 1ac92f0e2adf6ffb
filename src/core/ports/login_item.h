#pragma once
// Starting the app when the user logs in. On Linux this is the user's XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<id>.desktop (~/.config when unset), written through a temporary
// file and a rename and removed when switched off. On macOS the same interface is a login
// item through SMAppService.mainApp (register/unregister; status tells whether the user
// turned it off in System Settings), and "hidden" is passed by reading the same
// setting at start instead of a command-line flag.

#include <QString>

namespace vorela {

// The command-line flag that asks the program to start hidden in the tray (used by the
// autostart entry when background syncing is on).
inline constexpr char kHiddenFlag[] = "--hidden";

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool enabled() const = 0;
    // Writes or removes the entry. Throws FileError when the entry cannot be written or removed.
    virtual void setEnabled(bool on, bool hidden) = 0;
};

} // namespace vorela
