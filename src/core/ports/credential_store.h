#pragma once
// Secret values (the device token, the user's API key) live only here, never in the state
// file, a log or on screen. The program passes in the system keyring implementation; tests
// pass a MemoryCredentialStore or a fake. The Store may keep them in a private file
// instead (FileCredentialStore) when the user chooses that.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

class CredentialStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CredentialStore() override = default;

    // Where secrets written now are kept, as the settings dialog tells the user.
    enum class Keeping {
        Keyring,     // the system keyring answers
        KeyringSlow, // the keyring did not answer in time; it is asked again when needed
        Memory,      // no keyring: kept for this run only
        File,        // a file in the private data folder that only the user can read
    };
    virtual Keeping keeping() const = 0;

    // The stored secret, or none when there is none under key. Throws CredentialError when
    // the store cannot tell (a keyring that did not answer in time): that is not "none".
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // The messages for the user so far, in order (each was also emitted through notice()),
    // so that a window made after the fact can still show them.
    const QStringList &notices() const { return m_notices; }

signals:
    // A message for the user (for example: no keyring answered, secrets are kept in memory
    // for this run). Each kind is told once per run.
    void notice(const QString &message);

protected:
    // Records the message in notices() and emits notice().
    void tell(const QString &message);

private:
    QStringList m_notices;
};

// Keeps secrets for the life of the process only.
class MemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;
    Keeping keeping() const override { return Keeping::Memory; }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Synchronous access for the keyring fallback and for tests.
    std::optional<QString> value(const QString &key) const;
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }
    void erase(const QString &key) { m_values.remove(key); }

private:
    QHash<QString, QString> m_values;
};

} // namespace vorela
