#pragma once
// The keyring store with its keyring replaced by a fake: it answers from a map, fails every
// job (no secret service) or stalls until the gate opens (a keyring that does not answer in
// time). The mode may change between jobs, as a real keyring comes and goes.

#include "platform/qt/keychain_credential_store.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>

namespace vorela::test {

// Signals the release of stalled keyring jobs.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

enum class Keyring { Works, Fails, Stalls };

class FakeKeyring : public KeychainCredentialStore {
public:
    explicit FakeKeyring(Keyring mode) : mode(mode) {}
    Keyring mode;
    QHash<QString, QString> entries;
    int jobs = 0;
    int reads = 0;
    int finishedLate = 0;
    Gate gate;

protected:
    QCoro::Task<Outcome> runJob(Op op, QString key, QString value) override {
        ++jobs;
        if (op == Op::Read)
            ++reads;
        if (mode == Keyring::Fails)
            co_return Outcome{false, std::nullopt};
        if (mode == Keyring::Stalls) {
            co_await qCoro(&gate, &Gate::opened);
            ++finishedLate;
            co_return Outcome{true, std::nullopt};
        }
        if (op == Op::Write)
            entries.insert(key, value);
        if (op == Op::Remove)
            entries.remove(key);
        if (op == Op::Read && entries.contains(key))
            co_return Outcome{true, entries.value(key)};
        co_return Outcome{true, std::nullopt};
    }
};

} // namespace vorela::test
