#pragma once
// A Desktop that records every call instead of touching the system; tests hand it to what
// they make.

#include "core/ports/desktop.h"

#include <QList>
#include <QStringList>

namespace vorela::test {

class FakeDesktop : public Desktop {
    Q_OBJECT
public:
    struct Call {
        QString what; // "open", "reveal", "share", "mail", "clipboard"
        QStringList args;
        bool operator==(const Call &) const = default;
    };

    using Desktop::Desktop;

    void openPath(const QString &path) override;
    // With setRevealFails(true), onFailed is called on the event loop, as when nothing on
    // the system could show the file.
    void revealFile(const QString &path, RevealFailed onFailed = {}) override;
    void setRevealFails(bool fails) { m_revealFails = fails; }
    void shareFile(const QString &path, const QString &text) override;
    bool canMail() const override { return m_canMail; }
    void mailFile(const QString &path, const QString &subject) override;
    void setCanMail(bool can) { m_canMail = can; }
    void setClipboardText(const QString &text) override;
    QString clipboardText() const override { return m_clipboard; }

    const QList<Call> &calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QList<Call> m_calls;
    QString m_clipboard;
    bool m_canMail = false;
    bool m_revealFails = false;
};

} // namespace vorela::test
