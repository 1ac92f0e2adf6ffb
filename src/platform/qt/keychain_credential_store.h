#pragma once
// Secrets in the system keyring through qtkeychain (service "vorela"). Every keyring job
// runs under its own time limit: a broken session bus can stall a job for half a minute,
// and a locked keyring waits for the user to unlock it.
//
// Two ways the keyring can fail, told apart because they mean different things:
//  - It answers with an error (no secret service on this system): there is no keyring for
//    this run. Secrets are kept in memory from then on and notice() says so once.
//  - It does not answer within the time limit: the keyring may be there and only slow.
//    A read then throws CredentialError ("unknown", not "none"), so a stored secret is
//    neither replaced nor cleared because of it; the next read asks the keyring again.
//    Writes and removals that did not get through wait in memory (reads see them) and are
//    handed to the keyring as soon as it answers again. notice() says so once.

#include "core/ports/credential_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace vorela {

class KeychainCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    // How long one keyring job may take before the keyring counts as not answering.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{3000};

    explicit KeychainCredentialStore(QObject *parent = nullptr);
    ~KeychainCredentialStore() override;

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    // True once the keyring answered with an error and secrets are kept in memory.
    bool inMemory() const { return m_inMemory; }
    // True while the last keyring job ran out of time.
    bool slow() const { return m_slow; }
    Keeping keeping() const override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The texts told once when the keyring cannot be used, and when it does not answer in time.
    static QString fallbackNotice();
    static QString slowNotice();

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
    // One job with its consequences: an error answer moves to memory, running out of time
    // marks the keyring slow, an answer clears that and hands over what waited.
    QCoro::Task<std::optional<Outcome>> ask(Op op, QString key, QString value);
    QCoro::Task<> handOver();
    void fallBack();
    void markSlow();

    std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;
    bool m_inMemory = false;
    bool m_slow = false;
    bool m_toldMissing = false;
    bool m_toldSlow = false;
    bool m_handingOver = false;
    // The last value known for each key (read, written or removed), so that falling back to
    // memory mid-run keeps what this run knew.
    MemoryCredentialStore m_memory;
    // Changes the keyring has not taken yet: key -> the value to write, none to remove.
    QHash<QString, std::optional<QString>> m_waiting;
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
