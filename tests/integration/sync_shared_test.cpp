// One library shared by two computers through a file-sync engine: what the other computer
// writes into it appears here while the app runs, a sync engine's conflict copy is said and
// left alone, and the claims on card recordings keep the two from taking in one recording
// twice. The "other computer" is a second store and engine on its own data folder, with its
// own clock, over the same library, card and cloud.
#include "core/storage/scene_loading.h"
#include "core/sync/claims.h"
#include "sync_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

// A finished result as another computer writes it: one noted scene per title, from 15:00 on
// the given day.
Json resultElsewhere(const QString &stem, const QStringList &titles,
                     const QString &day = u"2025-03-07"_qs) {
    Json scenes = Json::array();
    for (int i = 0; i < titles.size(); ++i) {
        const QString at = u"%1T15:%2:00"_qs.arg(day).arg(i, 2, 10, QChar(u'0'));
        const QString id = QString(day).remove(u'-') + u"-15%100-vrl"_qs.arg(i, 2, 10, QChar(u'0'));
        scenes.push_back(Json{{"id", toStd(id)},
                              {"recording", toStd(stem)},
                              {"offset", 60 * i},
                              {"start", toStd(at)},
                              {"end", toStd(at)},
                              {"category", "个人感悟"},
                              {"title", toStd(titles[i])},
                              {"event", "别处想到的"},
                              {"place", ""},
                              {"people", Json::array()},
                              {"subject", ""},
                              {"reminders", Json::array()},
                              {"actions", Json::array()},
                              {"text", Json::array({lineOf("15:00:00", u"说"_qs)})},
                              {"body", "## 要点\n- 别处"}});
    }
    return Json{{"start", toStd(day + u"T15:00:00"_qs)},
                {"lines", Json::array({lineOf("15:00:00", u"说"_qs)})},
                {"scenes", scenes}};
}

} // namespace

class SharedLibrary : public SyncEnd {
public:
    void SetUp() override {
        SyncEnd::SetUp();
        newSyncer(limitsHere([this] { return clockMs; }));
    }
    void TearDown() override {
        other.syncer.reset();
        SyncEnd::TearDown();
    }

    SyncLimits limitsHere(std::function<qint64()> clock) {
        SyncLimits limits = syncLimits();
        limits.now = std::move(clock);
        limits.takeInDelay = 0ms;
        limits.sharedQuiet = 0ms;
        limits.claimStale = 60s;
        return limits;
    }

    // The second computer: its own data folder and state, the same library.
    void startOther() {
        const QString data = home.file(u".local/share/vorela-work"_qs);
        makeDirs(data);
        const Json state{{"settings", {{"library", toStd(store->library()->path())}}},
                         {"recs", Json::array()}};
        writeFileAtomic(data + u"/state.json"_qs, dumpCompact(state));
        other.store = std::make_unique<Store>(data, &otherSecrets);
        run(other.store->load());
        other.cloud = std::make_unique<Cloud>(cloudServer.url(), QString());
        other.syncer = std::make_unique<Syncer>(
            other.store.get(), other.cloud.get(),
            bleFindCard(other.store.get(), &central, linkLimits),
            bleScanCards(&central, linkLimits), limitsHere([this] { return otherClockMs; }));
    }
    void otherPass() { run(other.syncer->run(true)); }

    // Both computers bound to the same card under the name it advertises.
    void bindBoth(const SimulatedCard &card) {
        for (Store *s : {store.get(), other.store.get()}) {
            s->settings().setDevice(card.deviceId());
            s->settings().setDeviceName(u"录音卡 · 9C3F"_qs);
        }
    }

    QStringList titles(Store &s, const QString &stem) const {
        QStringList out;
        if (const QList<Scene> *scenes = s.byStem().find(stem))
            for (const Scene &sc : *scenes)
                out << sc.title();
        return out;
    }

    struct Machine {
        std::unique_ptr<Store> store;
        std::unique_ptr<Cloud> cloud;
        std::unique_ptr<Syncer> syncer;
    };
    FakeCredentialStore otherSecrets;
    Machine other;
    qint64 otherClockMs = clockMs;
};

TEST_F(SharedLibrary, AResultWrittenElsewhereAppearsWhileRunningAndItsDayIsRebuilt) {
    dropTranscript(u"a"_qs);
    pass(false);
    ASSERT_EQ(rec(u"a"_qs).stage, Stage::Done);
    ASSERT_TRUE(syncer->watching());
    const QString dayFile = lib(u"每日/2025-03-07.md"_qs);
    ASSERT_TRUE(readFileText(dayFile).contains(u"想通了"_qs));

    // The other computer's result lands (written through a temporary and a rename, as a
    // sync engine does): its scenes appear without a pass or a restart, and the day file
    // holds both computers' scenes.
    writeFileAtomic(store->result(u"REC9001"_qs),
                    dumpIndent1(resultElsewhere(u"REC9001"_qs, {u"另一台想的"_qs})));
    ASSERT_TRUE(spinUntil([this] { return !titles(*store, u"REC9001"_qs).isEmpty(); }));
    EXPECT_EQ(titles(*store, u"REC9001"_qs), QStringList{u"另一台想的"_qs});
    bool listed = false;
    for (const Scene &s : store->scenes())
        listed = listed || s.title() == u"另一台想的"_qs;
    EXPECT_TRUE(listed);
    ASSERT_TRUE(spinUntil([&] { return readFileText(dayFile).contains(u"另一台想的"_qs); }));
    EXPECT_TRUE(readFileText(dayFile).contains(u"想通了"_qs));

    // Re-analysed there: the changed file replaces what this computer held of that stem,
    // and the day follows.
    writeFileAtomic(store->result(u"REC9001"_qs),
                    dumpIndent1(resultElsewhere(u"REC9001"_qs, {u"重新整理过"_qs, u"第二段"_qs})));
    ASSERT_TRUE(
        spinUntil([this] { return titles(*store, u"REC9001"_qs).contains(u"重新整理过"_qs); }));
    EXPECT_EQ(titles(*store, u"REC9001"_qs), (QStringList{u"重新整理过"_qs, u"第二段"_qs}));
    ASSERT_TRUE(spinUntil([&] { return readFileText(dayFile).contains(u"第二段"_qs); }));
    EXPECT_FALSE(readFileText(dayFile).contains(u"另一台想的"_qs));
    EXPECT_TRUE(readFileText(dayFile).contains(u"想通了"_qs));
}

TEST_F(SharedLibrary, TheSharedFilesOfWhatArrivesWaitForTheFolderToBeQuiet) {
    // The engine lands the other computer's result files and the day file it derived from
    // them one after another. Derived here from the first file alone, the day would hold
    // bytes the other computer never wrote, and the engine would keep both as a conflict:
    // the scenes show at once, the shared files wait until nothing more lands.
    SyncLimits limits = limitsHere([this] { return clockMs; });
    limits.sharedQuiet = 1h;
    newSyncer(limits);
    dropTranscript(u"a"_qs);
    pass(false);
    const QString dayFile = lib(u"每日/2025-03-07.md"_qs);
    const QString before = readFileText(dayFile);
    writeFileAtomic(store->result(u"REC9001"_qs),
                    dumpIndent1(resultElsewhere(u"REC9001"_qs, {u"另一台想的"_qs})));
    run(syncer->takeInOthers());
    pass(false);
    EXPECT_EQ(titles(*store, u"REC9001"_qs), QStringList{u"另一台想的"_qs});
    EXPECT_EQ(readFileText(dayFile), before);

    // Once it is quiet, the day is derived from everything that landed.
    limits.sharedQuiet = 1ms;
    newSyncer(limits);
    writeFileAtomic(store->result(u"REC9002"_qs),
                    dumpIndent1(resultElsewhere(u"REC9002"_qs, {u"又一段"_qs}, u"2025-03-08"_qs)));
    run(syncer->takeInOthers());
    ASSERT_TRUE(spinUntil([&] {
        return QFileInfo::exists(lib(u"每日/2025-03-08.md"_qs)) &&
               readFileText(lib(u"每日/2025-03-08.md"_qs)).contains(u"又一段"_qs);
    }));
}

TEST_F(SharedLibrary, EveryPassTakesInWhatChangedAndOnlyThat) {
    // A pass reads what a watch may not report (a file written in place, a folder that
    // cannot be watched): after it, the other computer's result is in.
    writeFileAtomic(store->result(u"REC9002"_qs),
                    dumpIndent1(resultElsewhere(u"REC9002"_qs, {u"别处"_qs}, u"2025-03-09"_qs)));
    pass(false);
    EXPECT_EQ(titles(*store, u"REC9002"_qs), QStringList{u"别处"_qs});
    EXPECT_TRUE(readFileText(lib(u"每日/2025-03-09.md"_qs)).contains(u"别处"_qs));
    // Nothing changed since, and this store's own writes are no news: nothing is read again.
    dropTranscript(u"a"_qs);
    pass(false);
    const quint64 version = store->viewVersion();
    pass(false);
    run(syncer->takeInOthers());
    EXPECT_EQ(store->viewVersion(), version);
}

TEST_F(SharedLibrary, AConflictCopyIsSaidOnceAndNeverLoaded) {
    dropTranscript(u"REC0007"_qs);
    pass(false);
    ASSERT_EQ(rec(u"REC0007"_qs).stage, Stage::Done);
    const qsizetype scenesBefore = store->scenes().size();

    const QString copy = lib(u".pemmo/REC0007.sync-conflict-20261229-101010-ABCDEFG.json"_qs);
    writeFileAtomic(copy, dumpIndent1(resultElsewhere(u"REC0007"_qs, {u"另一份"_qs})));
    const QString audioCopy = lib(u"录音/REC0007.sync-conflict-20261229-101011-ABCDEFG.m4a"_qs);
    writeFileAtomic(audioCopy, "only-copy");

    QStringList said;
    syncer->onChange = [&] {
        if (const auto &c = syncer->state().conflict;
            c && (said.isEmpty() || said.back() != c->text))
            said << c->text;
    };
    pass(false);
    pass(false);
    run(syncer->takeInOthers());
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].startsWith(u"另一台电脑改过同一段录音 REC0007，两份都留着"_qs))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(u"另有 1 份"_qs)) << said[0].toStdString();
    ASSERT_TRUE(syncer->state().conflict.has_value());
    EXPECT_TRUE(syncer->state().conflict->path == copy ||
                syncer->state().conflict->path == audioCopy);

    // Never a recording of its own, never touched.
    EXPECT_EQ(store->scenes().size(), scenesBefore);
    EXPECT_FALSE(store->byStem().find(u"REC0007.sync-conflict-20261229-101010-ABCDEFG"_qs));
    EXPECT_EQ(store->recs().size(), 1);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(readFileBytes(audioCopy), QByteArray("only-copy"));

    // Looked at: not said again while it lies there.
    syncer->dismissConflict();
    EXPECT_FALSE(syncer->state().conflict.has_value());
    pass(false);
    EXPECT_FALSE(syncer->state().conflict.has_value());
    EXPECT_EQ(said.size(), 1);
}

TEST_F(SharedLibrary, ARecordingFinishedOnTheOtherComputerIsNotPulledAgain) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0007.opus"_qs, noise(4000, 7));
    startOther();
    bindBoth(card);

    // At work: pulled, transcribed and analysed.
    pass();
    ASSERT_EQ(rec(u"REC0007"_qs).stage, Stage::Processing);
    cloudServer.finish(cloudServer.jobIds()[0], resultFor(u"路上"_qs), "m4a");
    pass();
    ASSERT_EQ(rec(u"REC0007"_qs).stage, Stage::Done);
    const QList<Claim> claims = readClaims(store->library()->hiddenDir());
    ASSERT_EQ(claims.size(), 1);
    EXPECT_TRUE(claims[0].done);
    EXPECT_EQ(claims[0].stem, u"REC0007"_qs);
    EXPECT_EQ(claims[0].file.name, u"REC0007.opus"_qs);

    // At home, the same card: nothing pulled, uploaded or analysed; the recording counts
    // as done, under the name the library knows it by.
    const qint64 sentBefore = card.fileBytesSent();
    const int jobsBefore = int(cloudServer.jobIds().size());
    otherPass();
    EXPECT_EQ(card.fileBytesSent(), sentBefore);
    EXPECT_EQ(int(cloudServer.jobIds().size()), jobsBefore);
    const Rec *there = other.store->recs().find(u"REC0007"_qs);
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(there->stage, Stage::Done);
    EXPECT_EQ(other.store->recs().size(), 1);
    EXPECT_FALSE(QFile::exists(lib(u".pemmo/REC0007-2.json"_qs)));
    // And its scenes are those the library holds.
    EXPECT_FALSE(titles(*other.store, u"REC0007"_qs).isEmpty());
}

TEST_F(SharedLibrary, AClaimedRecordingIsLeftToItsComputerAndAStaleClaimIsTakenOver) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    const QByteArray audio = noise(3000, 8);
    card.addFile(u"REC0008.opus"_qs, audio);
    startOther();
    bindBoth(card);

    // At work it is pulled and goes up to the service.
    pass();
    ASSERT_EQ(rec(u"REC0008"_qs).stage, Stage::Processing);
    ASSERT_EQ(cloudServer.jobIds().size(), 1);
    const QString workJob = cloudServer.jobIds()[0];

    // At home, within the limit: left to the computer at work.
    otherClockMs = clockMs + 30'000;
    const qint64 sent = card.fileBytesSent();
    otherPass();
    EXPECT_EQ(card.fileBytesSent(), sent);
    EXPECT_FALSE(other.store->recs().find(u"REC0008"_qs));
    EXPECT_EQ(cloudServer.jobIds().size(), 1);

    // The computer at work stays away past the limit: home takes the recording over, under
    // the same name, and its claim replaces the other.
    otherClockMs = clockMs + 61'000;
    otherPass();
    EXPECT_EQ(card.fileBytesSent(), sent + audio.size());
    ASSERT_TRUE(other.store->recs().find(u"REC0008"_qs));
    EXPECT_EQ(other.store->recs().find(u"REC0008"_qs)->stage, Stage::Processing);
    const QList<Claim> claims = readClaims(store->library()->hiddenDir());
    ASSERT_EQ(claims.size(), 1);
    EXPECT_EQ(claims[0].machine, other.store->settings().machine().value_or(QString()));
    ASSERT_EQ(cloudServer.jobIds().size(), 2);

    // Back at work: the recording is home's now. Its finished job is not collected here, so
    // only one computer writes the recording's files.
    cloudServer.finish(workJob, resultFor(u"路上"_qs), "m4a-work");
    clockMs += 62'000;
    pass();
    EXPECT_EQ(rec(u"REC0008"_qs).stage, Stage::Processing);
    EXPECT_FALSE(QFile::exists(store->result(u"REC0008"_qs)));

    // Home finishes it and marks its claim done; work then counts it as done.
    cloudServer.finish(cloudServer.jobIds()[1], resultFor(u"路上"_qs), "m4a-home");
    otherPass();
    ASSERT_EQ(other.store->recs().find(u"REC0008"_qs)->stage, Stage::Done);
    EXPECT_TRUE(readClaims(store->library()->hiddenDir())[0].done);
    pass();
    EXPECT_EQ(rec(u"REC0008"_qs).stage, Stage::Done);
    EXPECT_EQ(readFileBytes(store->audio(u"REC0008"_qs)), QByteArray("m4a-home"));
}

TEST(Claims, TheFirstFreshClaimHoldsAndAStaleOneHoldsNothing) {
    const CardFileId id{u"卡"_qs, u"REC0001.opus"_qs, 100, 0};
    const CardFileId other{u"卡"_qs, u"REC0001.opus"_qs, 101, 0};
    const auto claim = [](QString stem, QString machine, qint64 since, qint64 time, bool done,
                          CardFileId file) {
        return Claim{stem, machine, since, time, done, file};
    };
    struct Case {
        const char *what;
        QList<Claim> claims;
        std::optional<QString> holder; // its machine
    };
    const qint64 now = 10'000, stale = 1'000;
    const QList<Case> cases = {
        {"none", {}, std::nullopt},
        {"another file", {claim(u"R"_qs, u"m1"_qs, 9'500, 9'500, false, other)}, std::nullopt},
        {"fresh", {claim(u"R"_qs, u"m1"_qs, 9'500, 9'500, false, id)}, u"m1"_qs},
        {"stale", {claim(u"R"_qs, u"m1"_qs, 1, 8'999, false, id)}, std::nullopt},
        {"renewed long after it was made",
         {claim(u"R"_qs, u"m1"_qs, 1, 9'900, false, id)},
         u"m1"_qs},
        {"done and old", {claim(u"R"_qs, u"m1"_qs, 1, 1, true, id)}, u"m1"_qs},
        {"first made wins",
         {claim(u"R"_qs, u"m2"_qs, 9'600, 9'900, false, id),
          claim(u"R-2"_qs, u"m1"_qs, 9'700, 9'800, false, id)},
         u"m2"_qs},
        {"a tie goes to the smaller id",
         {claim(u"R"_qs, u"m2"_qs, 9'600, 9'600, false, id),
          claim(u"R-2"_qs, u"m1"_qs, 9'600, 9'600, false, id)},
         u"m1"_qs},
        {"done before fresh",
         {claim(u"R"_qs, u"m1"_qs, 9'600, 9'600, false, id),
          claim(u"R-2"_qs, u"m2"_qs, 9'700, 9'700, true, id)},
         u"m2"_qs},
    };
    for (const Case &c : cases) {
        const auto h = holderOf(c.claims, id, now, stale);
        EXPECT_EQ(h ? std::optional<QString>(h->machine) : std::nullopt, c.holder) << c.what;
    }
}

TEST(Claims, OnlyWellFormedClaimsUnderTheirOwnStemAreRead) {
    TempHome home;
    const QString hidden = home.file(u"lib/.pemmo"_qs);
    const Claim good{u"REC0001"_qs, u"m1"_qs, 5, 6, false, {u"卡"_qs, u"REC0001.opus"_qs, 10, 2}};
    writeClaim(hidden, good);
    const QString dir = claimsDir(hidden);
    Json wrongStem = parseJson(readFileBytes(dir + u"/REC0001.json"_qs));
    wrongStem["stem"] = "../x";
    writeFileAtomic(dir + u"/REC0002.json"_qs, dumpIndent1(wrongStem));
    writeFileAtomic(dir + u"/REC0003.json"_qs, QByteArray("{not json"));
    writeFileAtomic(dir + u"/REC0004.json"_qs, QByteArray(R"({"stem":"REC0004"})"));
    QFile::copy(dir + u"/REC0001.json"_qs,
                dir + u"/REC0001.sync-conflict-20261229-101010-ABCDEFG.json"_qs);
    EXPECT_EQ(readClaims(hidden), QList<Claim>{good});
    // Claims never read as result files.
    EXPECT_TRUE(listResultFiles(hidden, {}).isEmpty());
}

TEST_F(SharedLibrary, TwoClaimsOnOneRecordingLeaveItToTheOneMadeFirst) {
    // Both computers claimed the same card file before either saw the other's claim, under
    // different names: the one claimed first takes it in, the other leaves its own record.
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0010.opus"_qs, noise(2000, 10));
    store->settings().setDevice(card.deviceId());
    store->settings().setDeviceName(u"录音卡 · 9C3F"_qs);
    pass();
    ASSERT_EQ(rec(u"REC0010"_qs).stage, Stage::Processing);
    const QString hidden = store->library()->hiddenDir();
    QList<Claim> claims = readClaims(hidden);
    ASSERT_EQ(claims.size(), 1);
    Claim first = claims[0];
    first.stem = u"REC0010-2"_qs;
    first.machine = u"home"_qs;
    first.since -= 1000;
    writeClaim(hidden, first);

    const QString job = cloudServer.jobIds()[0];
    cloudServer.finish(job, resultFor(u"路上"_qs), "m4a");
    pass();
    EXPECT_EQ(rec(u"REC0010"_qs).stage, Stage::Processing);
    EXPECT_FALSE(QFile::exists(store->result(u"REC0010"_qs)));

    // Finished there: done here, and this computer's job at the service goes.
    first.done = true;
    writeClaim(hidden, first);
    pass();
    EXPECT_EQ(rec(u"REC0010"_qs).stage, Stage::Done);
    EXPECT_TRUE(cloudServer.job(job)->deleted);
    EXPECT_FALSE(QFile::exists(store->result(u"REC0010"_qs)));
}
