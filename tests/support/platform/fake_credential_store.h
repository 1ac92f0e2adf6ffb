#pragma once
// A credential store for tests: keeps secrets in memory, records every operation, can make
// writes wait for the event loop (to overlap saves), can fail chosen writes and can fail
// the reads of chosen keys as a keyring that does not answer does. Tests hand it to the
// Store (or to start-up) that should keep its secrets there.

#include "core/ports/credential_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace vorela::test {

class FakeCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    Keeping keeping() const override { return keepingAs; }
    // Tells a notice as a real store would.
    void say(const QString &message) { tell(message); }

    QHash<QString, QString> values;
    // "read key", "write key=value", "remove key", in call order.
    QStringList log;
    // Writes wait this many event-loop turns (a zero-time timer each) before they finish.
    int writeDelayTurns = 0;
    // The next this-many writes fail with a FileError.
    int failWrites = 0;
    // Reads of these keys throw CredentialError (the value is unknown, not absent).
    QSet<QString> unreadable;
    Keeping keepingAs = Keeping::Keyring;
};

} // namespace vorela::test
