#include "core/base/errors.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "platform/qt/keychain_credential_store.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_keyring.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;
using vorela::test::run;

using vorela::test::FakeKeyring;
using vorela::test::Keyring;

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
    EXPECT_EQ(store.keeping(), CredentialStore::Keeping::Memory);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), KeychainCredentialStore::fallbackNotice());
}

TEST(KeychainCredentialStore, StalledKeyringIsSlowNotEmpty) {
    EXPECT_GE(KeychainCredentialStore::kDefaultTimeLimit, 1000ms);
    FakeKeyring store(Keyring::Stalls);
    store.setTimeLimit(20ms);
    QSignalSpy notices(&store, &CredentialStore::notice);
    // A read that runs out of time is "unknown", never "no such secret".
    EXPECT_THROW(run(store.read(QStringLiteral("llm.key"))), CredentialError);
    EXPECT_TRUE(store.slow());
    EXPECT_FALSE(store.inMemory());
    EXPECT_EQ(store.keeping(), CredentialStore::Keeping::KeyringSlow);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), KeychainCredentialStore::slowNotice());
    EXPECT_EQ(store.notices(), QStringList{KeychainCredentialStore::slowNotice()});

    // A write that does not get through waits; reads see it without asking the keyring.
    run(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    const int jobs = store.jobs;
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    EXPECT_EQ(store.jobs, jobs);
    // The next read asks the keyring again, and fails again while it stalls; told once.
    EXPECT_THROW(run(store.read(QStringLiteral("llm.key"))), CredentialError);
    EXPECT_EQ(store.jobs, jobs + 1);
    EXPECT_EQ(notices.count(), 1);

    // The stalled jobs finishing late change nothing and touch no freed waiter.
    store.gate.open();
    EXPECT_TRUE(vorela::test::spinUntil([&] { return store.finishedLate == store.jobs; }));

    // The keyring answers again: the read gets the stored key, and what waited is handed over.
    store.mode = Keyring::Works;
    store.entries.insert(QStringLiteral("llm.key"), QStringLiteral("sk-1"));
    EXPECT_EQ(run(store.read(QStringLiteral("llm.key"))), QStringLiteral("sk-1"));
    EXPECT_EQ(store.entries.value(QStringLiteral("token")), QStringLiteral("t1"));
    EXPECT_EQ(store.keeping(), CredentialStore::Keeping::Keyring);
    EXPECT_EQ(notices.count(), 1);
}

TEST(KeychainCredentialStore, ChangesMadeWhileSlowReachTheKeyringWhenItAnswers) {
    FakeKeyring store(Keyring::Works);
    store.setTimeLimit(20ms);
    store.entries.insert(QStringLiteral("token"), QStringLiteral("old"));
    store.entries.insert(QStringLiteral("llm.key"), QStringLiteral("gone"));
    store.mode = Keyring::Stalls;
    run(store.write(QStringLiteral("token"), QStringLiteral("a")));
    run(store.write(QStringLiteral("token"), QStringLiteral("b"))); // the newer one wins
    run(store.remove(QStringLiteral("llm.key")));
    EXPECT_EQ(run(store.read(QStringLiteral("llm.key"))), std::nullopt); // removed this run
    store.gate.open();
    EXPECT_TRUE(vorela::test::spinUntil([&] { return store.finishedLate == store.jobs; }));
    store.mode = Keyring::Works;
    run(store.write(QStringLiteral("other"), QStringLiteral("x")));
    EXPECT_EQ(store.entries.value(QStringLiteral("token")), QStringLiteral("b"));
    EXPECT_FALSE(store.entries.contains(QStringLiteral("llm.key")));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("b"));
}

TEST(KeychainCredentialStore, KeyringThatFailsAfterAnsweringKeepsWhatThisRunKnew) {
    FakeKeyring store(Keyring::Works);
    store.entries.insert(QStringLiteral("token"), QStringLiteral("t1"));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    store.mode = Keyring::Fails;
    run(store.write(QStringLiteral("llm.key"), QStringLiteral("k1")));
    EXPECT_TRUE(store.inMemory());
    EXPECT_EQ(store.keeping(), CredentialStore::Keeping::Memory);
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    EXPECT_EQ(run(store.read(QStringLiteral("llm.key"))), QStringLiteral("k1"));
}

TEST(KeychainCredentialStore, RealKeyringWithoutASessionBusFallsBackInTime) {
    // No session bus to talk to: the real qtkeychain jobs fail or stall, and either way the
    // store ends up in memory within its time limit. Never touches a real keyring.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([bus] {
        if (bus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    });
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorela-test-bus");
    KeychainCredentialStore store;
    store.setTimeLimit(2000ms);
    QSignalSpy notices(&store, &CredentialStore::notice);
    run(store.write(QStringLiteral("vorela-test-probe"), QStringLiteral("v")));
    EXPECT_TRUE(store.inMemory() || store.slow());
    EXPECT_EQ(run(store.read(QStringLiteral("vorela-test-probe"))), QStringLiteral("v"));
    EXPECT_EQ(notices.count(), 1);
}

TEST(KeychainCredentialStore, RealKeyringRoundTrip) {
    // Runs only inside the throw-away keyring session of tests/integration/real_keyring.sh
    // (the ctest test RealKeyringSession).
    if (qEnvironmentVariable("VORELA_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs the throw-away keyring session of real_keyring.sh";
    KeychainCredentialStore store;
    store.setTimeLimit(20s);
    QSignalSpy notices(&store, &CredentialStore::notice);
    const QString key = QStringLiteral("vorela-test-roundtrip");
    run(store.write(key, QStringLiteral("s3cret")));
    EXPECT_EQ(run(store.read(key)), QStringLiteral("s3cret"));
    run(store.remove(key));
    EXPECT_EQ(run(store.read(key)), std::nullopt);
    EXPECT_FALSE(store.inMemory());
    EXPECT_EQ(notices.count(), 0);
}

// The real qtkeychain on private session buses, run by tests/integration/real_keyring.sh:
// with a throw-away gnome-keyring (VORELA_REAL_KEYRING=1) and without any keyring
// (VORELA_REAL_KEYRING=none).

namespace {
// A start of the app on the data folder with a fresh keyring store, as a new process has.
struct Start {
    explicit Start(const QString &dir) : store(dir, &keyring) {
        // Generous: a loaded machine must not turn a working keyring into a slow one here.
        keyring.setTimeLimit(20s);
        run(store.load());
    }
    KeychainCredentialStore keyring;
    Store store;
};
} // namespace

TEST(RealKeyring, TheStoresSecretsSurviveARestart) {
    if (qEnvironmentVariable("VORELA_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs the throw-away keyring session of real_keyring.sh";
    vorela::test::TempHome home;
    const QString dir = home.file(QStringLiteral("data"));
    {
        Start first(dir);
        first.store.settings().setToken(u"tok-real"_qs);
        first.store.settings().setLlm(Json{{"own", true}, {"key", "sk-real"}});
        run(first.store.save());
        EXPECT_EQ(first.keyring.keeping(), CredentialStore::Keeping::Keyring);
        const QByteArray state = readFileBytes(first.store.stateFile());
        EXPECT_FALSE(state.contains("tok-real"));
        EXPECT_FALSE(state.contains("sk-real"));
    }
    Start again(dir);
    EXPECT_EQ(again.store.settings().token(), u"tok-real"_qs);
    EXPECT_EQ(again.store.settings().llmKey(), "sk-real");
    EXPECT_TRUE(again.store.secretNotices().isEmpty());
    EXPECT_FALSE(again.store.secretUnread(Store::kTokenSecret));
    // Cleared for the next run of the session.
    again.store.settings().clearToken();
    again.store.settings().clearLlmKey();
    run(again.store.save());
    EXPECT_EQ(run(again.keyring.read(Store::kTokenSecret)), std::nullopt);
}

TEST(NoKeyring, SecretsAreKeptForTheRunToldOnceAndTheFileKeepsThemAcrossARestart) {
    if (qEnvironmentVariable("VORELA_REAL_KEYRING") != QStringLiteral("none"))
        GTEST_SKIP() << "needs the keyring-less bus session of real_keyring.sh";
    vorela::test::TempHome home;
    const QString dir = home.file(QStringLiteral("data"));
    {
        Start first(dir);
        // Nothing on the bus provides a keyring: it answers with an error, quickly.
        EXPECT_EQ(first.keyring.keeping(), CredentialStore::Keeping::Memory);
        EXPECT_EQ(first.store.secretNotices(),
                  QStringList{KeychainCredentialStore::fallbackNotice()});
        EXPECT_FALSE(first.store.secretUnread(Store::kTokenSecret));
        first.store.settings().setToken(u"tok-none"_qs);
        first.store.settings().setLlm(Json{{"own", true}, {"key", "sk-none"}});
        run(first.store.save());
    }
    {
        // Kept in memory only: a restart has lost them (what the secret file is for).
        Start second(dir);
        EXPECT_FALSE(second.store.settings().entry("token").has_value());
        second.store.settings().setToken(u"tok-none"_qs);
        second.store.settings().setLlmKey(u"sk-none"_qs);
        run(second.store.keepSecretsInFile(true));
    }
    Start third(dir);
    EXPECT_EQ(third.store.settings().token(), u"tok-none"_qs);
    EXPECT_EQ(third.store.settings().llmKey(), "sk-none");
    EXPECT_EQ(third.store.credentials()->keeping(), CredentialStore::Keeping::File);
    EXPECT_FALSE(readFileBytes(third.store.stateFile()).contains("sk-none"));
}
