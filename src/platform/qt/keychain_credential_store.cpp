#include "platform/qt/keychain_credential_store.h"

#include "core/base/errors.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vorela {

namespace {
const QString kService = QStringLiteral("vorela");

// Runs a task to its end whatever happens to the waiter, then reports through `done`.
QCoro::Task<> runInto(QCoro::Task<KeychainCredentialStore::Outcome> job,
                      QPointer<detail::JobDone> done) {
    KeychainCredentialStore::Outcome outcome;
    try {
        outcome = co_await std::move(job);
    } catch (...) {
        outcome = {};
    }
    if (done) {
        done->outcome = outcome;
        emit done->done();
    }
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(QObject *parent) : CredentialStore(parent) {}

KeychainCredentialStore::~KeychainCredentialStore() = default;

CredentialStore::Keeping KeychainCredentialStore::keeping() const {
    if (m_inMemory)
        return Keeping::Memory;
    return m_slow ? Keeping::KeyringSlow : Keeping::Keyring;
}

QString KeychainCredentialStore::fallbackNotice() {
    return QStringLiteral("系统钥匙串用不了，密钥只在这次运行里记着；想重启后还在，"
                          "可以在设置里改存到本机文件");
}

QString KeychainCredentialStore::slowNotice() {
    return QStringLiteral("系统钥匙串没及时回话，存着的密钥这次没读到；用到时会再读一次");
}

void KeychainCredentialStore::fallBack() {
    m_inMemory = true;
    m_slow = false;
    // m_memory already holds every waiting change.
    m_waiting.clear();
    if (!m_toldMissing) {
        m_toldMissing = true;
        tell(fallbackNotice());
    }
}

void KeychainCredentialStore::markSlow() {
    m_slow = true;
    if (!m_toldSlow) {
        m_toldSlow = true;
        tell(slowNotice());
    }
}

QCoro::Task<KeychainCredentialStore::Outcome> KeychainCredentialStore::runJob(Op op, QString key,
                                                                              QString value) {
    QKeychain::Job *job = nullptr;
    if (op == Op::Read) {
        job = new QKeychain::ReadPasswordJob(kService);
    } else if (op == Op::Write) {
        auto *w = new QKeychain::WritePasswordJob(kService);
        w->setTextData(value);
        job = w;
    } else {
        job = new QKeychain::DeletePasswordJob(kService);
    }
    // The job deletes itself when it finishes, even after the waiter has given up on it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);

    // The waiter below owns `done`; the job reports into it while it still exists.
    auto *done = new detail::JobDone();
    const std::unique_ptr<detail::JobDone, void (*)(detail::JobDone *)> owner(
        done, [](detail::JobDone *d) { d->deleteLater(); });
    QPointer<detail::JobDone> report(done);
    QObject::connect(job, &QKeychain::Job::finished, job, [report, op](QKeychain::Job *j) {
        if (!report)
            return;
        Outcome o;
        const QKeychain::Error error = j->error();
        o.ok = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        if (op == Op::Read && error == QKeychain::NoError)
            o.value = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
        report->outcome = o;
        emit report->done();
    });
    job->start();
    if (!done->outcome)
        co_await qCoro(done, &detail::JobDone::done);
    co_return done->outcome.value_or(Outcome{});
}

QCoro::Task<std::optional<KeychainCredentialStore::Outcome>>
KeychainCredentialStore::limited(Op op, QString key, QString value) {
    auto *done = new detail::JobDone(this);
    const std::unique_ptr<detail::JobDone, void (*)(detail::JobDone *)> owner(
        done, [](detail::JobDone *d) { d->deleteLater(); });
    // Started detached: a stalled job keeps its coroutine until it ends, the waiter does not.
    runInto(runJob(op, key, value), QPointer<detail::JobDone>(done));
    if (!done->outcome)
        co_await qCoro(done, &detail::JobDone::done, m_timeLimit);
    co_return done->outcome;
}

QCoro::Task<std::optional<KeychainCredentialStore::Outcome>>
KeychainCredentialStore::ask(Op op, QString key, QString value) {
    const std::optional<Outcome> o = co_await limited(op, key, value);
    if (!o) {
        markSlow();
        co_return o;
    }
    if (!o->ok) {
        fallBack();
        co_return o;
    }
    m_slow = false;
    co_await handOver();
    co_return o;
}

QCoro::Task<> KeychainCredentialStore::handOver() {
    if (m_handingOver)
        co_return;
    m_handingOver = true;
    while (!m_waiting.isEmpty() && !m_inMemory && !m_slow) {
        const QString key = m_waiting.constBegin().key();
        const std::optional<QString> change = m_waiting.constBegin().value();
        const std::optional<Outcome> o =
            co_await limited(change ? Op::Write : Op::Remove, key, change.value_or(QString()));
        if (!o) {
            markSlow();
            break;
        }
        if (!o->ok) {
            fallBack();
            break;
        }
        // A newer change of the same key that came in meanwhile still waits.
        const auto it = m_waiting.constFind(key);
        if (it != m_waiting.constEnd() && *it == change)
            m_waiting.erase(it);
    }
    m_handingOver = false;
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    if (!m_inMemory) {
        // A change the keyring has not taken yet is newer than what it holds.
        if (const auto it = m_waiting.constFind(key); it != m_waiting.constEnd())
            co_return *it;
        const std::optional<Outcome> o = co_await ask(Op::Read, key, QString());
        if (!o)
            throw CredentialError(QStringLiteral("系统钥匙串没及时回话，密钥没读到"));
        if (o->ok) {
            if (o->value)
                m_memory.set(key, *o->value);
            else
                m_memory.erase(key);
            co_return o->value;
        }
    }
    co_return m_memory.value(key);
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value) {
    m_memory.set(key, value);
    if (m_inMemory)
        co_return;
    // This write replaces whatever waited for the key; it waits itself if it does not get
    // through in time.
    m_waiting.remove(key);
    const std::optional<Outcome> o = co_await ask(Op::Write, key, value);
    if (!o)
        m_waiting.insert(key, value);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    m_memory.erase(key);
    if (m_inMemory)
        co_return;
    m_waiting.remove(key);
    const std::optional<Outcome> o = co_await ask(Op::Remove, key, QString());
    if (!o)
        m_waiting.insert(key, std::nullopt);
}

} // namespace vorela
