/*
 * Passes notices on to the user and serves in-memory secrets through coroutines that never wait.
 */
#include "core/ports/credential_store.h"

namespace vorela {

void CredentialStore::tell(const QString &message) {
    // Stored before the signal, so a slot reading notices() already finds it.
    m_notices << message;
    emit notice(message);
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
    co_return value(key);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key) {
    m_values.remove(key);
    co_return;
}

std::optional<QString> MemoryCredentialStore::value(const QString &key) const {
    auto it = m_values.constFind(key);
    // Tests presence, not content: a stored empty string is still returned.
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace vorela
