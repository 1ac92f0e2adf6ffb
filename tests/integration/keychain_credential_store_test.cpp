#include "platform/qt/keychain_credential_store.h"
#include "support/async.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;
using vorela::test::run;

namespace {

// Signals the release of stalled keyring jobs.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

enum class Keyring { Works, Fails, Stalls };

// The keyring replaced by a fake: it answers from a map, fails every job or stalls until
// the gate opens.
class FakeKeyring : public KeychainCredentialStore {
public:
    explicit FakeKeyring(Keyring mode) : mode(mode) {}
    Keyring mode;
    QHash<QString, QString> entries;
    int jobs = 0;
    int finishedLate = 0;
    Gate gate;

protected:
    QCoro::Task<Outcome> runJob(Op op, QString key, QString value) override {
        ++jobs;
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

} // namespace

TEST(KeychainCredentialStore, WorkingKeyringKeepsSecretsThere) {
    FakeKeyring store(Keyring::Works);
    QSignalSpy notices(&store, &CredentialStore::notice);
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), std::nullopt); // no entry is no failure
    run(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    EXPECT_EQ(store.entries.value(QStringLiteral("token")), QStringLiteral("t1"));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    run(store.remove(QStringLiteral("token")));
    EXPECT_FALSE(store.entries.contains(QStringLiteral("token")));
    EXPECT_FALSE(store.inMemory());
    EXPECT_EQ(notices.count(), 0);
}

TEST(KeychainCredentialStore, FailingKeyringFallsBackToMemoryWithOneNotice) {
    FakeKeyring store(Keyring::Fails);
    QSignalSpy notices(&store, &CredentialStore::notice);
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), std::nullopt);
    EXPECT_TRUE(store.inMemory());
    run(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    run(store.write(QStringLiteral("llm.key"), QStringLiteral("k1")));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    run(store.remove(QStringLiteral("llm.key")));
    EXPECT_EQ(run(store.read(QStringLiteral("llm.key"))), std::nullopt);
    EXPECT_EQ(store.jobs, 1); // after the first failure the keyring is not asked again
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), KeychainCredentialStore::fallbackNotice());
}

TEST(KeychainCredentialStore, StalledKeyringHitsTheTimeLimit) {
    EXPECT_GE(KeychainCredentialStore::kDefaultTimeLimit, 1000ms);
    FakeKeyring store(Keyring::Stalls);
    store.setTimeLimit(20ms);
    QSignalSpy notices(&store, &CredentialStore::notice);
    run(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    EXPECT_TRUE(store.inMemory());
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    EXPECT_EQ(notices.count(), 1);
    // The stalled job finishing late changes nothing and touches no freed waiter.
    store.gate.open();
    EXPECT_TRUE(vorela::test::spinUntil([&] { return store.finishedLate == 1; }));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    EXPECT_EQ(notices.count(), 1);
}

TEST(KeychainCredentialStore, RealKeyringWithoutASessionBusFallsBackInTime) {
    // No session bus to talk to: the real qtkeychain jobs fail or stall, and either way the
    // store ends up in memory within its time limit. Never touches a real keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorela-test-bus");
    KeychainCredentialStore store;
    store.setTimeLimit(2000ms);
    QSignalSpy notices(&store, &CredentialStore::notice);
    run(store.write(QStringLiteral("vorela-test-probe"), QStringLiteral("v")));
    EXPECT_TRUE(store.inMemory());
    EXPECT_EQ(run(store.read(QStringLiteral("vorela-test-probe"))), QStringLiteral("v"));
    EXPECT_EQ(notices.count(), 1);
}

TEST(KeychainCredentialStore, RealKeyringRoundTrip) {
    // Runs only inside a throw-away keyring session, for example:
    // dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock
    //   --components=secrets >/dev/null; VORELA_REAL_KEYRING=1 exec integration_tests'
    if (qEnvironmentVariable("VORELA_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs VORELA_REAL_KEYRING=1 and a throw-away keyring";
    KeychainCredentialStore store;
    QSignalSpy notices(&store, &CredentialStore::notice);
    const QString key = QStringLiteral("vorela-test-roundtrip");
    run(store.write(key, QStringLiteral("s3cret")));
    EXPECT_EQ(run(store.read(key)), QStringLiteral("s3cret"));
    run(store.remove(key));
    EXPECT_EQ(run(store.read(key)), std::nullopt);
    EXPECT_FALSE(store.inMemory());
    EXPECT_EQ(notices.count(), 0);
}

#include "keychain_credential_store_test.moc"
