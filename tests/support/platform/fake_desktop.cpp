/*
 * Turns each desktop request into an entry of one call list, in order, with the arguments in the
 * order they were passed.
 */
#include "support/platform/fake_desktop.h"

#include <QTimer>

namespace vorela::test {

void FakeDesktop::openPath(const QString &path) {
    m_calls.append({QStringLiteral("open"), {path}});
}

void FakeDesktop::revealFile(const QString &path, RevealFailed onFailed) {
    m_calls.append({QStringLiteral("reveal"), {path}});
    // The zero timer lets revealFile return before onFailed runs; having this object as context,
    // the callback is dropped if the fake is destroyed first.
    if (m_revealFails && onFailed)
        QTimer::singleShot(0, this, std::move(onFailed));
}

void FakeDesktop::shareFile(const QString &path, const QString &text) {
    m_calls.append({QStringLiteral("share"), {path, text}});
}

void FakeDesktop::mailFile(const QString &path, const QString &subject) {
    m_calls.append({QStringLiteral("mail"), {path, subject}});
}

void FakeDesktop::setClipboardText(const QString &text) {
    m_clipboard = text;
    m_calls.append({QStringLiteral("clipboard"), {text}});
}

} // namespace vorela::test
