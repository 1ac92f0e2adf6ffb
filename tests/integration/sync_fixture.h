#pragma once
// The sync engine end to end: a simulated card behind the fake central, the fake cloud and
// its model relay on loopback, real files in a temporary home, shortened time limits.
#include "app/startup.h"
#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/base/timezone.h"
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "support/async.h"
#include "support/card/fake_ble_central.h"
#include "support/card/simulated_card.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"
#include "support/platform/fake_keyring.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"
#include "support/stage_print.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace vorela::test {

using namespace std::chrono_literals;

inline QByteArray noise(int n, quint32 seed) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

inline Json lineOf(const char *clock, const QString &text) {
    return Json::array({clock, jstr(text)});
}

// A transcript long enough for notes: three lines from 09:00.
inline Json resultFor(const QString &what) {
    const QString said = what + QString(80, u'说');
    return Json{{"start", "2025-03-07T09:00:00"},
                {"lines", Json::array({lineOf("09:00:00", said), lineOf("09:01:00", said),
                                       lineOf("09:02:00", said)})},
                {"lang", "zh"}};
}

class SyncEnd : public ::testing::Test {
public:
    void SetUp() override {
        linkLimits.scanFor = 400ms;
        linkLimits.scanCheck = 20ms;
        cardLimits.info = 300ms;
        cardLimits.listFirst = 500ms;
        cardLimits.listNext = 200ms;
        cardLimits.download = 500ms;
        cardLimits.remove = 300ms;

        cloudServer.setRequireToken(true);
        cloudServer.relayChat().setAnswerer(
            [this](const Json &request) { return answer(request); });

        start();
    }

    // Start-up on the data folder, as startApp does it: the Store loaded, the cloud client
    // with the token the store gave back, the engine.
    void start() {
        store = std::make_unique<Store>(home.file(u".local/share/vorela"_qs), secrets);
        run(store->load());
        cloud = std::make_unique<Cloud>(cloudServer.url(),
                                        store->settings().token().value_or(QString()));
        newSyncer(syncLimits());
    }
    // The engine on the store and the cloud client, reaching the cards through radio from now
    // on.
    void makeSyncer(BleCentral *radio) {
        cardsVia = radio;
        newSyncer(syncLimits());
    }
    // The engine's limits here: passes are run by hand, on the test's clock, with the card's
    // shortened waits.
    SyncLimits syncLimits() {
        SyncLimits limits;
        limits.passInterval = 3600s;
        limits.now = [this] { return clockMs; };
        limits.card = cardLimits;
        return limits;
    }
    // A new engine on the store and the cloud client, finding the card over links with the
    // shortened limits. The old one goes first: it unhooks itself from the cloud client.
    void newSyncer(SyncLimits limits) {
        syncer.reset();
        syncer = std::make_unique<Syncer>(store.get(), cloud.get(),
                                          bleFindCard(store.get(), cardsVia, linkLimits),
                                          bleScanCards(cardsVia, linkLimits), std::move(limits));
    }
    // The app quits (its last save written) and starts again.
    void restart() {
        run(store->save());
        syncer.reset();
        start();
    }
    // The user's own provider, answering like the relay; its key is "sk-own".
    void useOwnModel(FakeLlmServer &provider, bool withKey = true) {
        provider.setKey(u"sk-own"_qs);
        provider.chat().setAnswerer([this](const Json &request) { return answer(request); });
        store->settings().setLlm(Json{{"own", true},
                                      {"provider", "自定义"},
                                      {"base", toStd(provider.base())},
                                      {"model", "m"}});
        if (withKey)
            store->settings().setLlmKey(u"sk-own"_qs);
    }
    // Drops a transcript into the inbox; the next pass takes it in and analyses it.
    void dropTranscript(const QString &stem) {
        const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
        makeDirs(inbox);
        writeFileAtomic(inbox + stem + u".json"_qs, dumpCompact(resultFor(u"路上"_qs)));
    }

    void TearDown() override { syncer.reset(); }

    // The model: a cutting request gets one scene per recording, a note request a note.
    QString answer(const Json &request) const {
        const QString system = fromStd(request["messages"][0]["content"].get<std::string>());
        const QString user = fromStd(request["messages"][1]["content"].get<std::string>());
        if (system.startsWith(Analyzer::noteInstruction()))
            return QStringLiteral("```markdown\n## 要点\n- 笔记：") + user.mid(6, 20) +
                   QStringLiteral("\n```");
        if (modelDown)
            return QStringLiteral("今天不想干活");
        if (user.contains(u"调研"_qs))
            return uR"({"scenes":[{"start":"09:00:00","end":"09:02:00","category":"现场调研",
                "title":"看工厂","event":"参观某工厂","place":"苏州","people":["王总"],
                "subject":"某工厂","reminders":[{"t":"09:01:00","text":"周五前把报价发给王总",
                "when":"周五"}],"actions":[{"text":"把报价发给王总","who":"我"},
                {"text":"整理照片","who":""}]}]})"_qs;
        return uR"({"scenes":[{"start":"09:00:00","end":"09:01:00","category":"个人感悟",
            "title":"想通了","event":"路上想到的"},{"start":"09:02:00","category":"杂音"}]})"_qs;
    }

    void pass(bool fromCard = true) { run(syncer->run(fromCard)); }
    const Rec &rec(const QString &stem) {
        const Rec *r = store->recs().find(stem);
        if (!r)
            throw std::runtime_error("no record " + stem.toStdString());
        return *r;
    }
    QString lib(const QString &rel) const { return store->library()->path() + u'/' + rel; }
    QString message() const { return syncer->state().message.value_or(u"(none)"_qs); }

    TempHome home;
    FakeCredentialStore credentials;
    // Where the store made by start() keeps its secrets; a test may point it elsewhere
    // before it starts again.
    CredentialStore *secrets = &credentials;
    FakeBleCentral central;
    // Where the engine finds cards (the real radio in the BlueZ tests).
    BleCentral *cardsVia = &central;
    FakeCloudServer cloudServer;
    std::unique_ptr<Store> store;
    std::unique_ptr<Cloud> cloud;
    std::unique_ptr<Syncer> syncer;
    BleLinkLimits linkLimits;
    CardLimits cardLimits;
    qint64 clockMs = 1'741'300'000'000;
    bool modelDown = false;
};

} // namespace vorela::test
