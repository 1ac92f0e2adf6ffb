/*
 * Answers credential calls from an in-memory map as coroutines. Each request is logged before any
 * delay or failure, so the log shows attempts, including those that threw.
 */
#include "support/platform/fake_credential_store.h"

#include "core/base/errors.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace vorela::test {

QCoro::Task<std::optional<QString>> FakeCredentialStore::read(QString key) {
    log << QStringLiteral("read ") + key;
    if (unreadable.contains(key))
        throw CredentialError(QStringLiteral("钥匙串没及时回话"));
    auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> FakeCredentialStore::write(QString key, QString value) {
    log << QStringLiteral("write ") + key + u'=' + value;
    // Each turn suspends here, so other writes can start and log themselves before this value
    // lands.
    for (int i = 0; i < writeDelayTurns; ++i) {
        QTimer t;
        t.setSingleShot(true);
        t.start(0);
        co_await t;
    }
    // Checked after the delay: among overlapping writes, the first to get this far fails, and its
    // key keeps the old value.
    if (failWrites > 0) {
        --failWrites;
        throw FileError(QStringLiteral("钥匙串写不进去"));
    }
    values.insert(key, value);
}

QCoro::Task<> FakeCredentialStore::remove(QString key) {
    log << QStringLiteral("remove ") + key;
    values.remove(key);
    co_return;
}

} // namespace vorela::test
