#pragma once
// A credential store for tests: keeps secrets in memory, records every operation, can make
// writes wait for the event loop (to overlap saves) and can fail chosen writes. Registers
// itself as CredentialStore::instance() while it lives.

#include "platform/credential_store.h"

#include <QHash>
#include <QStringList>

namespace vorela::test {

class FakeCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    FakeCredentialStore();
    ~FakeCredentialStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> values;
    // "read key", "write key=value", "remove key", in call order.
    QStringList log;
    // Writes wait this many event-loop turns (a zero-time timer each) before they finish.
    int writeDelayTurns = 0;
    // The next this-many writes fail with a FileError.
    int failWrites = 0;
};

} // namespace vorela::test
