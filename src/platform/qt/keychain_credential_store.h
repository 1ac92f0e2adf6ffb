#pragma once
// Secrets in the system keyring through qtkeychain (service "vorela"). Every keyring job
// runs under its own time limit: a broken session bus can stall a job for half a minute.
// When no keyring answers (an error other than "no such entry", or the time limit passes),
// the store keeps secrets in memory for the rest of this run and emits notice() once.

#include "platform/credential_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace vorela {

class KeychainCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    // How long one keyring job may take before the keyring counts as unavailable.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{3000};

    explicit KeychainCredentialStore(QObject *parent = nullptr);
    ~KeychainCredentialStore() override;

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    // True once the keyring failed and secrets are kept in memory.
    bool inMemory() const { return m_inMemory; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The text shown once when the keyring cannot be used.
    static QString fallbackNotice();

    enum class Op { Read, Write, Remove };
    // What one keyring job came back with.
    struct Outcome {
        bool ok = false;              // the keyring answered (an absent entry counts as an answer)
        std::optional<QString> value; // for Read: the secret, none when there is no entry
    };

protected:
    // Runs one keyring job to its end, without a time limit; the seam that tests replace.
    virtual QCoro::Task<Outcome> runJob(Op op, QString key, QString value);

private:
    // runJob under the time limit; none when it did not finish in time.
    QCoro::Task<std::optional<Outcome>> limited(Op op, QString key, QString value);
    void fallBack();

    std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;
    bool m_inMemory = false;
    bool m_noticed = false;
    MemoryCredentialStore m_memory;
};

namespace detail {
// Signals the end of one job to the waiter that applies the time limit.
class JobDone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<KeychainCredentialStore::Outcome> outcome;
signals:
    void done();
};
} // namespace detail

} // namespace vorela
