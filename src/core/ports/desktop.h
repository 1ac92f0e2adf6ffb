#pragma once
// The desktop services the app reaches through the platform: opening files and folders in
// their default application, showing a file selected in the file manager, handing a file to
// other apps, and the clipboard. The program passes in the Qt implementation; tests pass a
// recording fake. Paths always travel as whole arguments, never through a shell.

#include <QObject>
#include <QString>

#include <functional>

namespace vorela {

class Desktop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Desktop() override = default;

    // Opens a file or folder with its default application. Does not wait for the outcome.
    virtual void openPath(const QString &path) = 0;
    // Called when nothing on the system could show a file: no file manager answered and its
    // folder could not be opened either.
    using RevealFailed = std::function<void()>;
    // Shows the file selected in the file manager (or at least its folder opened). Does not
    // wait; onFailed comes later (on the event loop) when nothing could be started.
    virtual void revealFile(const QString &path, RevealFailed onFailed = {}) = 0;
    // What the user is told when revealFile failed.
    static QString noFileManagerText(const QString &path);
    // Hands a file to other apps, with an accompanying text (a subject line).
    virtual void shareFile(const QString &path, const QString &text) = 0;
    // Where the desktop has no share sheet: whether a mail composer can take the file, and
    // opening it with the file attached and the text as subject.
    virtual bool canMail() const { return false; }
    virtual void mailFile(const QString &path, const QString &subject) { shareFile(path, subject); }
    virtual void setClipboardText(const QString &text) = 0;
    virtual QString clipboardText() const = 0;
};

} // namespace vorela
