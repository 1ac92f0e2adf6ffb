#pragma once
// Starting the app when the user logs in. On Linux this is the user's XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<id>.desktop (~/.config when unset), written through a temporary
// file and a rename and removed when switched off. On macOS the same interface is a login
// item through SMAppService.mainApp (register/unregister; status tells whether the user
// turned it off in System Settings), and "hidden" is passed by reading the same
// setting at start instead of a command-line flag.

#include <QString>
#include <QStringList>
#include <optional>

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

// The XDG autostart entry of one program.
class XdgAutostart : public LoginItem {
public:
    // id: the desktop entry's name without ".desktop"; program: the absolute path started at
    // login (quoted in Exec as freedesktop desktop entries require).
    XdgAutostart(QString id, QString program);

    // $XDG_CONFIG_HOME (or ~/.config) + "/autostart/<id>.desktop".
    QString path() const;
    bool enabled() const override;
    void setEnabled(bool on, bool hidden) override;

    // The entry's text. Throws FileError when the program's path cannot be written in Exec.
    QString entryText(bool hidden) const;

private:
    QString m_id;
    QString m_program;
};

// Quotes one argument for a desktop entry's Exec key: in double quotes when it holds a
// reserved character, with `"`, backquote, `$` and `\` escaped, `%` doubled (field codes) and
// every backslash doubled once more for the key's string escapes. None for an argument with a
// control character: a line break inside an argument has no form that every desktop reads
// back the same, and a raw one would end the key.
std::optional<QString> desktopExecQuote(const QString &arg);

} // namespace vorela
