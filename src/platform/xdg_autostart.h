#pragma once
// The Linux login item: the user's XDG autostart entry.

#include "core/ports/login_item.h"

#include <QString>
#include <optional>

namespace vorela {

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
