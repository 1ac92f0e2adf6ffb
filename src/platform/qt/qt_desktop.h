#pragma once
// Desktop services of the running system. macOS: "open" and "open -R". Linux: "xdg-open" and
// the freedesktop FileManager1.ShowItems call (sent with dbus-send or gdbus), falling back to
// opening the file's folder when no file manager answers, and telling the caller when that
// fails too. Every path is passed as one argument of its own; no shell is involved.

#include "core/ports/desktop.h"

#include <QStringList>

namespace vorela {

class QtDesktop : public Desktop {
    Q_OBJECT
public:
    using Desktop::Desktop;
    void openPath(const QString &path) override;
    // Linux: FileManager1 first, then the folder through xdg-open; a command that cannot
    // start or fails within kAnswerWindow counts as failed (a file manager that xdg-open runs
    // in the foreground may end much later with any code).
    void revealFile(const QString &path, RevealFailed onFailed = {}) override;
    static constexpr int kAnswerWindowMs = 10000;
    // There is no share sheet on the desktops served here: the file is shown selected in the
    // file manager, from where it can be dragged into any app.
    void shareFile(const QString &path, const QString &text) override;
    // Linux: the default mail client through xdg-email, when it is installed.
    bool canMail() const override;
    void mailFile(const QString &path, const QString &subject) override;
    void setClipboardText(const QString &text) override;
    QString clipboardText() const override;

    // The file URI used for FileManager1: every character outside the unreserved set and "/"
    // is percent-encoded, so the URI holds no comma, quote or space that a D-Bus tool could
    // read as syntax.
    static QString fileUri(const QString &absolutePath);

private:
    // Runs the commands in order until one exits with code 0 (or keeps running past the
    // answer window); when none does, onFailed.
    void tryInOrder(QList<QStringList> commands, RevealFailed onFailed);
};

} // namespace vorela
