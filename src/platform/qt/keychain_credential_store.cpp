#include "platform/qt/keychain_credential_store.h"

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

QString KeychainCredentialStore::fallbackNotice() {
    return QStringLiteral("系统钥匙串用不了，密钥只在这次运行里记着");
}

void KeychainCredentialStore::fallBack() {
    m_inMemory = true;
    if (!m_noticed) {
        m_noticed = true;
        emit notice(fallbackNotice());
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

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    if (!m_inMemory) {
        const std::optional<Outcome> o = co_await limited(Op::Read, key, QString());
        if (o && o->ok)
            co_return o->value;
        fallBack();
    }
    co_return m_memory.value(key);
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value) {
    if (!m_inMemory) {
        const std::optional<Outcome> o = co_await limited(Op::Write, key, value);
        if (o && o->ok)
            co_return;
        fallBack();
    }
    m_memory.set(key, value);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    m_memory.erase(key);
    if (!m_inMemory) {
        const std::optional<Outcome> o = co_await limited(Op::Remove, key, QString());
        if (o && o->ok)
            co_return;
        fallBack();
    }
}

} // namespace vorela
