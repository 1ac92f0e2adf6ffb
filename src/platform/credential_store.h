#pragma once
// Secret values (the device token, the user's API key) live only here, never in the state
// file, a log or on screen. The shell registers the system keyring implementation; tests
// register a MemoryCredentialStore.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace vorela {

class CredentialStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CredentialStore() override = default;

    // The stored secret, or none when there is none under key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // The registered implementation; a process-wide MemoryCredentialStore when none was set.
    static CredentialStore *instance();
    static void setInstance(CredentialStore *store);

signals:
    // A one-time message for the user (for example: no keyring answered, secrets are kept
    // in memory for this run).
    void notice(const QString &message);
};

// Keeps secrets for the life of the process only.
class MemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;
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
