// The Store's secrets ("token", "llm"."key" and "asr"."key"): kept in the credential store (the
// system keyring, or the secret file when the user chose it), never in the state file.
// A read that fails leaves the secret "unread": unknown rather than absent, so nothing is
// registered, cleared or sent elsewhere in its place; it is read again when next needed.
#include "core/base/errors.h"
#include "core/ports/credential_store.h"
#include "core/storage/file_credential_store.h"
#include "core/storage/store.h"

#include <vector>

namespace vorela {

const QString Store::kTokenSecret = QStringLiteral("token");
const QString Store::kLlmKeySecret = QStringLiteral("llm.key");
const QString Store::kAsrKeySecret = QStringLiteral("asr.key");

namespace {

struct ReadOutcome {
    std::optional<QString> value;
    bool unread = false;
};

QCoro::Task<ReadOutcome> readSecret(CredentialStore *creds, QString name) {
    ReadOutcome out;
    try {
        out.value = co_await creds->read(name);
    } catch (const Error &) {
        out.unread = true;
    }
    co_return out;
}

// Reads the names all at once: a keyring that does not answer costs one time limit, not one
// per secret.
QCoro::Task<QList<ReadOutcome>> readSecrets(CredentialStore *creds, QStringList names) {
    std::vector<QCoro::Task<ReadOutcome>> reads;
    for (const QString &name : names)
        reads.push_back(readSecret(creds, name));
    QList<ReadOutcome> out;
    for (auto &read : reads)
        out << co_await std::move(read);
    co_return out;
}

std::optional<QString> secretIn(const Settings &settings, const QString &name) {
    if (name == Store::kLlmKeySecret)
        return settings.llmKey();
    if (name == Store::kAsrKeySecret)
        return settings.asrKey();
    return settings.token();
}

void putSecret(Settings &settings, const QString &name, const QString &value) {
    if (name == Store::kTokenSecret)
        settings.setToken(value);
    else if (name == Store::kAsrKeySecret)
        settings.setAsrKey(value);
    else
        settings.setLlmKey(value);
}

const QStringList &secretNames() {
    static const QStringList names{Store::kTokenSecret, Store::kLlmKeySecret, Store::kAsrKeySecret};
    return names;
}

} // namespace

bool Store::secretsInFile() const {
    return m_settings.secretsInFile();
}

CredentialStore *Store::credentials() {
    CredentialStore *creds = nullptr;
    if (secretsInFile()) {
        if (!m_fileSecrets)
            m_fileSecrets = new FileCredentialStore(secretFile(), this);
        creds = m_fileSecrets;
    } else {
        if (!m_keyring)
            m_keyring = new MemoryCredentialStore(this);
        creds = m_keyring;
    }
    connect(creds, &CredentialStore::notice, this, &Store::_secretNotice, Qt::UniqueConnection);
    return creds;
}

void Store::_secretNotice(const QString &message) {
    if (!m_secretNotices.contains(message))
        m_secretNotices << message;
    emit notice(message);
}

QCoro::Task<> Store::restoreSecrets() {
    const QList<ReadOutcome> read = co_await readSecrets(credentials(), secretNames());
    for (qsizetype i = 0; i < secretNames().size(); ++i) {
        const QString &name = secretNames()[i];
        if (read[i].unread) {
            m_unreadSecrets.insert(name);
            continue;
        }
        m_unreadSecrets.remove(name);
        if (read[i].value) {
            m_storedSecrets.insert(name, *read[i].value);
            putSecret(m_settings, name, *read[i].value);
        }
    }
}

QCoro::Task<> Store::rereadSecrets() {
    QStringList names;
    for (const QString &name : secretNames())
        if (m_unreadSecrets.contains(name))
            names << name;
    if (names.isEmpty())
        co_return;
    const QList<ReadOutcome> read = co_await readSecrets(credentials(), names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (read[i].unread)
            continue;
        m_unreadSecrets.remove(names[i]);
        if (!read[i].value)
            continue;
        m_storedSecrets.insert(names[i], *read[i].value);
        // A value typed in meanwhile is newer; the next save stores it.
        const std::optional<QString> now = secretIn(m_settings, names[i]);
        if (!now || now->isEmpty())
            putSecret(m_settings, names[i], *read[i].value);
    }
}

QCoro::Task<> Store::storeSecrets() {
    CredentialStore *creds = credentials();
    for (const QString &name : secretNames()) {
        const std::optional<QString> now = secretIn(m_settings, name);
        // What could not be read is never cleared: an empty value here only means that it
        // has not come back yet.
        if (m_unreadSecrets.contains(name) && (!now || now->isEmpty()))
            continue;
        const auto known = m_storedSecrets.constFind(name);
        if (now) {
            if (known != m_storedSecrets.constEnd() && *known == *now)
                continue;
            co_await creds->write(name, *now);
            m_storedSecrets.insert(name, *now);
            m_unreadSecrets.remove(name);
        } else if (known != m_storedSecrets.constEnd()) {
            co_await creds->remove(name);
            m_storedSecrets.remove(name);
        }
    }
}

namespace {
QString unreadReason(bool inFile) {
    return inFile ? QStringLiteral("本机的密钥文件读不出来") : QStringLiteral("系统钥匙串没回话");
}
} // namespace

QCoro::Task<QString> Store::knownToken() {
    if (const std::optional<QString> token = secretIn(m_settings, kTokenSecret);
        token && !token->isEmpty())
        co_return *token;
    co_await rereadSecrets();
    if (secretUnread(kTokenSecret))
        throw CredentialError(unreadReason(secretsInFile()) +
                              QStringLiteral("，设备凭证还没读到：要用云端的事先等一等，"
                                             "稍后自动再试"));
    co_return secretIn(m_settings, kTokenSecret).value_or(QString());
}

QCoro::Task<> Store::recoverModelKey() {
    if (!secretUnread(kLlmKeySecret))
        co_return;
    co_await rereadSecrets();
    if (secretUnread(kLlmKeySecret))
        throw CredentialError(unreadReason(secretsInFile()) +
                              QStringLiteral("，你的模型 API key 还没读到：稍后自动再读，"
                                             "也可以在设置里重新填"));
}

QCoro::Task<> Store::keepSecretsInFile(bool on) {
    if (on == secretsInFile())
        co_return;
    co_await rereadSecrets();
    CredentialStore *from = credentials();
    // What is known moves; an unread secret stays where it is (it may still come back there).
    QList<std::pair<QString, QString>> moving; // in the fixed order of the names
    for (const QString &name : secretNames()) {
        if (m_unreadSecrets.contains(name))
            continue;
        if (const std::optional<QString> value = secretIn(m_settings, name))
            moving.append({name, *value});
    }
    const std::optional<Json> previous = m_settings.entry("secretsInFile");
    m_settings.setSecretsInFile(on);
    CredentialStore *to = credentials();
    try {
        for (const auto &[name, value] : moving)
            co_await to->write(name, value);
    } catch (...) {
        m_settings.restore("secretsInFile", previous);
        throw;
    }
    m_storedSecrets.clear();
    for (const auto &[name, value] : moving)
        m_storedSecrets.insert(name, value);
    co_await save();
    if (on) {
        for (const auto &moved : moving) {
            try {
                co_await from->remove(moved.first);
            } catch (const std::exception &) {
                // Left behind in a keyring that does not answer; the file is used from now on.
            }
        }
    } else if (m_fileSecrets && m_unreadSecrets.isEmpty()) {
        // A file that could not be read is kept (it may hold what was not read).
        m_fileSecrets->discard();
    }
}

} // namespace vorela
