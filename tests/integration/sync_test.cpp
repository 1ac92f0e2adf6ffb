// The sync engine end to end: a simulated card behind the fake central, the fake cloud and
// its model relay on loopback, real files in a temporary home, shortened time limits.
#include "sync_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

TEST_F(SyncEnd, TwoRecordingsFromCardToNotes) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    const QByteArray one = noise(5000, 1), two = noise(3000, 2);
    card.addFile(u"REC0001.opus"_qs, one);
    card.addFile(u"REC0002.opus"_qs, two);

    // Pass 1: register, bind the lone card, pull both, upload both.
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(store->settings().device(), u"C0:FF:EE:00:9C:3F"_qs);
    EXPECT_EQ(store->settings().deviceName(), u"录音卡 · 9C3F"_qs);
    EXPECT_EQ(store->settings().token(), u"token-1"_qs);
    EXPECT_FALSE(syncer->state().connected);
    EXPECT_TRUE(syncer->state().lastSync.has_value());
    ASSERT_TRUE(syncer->state().info.has_value());
    EXPECT_EQ(syncer->state().info->battery, 80);
    EXPECT_TRUE(card.clock().has_value());
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
    EXPECT_EQ(rec(u"REC0001"_qs).got, 5000);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Processing);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0001"_qs)), one);
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0001"_qs, true)));

    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(cloudServer.job(jobs[0])->bytes, one);
    EXPECT_EQ(cloudServer.job(jobs[1])->bytes, two);
    const auto uploads = cloudServer.http().requests("POST", FakeCloudServer::kRecordings);
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].rawQuery,
              "name=REC0001.&tz=" + QUrl::toPercentEncoding(deviceTimezone()) + "&asr=1");
    EXPECT_EQ(uploads[0].header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(uploads[0].header("Content-Type"), QByteArray("application/octet-stream"));
    const auto reg = cloudServer.http().requests("POST", FakeCloudServer::kRegister);
    ASSERT_EQ(reg.size(), 1);
    EXPECT_TRUE(reg[0].body.isEmpty());

    // The service finishes both; pass 2 collects and analyses.
    cloudServer.finish(jobs[0], resultFor(u"路上"_qs), "m4a-one");
    Json visit = resultFor(u"调研"_qs);
    cloudServer.finish(jobs[1], visit, "m4a-two");
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"REC0001"_qs).job.has_value());
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0001"_qs)));
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0002"_qs)));
    EXPECT_EQ(readFileBytes(store->audio(u"REC0001"_qs)), QByteArray("m4a-one"));
    EXPECT_EQ(readFileBytes(store->audio(u"REC0002"_qs)), QByteArray("m4a-two"));
    EXPECT_TRUE(cloudServer.job(jobs[0])->deleted);
    EXPECT_TRUE(cloudServer.job(jobs[1])->deleted);

    // The transcript: one Markdown line per transcript line.
    const QString transcript = readFileText(lib(u"逐字稿/REC0002.md"_qs));
    EXPECT_TRUE(transcript.contains(u"**[09:01:00]** 调研"_qs + QString(80, u'说') + u"  "_qs))
        << transcript.toStdString();

    // The result files: the service's keys kept, scenes with notes and files.
    const Json r1 = parseJson(readFileBytes(store->result(u"REC0001"_qs)));
    EXPECT_EQ(r1["lang"], "zh");
    ASSERT_EQ(r1["scenes"].size(), 2u);
    EXPECT_EQ(r1["scenes"][0]["category"], "个人感悟");
    EXPECT_EQ(r1["scenes"][0]["id"], "20250307-090000-REC0001-vrl");
    EXPECT_TRUE(fromStd(r1["scenes"][0]["body"].get<std::string>()).startsWith(u"## 要点\n"_qs));
    EXPECT_EQ(r1["scenes"][1]["category"], "杂音");
    EXPECT_EQ(r1["scenes"][1]["body"], "");
    EXPECT_FALSE(r1["scenes"][1].contains("file"));
    EXPECT_EQ(readFileBytes(store->result(u"REC0001"_qs)), dumpIndent1(r1));

    const Json r2 = parseJson(readFileBytes(store->result(u"REC0002"_qs)));
    ASSERT_EQ(r2["scenes"].size(), 1u);
    const Json &s2 = r2["scenes"][0];
    EXPECT_EQ(s2["subject"], "某工厂");
    // The to-do that repeats the reminder is gone.
    EXPECT_EQ(s2["actions"], Json::parse(R"([{"t":"","text":"整理照片","who":""}])"));

    // The notes, the ideas file, the subject file and the day file.
    const QString note1 = fromStd(r1["scenes"][0]["file"].get<std::string>());
    const QString note2 = fromStd(s2["file"].get<std::string>());
    EXPECT_TRUE(note1.startsWith(lib(u"个人感悟/"_qs))) << note1.toStdString();
    EXPECT_TRUE(note2.startsWith(lib(u"现场调研/"_qs))) << note2.toStdString();
    EXPECT_EQ(readFileText(note1), noteMd(Scene(r1["scenes"][0], u"REC0001"_qs)));
    EXPECT_EQ(readFileText(note2), noteMd(Scene(s2, u"REC0002"_qs)));
    const QString ideas = readFileText(lib(u"个人感悟/观点库.md"_qs));
    EXPECT_TRUE(ideas.contains(u"<!-- 20250307-090000-REC0001-vrl -->"_qs));
    const QString subject = readFileText(lib(u"现场调研/按对象/某工厂.md"_qs));
    EXPECT_TRUE(subject.contains(u"<!-- 20250307-090000-REC0002-vrl -->"_qs));
    const QString day = readFileText(lib(u"每日/2025-03-07.md"_qs));
    EXPECT_TRUE(day.startsWith(u"# 2025-03-07\n\n"_qs));
    EXPECT_TRUE(day.contains(u"[个人感悟] 想通了"_qs)) << day.toStdString();
    EXPECT_TRUE(day.contains(u"[现场调研] 看工厂"_qs));
    EXPECT_TRUE(day.contains(u"  - [ ] 周五前把报价发给王总（周五）\n"_qs));

    // On the wire: two cutting requests and two notes through the relay, at 0.2.
    const auto llm = cloudServer.http().requests("POST", FakeCloudServer::kLlm);
    ASSERT_EQ(llm.size(), 4);
    for (const auto &req : llm) {
        EXPECT_EQ(req.json()["temperature"], 0.2);
        EXPECT_EQ(req.header("Authorization"), QByteArray("Bearer token-1"));
    }
    EXPECT_EQ(fromStd(llm[0].json()["messages"][0]["content"].get<std::string>()), cutPrompt({}));
    // The card keeps its files: deleteAfter is off.
    EXPECT_TRUE(card.deleted().isEmpty());
}

TEST_F(SyncEnd, DisconnectMidDownloadResumesFromThePartFile) {
    SimulatedCard card(&central);
    const QByteArray data = noise(20000, 7);
    card.addFile(u"REC0009.opus"_qs, data);
    card.faults().disconnectAfterBytes = 6000;
    pass();
    EXPECT_EQ(message(), u"连接断了"_qs);
    EXPECT_EQ(rec(u"REC0009"_qs).stage, Stage::Pulling);
    const qint64 held = QFileInfo(store->raw(u"REC0009"_qs, true)).size();
    EXPECT_GE(held, 6000);
    EXPECT_LT(held, 20000);
    EXPECT_TRUE(cloudServer.jobIds().isEmpty());

    card.faults().disconnectAfterBytes = -1;
    pass();
    EXPECT_EQ(card.lastRequestOffset(), quint32(held));
    EXPECT_EQ(rec(u"REC0009"_qs).stage, Stage::Processing);
    ASSERT_EQ(cloudServer.jobIds().size(), 1);
    EXPECT_EQ(cloudServer.job(cloudServer.jobIds()[0])->bytes, data);
}

TEST_F(SyncEnd, ShortTransferStaysPullingInsteadOfUploadingTruncated) {
    SimulatedCard card(&central);
    const QByteArray data = noise(4000, 3);
    card.addFile(u"REC0010.opus"_qs, data);
    // After listing 4000 bytes the card sends only 1000 and reports success.
    bool shrunk = false;
    QObject::connect(&card, &SimulatedCard::requestReceived, &card, [&](const QByteArray &p) {
        if (!shrunk && p.size() >= 2 && p[0] == 2 && p[1] == 2) {
            shrunk = true;
            card.removeFile(u"REC0010.opus"_qs);
            card.addFile(u"REC0010.opus"_qs, data.left(1000));
        }
    });
    pass();
    EXPECT_EQ(message(), u"REC0010.opus 没收全（已收 1000/4000 字节），下次接着收"_qs);
    EXPECT_EQ(rec(u"REC0010"_qs).stage, Stage::Pulling);
    EXPECT_TRUE(cloudServer.jobIds().isEmpty());
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0010"_qs)));

    // The card holds the whole file again: the next pass resumes and uploads it whole.
    card.removeFile(u"REC0010.opus"_qs);
    card.addFile(u"REC0010.opus"_qs, data);
    pass();
    EXPECT_EQ(card.lastRequestOffset(), 1000u);
    ASSERT_EQ(cloudServer.jobIds().size(), 1);
    EXPECT_EQ(cloudServer.job(cloudServer.jobIds()[0])->bytes, data);
}

TEST_F(SyncEnd, UnsafeCardNameIsSkippedAndNeverBecomesAPath) {
    SimulatedCard card(&central);
    card.addFile(u"../evil.opus"_qs, "x");
    card.addFile(u"REC0011.opus"_qs, "abc");
    pass();
    EXPECT_EQ(message(), u"卡上的文件名不安全，已跳过：../evil.opus"_qs);
    EXPECT_EQ(store->recs().find(u"../evil"_qs), nullptr);
    EXPECT_EQ(rec(u"REC0011"_qs).stage, Stage::Processing);
    EXPECT_FALSE(QFile::exists(home.file(u".local/share/vorela/evil.opus"_qs)));
}

TEST_F(SyncEnd, RejectedTokenWhilePollingRegistersAgainAndUploadsAgain) {
    SimulatedCard card(&central);
    card.addFile(u"REC0020.opus"_qs, "abc");
    pass();
    ASSERT_EQ(rec(u"REC0020"_qs).stage, Stage::Processing);
    cloudServer.revokeTokens();
    pass(false);
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(store->settings().token(), u"token-2"_qs);
    EXPECT_EQ(rec(u"REC0020"_qs).stage, Stage::Pulled);
    EXPECT_FALSE(rec(u"REC0020"_qs).job.has_value());
    pass(false);
    EXPECT_EQ(rec(u"REC0020"_qs).stage, Stage::Processing);
    EXPECT_EQ(cloudServer.jobIds().size(), 2);
}

TEST_F(SyncEnd, FailedJobKeepsItsJobAndIsNotUploadedAgain) {
    SimulatedCard card(&central);
    card.addFile(u"REC0030.opus"_qs, "abc");
    pass();
    cloudServer.fail(cloudServer.jobIds()[0], u"音频太短"_qs);
    pass(false);
    EXPECT_EQ(rec(u"REC0030"_qs).stage, Stage::Error);
    EXPECT_EQ(rec(u"REC0030"_qs).error, u"音频太短"_qs);
    EXPECT_EQ(rec(u"REC0030"_qs).job, cloudServer.jobIds()[0]);
    pass(false);
    EXPECT_EQ(cloudServer.jobIds().size(), 1);
}

TEST_F(SyncEnd, ModelFailureIsRetriedOnlyAfterThreeMinutes) {
    SimulatedCard card(&central);
    card.addFile(u"REC0040.opus"_qs, "abc");
    pass();
    cloudServer.finish(cloudServer.jobIds()[0], resultFor(u"路上"_qs));
    modelDown = true;
    pass(false);
    const Rec &r = rec(u"REC0040"_qs);
    EXPECT_EQ(r.stage, Stage::Transcribed);
    EXPECT_EQ(r.tried, clockMs);
    EXPECT_EQ(r.error, u"整理没成功，稍后自动再试：模型没给 JSON：今天不想干活"_qs);

    modelDown = false;
    const int calls = cloudServer.relayChat().calls();
    clockMs += 2 * 60 * 1000;
    pass(false);
    EXPECT_EQ(cloudServer.relayChat().calls(), calls);
    EXPECT_EQ(rec(u"REC0040"_qs).stage, Stage::Transcribed);

    clockMs += 2 * 60 * 1000;
    pass(false);
    EXPECT_EQ(rec(u"REC0040"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"REC0040"_qs).error.has_value());
}

TEST_F(SyncEnd, ReanalyzeTakesARecentlyFailedRecordAtOnce) {
    SimulatedCard card(&central);
    card.addFile(u"REC0041.opus"_qs, "abc");
    pass();
    cloudServer.finish(cloudServer.jobIds()[0], resultFor(u"路上"_qs));
    modelDown = true;
    pass(false);
    ASSERT_EQ(rec(u"REC0041"_qs).stage, Stage::Transcribed);
    modelDown = false;
    clockMs += 60 * 1000;
    run(syncer->reanalyze(u"REC0041"_qs));
    EXPECT_EQ(rec(u"REC0041"_qs).stage, Stage::Done);
}

TEST_F(SyncEnd, InboxImportsGoodFilesAndKeepsBrokenOnes) {
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"a.json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    writeFileAtomic(inbox + u"a.m4a"_qs, "audio-a");
    writeFileAtomic(inbox + u"broken.json"_qs, "{not json");
    writeFileAtomic(inbox + u"empty.json"_qs, R"({"lines": []})");
    writeFileAtomic(inbox + u"lonely.m4a"_qs, "x");
    // Stems that would name files outside their folders ("..", empty).
    writeFileAtomic(inbox + u"...json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    writeFileAtomic(inbox + u".json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    pass(false);
    EXPECT_TRUE(QFile::exists(inbox + u"...json"_qs));
    EXPECT_TRUE(QFile::exists(inbox + u".json"_qs));
    EXPECT_EQ(store->recs().size(), 1);
    EXPECT_EQ(rec(u"a"_qs).stage, Stage::Done);
    EXPECT_TRUE(rec(u"a"_qs).deletedOnCard);
    EXPECT_EQ(readFileBytes(store->audio(u"a"_qs)), QByteArray("audio-a"));
    EXPECT_TRUE(QFile::exists(lib(u"逐字稿/a.md"_qs)));
    EXPECT_EQ(store->recs().find(u"empty"_qs), nullptr);
    EXPECT_EQ(QDir(inbox).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"...json"_qs, u".json"_qs, u"broken.json"_qs, u"lonely.m4a"_qs}));
    EXPECT_TRUE(message().startsWith(u"收外面放进来的录音没成功（broken）："_qs))
        << message().toStdString();
    // Shown again at the next pass while the file stays.
    syncer->bind({u"x"_qs, u"x"_qs, std::nullopt}); // clears the message (and starts a pass)
    spinUntil([this] { return !syncer->busy(); });
    EXPECT_TRUE(message().startsWith(u"收外面放进来的录音没成功（broken）："_qs));
}

TEST_F(SyncEnd, InboxLeavesASyncEnginesCopiesAlone) {
    // A conflict copy of a pair dropped in the inbox is no recording of its own: it is neither
    // imported nor taken away (it may hold the only copy), and says nothing.
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"a.json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    writeFileAtomic(inbox + u"a.m4a"_qs, "audio-a");
    const QStringList copies = {u"a.sync-conflict-20261229-101010-ABCDEFG.json"_qs,
                                u"a.sync-conflict-20261229-101010-ABCDEFG.m4a"_qs,
                                u"a (conflicted copy 2026-12-29 101010).json"_qs,
                                u"a (conflicted copy 2026-12-29 101010).m4a"_qs,
                                u".syncthing.a.json.tmp"_qs};
    for (const QString &copy : copies)
        writeFileAtomic(inbox + copy, copy.endsWith(u".m4a"_qs)
                                          ? QByteArray("audio-b")
                                          : dumpCompact(resultFor(u"别处"_qs)));
    pass(false);
    EXPECT_EQ(store->recs().size(), 1);
    EXPECT_EQ(rec(u"a"_qs).stage, Stage::Done);
    QStringList left = copies;
    left.sort();
    EXPECT_EQ(QDir(inbox).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
    EXPECT_EQ(message(), u"(none)"_qs);
}

TEST_F(SyncEnd, TwoCardsAndNoneBoundFillNearbyAndPullNothing) {
    SimulatedCard a(&central, u"AA:AA:AA:AA:00:01"_qs, u"录音卡"_qs, -70);
    SimulatedCard b(&central, u"BB:BB:BB:BB:00:02"_qs, u"录音卡"_qs, -40);
    a.addFile(u"REC0050.opus"_qs, "abc");
    pass();
    ASSERT_EQ(syncer->state().nearby.size(), 2);
    EXPECT_EQ(syncer->state().nearby[0].device, u"BB:BB:BB:BB:00:02"_qs); // strongest first
    EXPECT_FALSE(store->settings().entry("device").has_value());
    EXPECT_TRUE(store->recs().isEmpty());
    EXPECT_TRUE(a.requests().isEmpty());

    syncer->bind(syncer->state().nearby[1]);
    EXPECT_TRUE(syncer->state().nearby.isEmpty());
    spinUntil([this] { return !syncer->busy(); });
    EXPECT_EQ(rec(u"REC0050"_qs).stage, Stage::Processing);
}

TEST_F(SyncEnd, DeleteAfterRemovesADoneRecordingInTheFirstPassThatFindsIt) {
    SimulatedCard card(&central);
    card.addFile(u"REC0060.opus"_qs, "abc");
    store->settings().setDeleteAfter(true);
    pass();
    cloudServer.finish(cloudServer.jobIds()[0], resultFor(u"路上"_qs));
    pass(); // collected and analysed after this pass's card step
    EXPECT_EQ(rec(u"REC0060"_qs).stage, Stage::Done);
    EXPECT_TRUE(card.deleted().isEmpty());
    pass();
    EXPECT_EQ(card.deleted(), QStringList{u"REC0060.opus"_qs});
    EXPECT_TRUE(rec(u"REC0060"_qs).deletedOnCard);
}

TEST_F(SyncEnd, StartupWiringBuildsTheEngineAndRunsTheFirstPass) {
    SimulatedCard card(&central);
    card.addFile(u"REC0070.opus"_qs, "abc");
    syncer.reset();
    const QString dir = home.file(u"wired"_qs);
    makeDirs(dir);
    writeFileAtomic(dir + u"/state.json"_qs,
                    dumpCompact(Json{{"settings", {{"cloud", toStd(cloudServer.url())}}},
                                     {"recs", Json::array()}}));
    StartupOptions options;
    options.services.ble = &central;
    options.services.credentials = &credentials;
    options.dataDir = dir;
    options.limits = syncLimits();
    options.link = linkLimits;
    Store *shown = nullptr;
    bool startedBeforeShown = false;
    options.showRoot = [&](Store *s, Syncer *engine, SearchService *, EmbeddingService *) {
        shown = s;
        startedBeforeShown = engine->busy();
    };
    auto core = run(startApp(options));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(shown, core->store.get());
    EXPECT_FALSE(startedBeforeShown);
    EXPECT_EQ(core->syncer->cloud(), core->cloud.get());
    EXPECT_EQ(core->syncer->llm()->cloud(), core->cloud.get());
    EXPECT_EQ(core->cloud->base(), cloudServer.url());
    ASSERT_TRUE(spinUntil([&] { return !core->syncer->busy(); }));
    // The first find named the card; the first pass registered, pulled and uploaded.
    EXPECT_EQ(core->store->settings().deviceName(), u"录音卡 · 9C3F"_qs);
    EXPECT_EQ(core->store->settings().token(), u"token-1"_qs);
    EXPECT_EQ(core->store->recs().find(u"REC0070"_qs)->stage, Stage::Processing);
    core.reset();
}

TEST_F(SyncEnd, StartupCheckSendsCloudScenesWithoutNotesBackOnce) {
    auto put = [this](const QString &stem, Stage stage, const Json &result) {
        Rec r;
        r.stem = stem;
        r.stage = stage;
        store->putRecord(r);
        if (!result.is_null())
            writeFileAtomic(store->result(stem), dumpIndent1(result));
    };
    Json cloudScenes = resultFor(u"云端"_qs);
    cloudScenes["scenes"] = Json::array({{{"id", "x"}, {"category", "开会"}}});
    Json noLines = cloudScenes;
    noLines["lines"] = Json::array();
    Json withBody = cloudScenes;
    withBody["scenes"][0]["body"] = "";
    makeDirs(store->library()->path() + u"/.pemmo"_qs);
    put(u"cloud"_qs, Stage::Done, cloudScenes);
    put(u"nolines"_qs, Stage::Done, noLines);
    put(u"noted"_qs, Stage::Done, withBody);
    put(u"gone"_qs, Stage::Done, Json());
    put(u"lost"_qs, Stage::Transcribed, Json()); // its result file was deleted
    run(store->reload());                        // the check starts from the scenes loaded at start

    syncer->startupCheck();
    EXPECT_EQ(rec(u"cloud"_qs).stage, Stage::Transcribed);
    EXPECT_EQ(rec(u"nolines"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"noted"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"gone"_qs).stage, Stage::Done);

    pass(false);
    EXPECT_EQ(rec(u"lost"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"lost"_qs).error.has_value());
    EXPECT_EQ(rec(u"cloud"_qs).stage, Stage::Done);
    syncer->startupCheck(); // its scenes now carry notes
    EXPECT_EQ(rec(u"cloud"_qs).stage, Stage::Done);
}

TEST_F(SyncEnd, PulledRecordWithoutRawFileIsSkippedAndScanWaitsForThePass) {
    Rec r;
    r.stem = u"vanished"_qs;
    r.stage = Stage::Pulled;
    store->putRecord(r);
    pass(false);
    EXPECT_EQ(rec(u"vanished"_qs).stage, Stage::Pulled);
    EXPECT_TRUE(cloudServer.jobIds().isEmpty());

    SimulatedCard card(&central);
    auto pending = syncer->run(true); // binds the lone card and pulls
    EXPECT_TRUE(syncer->busy());
    const QList<CardChoice> found = run(syncer->scanNearby());
    EXPECT_FALSE(syncer->busy());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].device, card.deviceId());
    EXPECT_TRUE(store->settings().entry("device").has_value()); // the pass finished before the scan
    run(std::move(pending));
}

TEST_F(SyncEnd, OwnModelWithAnUnansweringKeyringWaitsAndNeverFallsBackToTheRelay) {
    FakeLlmServer provider;
    useOwnModel(provider);
    pass(false); // registers the device
    ASSERT_EQ(cloudServer.registrations(), 1);

    // The next start meets a keyring that does not answer in time.
    FakeKeyring keyring(Keyring::Stalls);
    keyring.setTimeLimit(20ms);
    run(store->save());
    keyring.entries = credentials.values;
    secrets = &keyring;
    restart();
    EXPECT_EQ(store->secretNotices(), QStringList{KeychainCredentialStore::slowNotice()});
    dropTranscript(u"walk"_qs);
    pass(false);
    // The analysis waits and says why; nothing went to the relay, and the device kept its
    // token (a new one would lose every job of the old one).
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Transcribed);
    EXPECT_EQ(
        rec(u"walk"_qs).error,
        u"整理没成功，稍后自动再试：系统钥匙串没回话，你的模型 API key 还没读到：稍后自动再读，"
        u"也可以在设置里重新填"_qs);
    EXPECT_TRUE(message().startsWith(u"系统钥匙串没回话，设备凭证还没读到"_qs))
        << message().toStdString();
    EXPECT_EQ(cloudServer.relayChat().calls(), 0);
    EXPECT_EQ(cloudServer.registrations(), 1);
    EXPECT_EQ(provider.chat().calls(), 0);

    // The keyring answers again: the next pass reads both secrets and analyses with the
    // user's model, under the old token.
    keyring.gate.open();
    ASSERT_TRUE(spinUntil([&] { return keyring.finishedLate == keyring.jobs; }));
    keyring.mode = Keyring::Works;
    clockMs += 3 * 60 * 1000 + 1;
    pass(false);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_GT(provider.chat().calls(), 0);
    for (const HttpRequest &r : provider.http().requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer sk-own"));
    EXPECT_EQ(cloudServer.relayChat().calls(), 0);
    EXPECT_EQ(cloudServer.registrations(), 1);
    EXPECT_EQ(store->settings().token(), u"token-1"_qs);
}

TEST_F(SyncEnd, OwnModelWithoutAKeyAsksForItAndNeverUsesTheRelay) {
    // As after a restart on a system without a keyring: the choice is kept, the key is gone.
    FakeLlmServer provider;
    useOwnModel(provider, false);
    dropTranscript(u"walk"_qs);
    pass(false);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Transcribed);
    EXPECT_EQ(rec(u"walk"_qs).error, u"整理没成功，稍后自动再试："_qs + Llm::missingKeyText());
    EXPECT_EQ(cloudServer.relayChat().calls(), 0);
    EXPECT_EQ(provider.chat().calls(), 0);

    // The key typed in again in the settings: the next try goes to the user's model.
    store->settings().setLlmKey(u"sk-own"_qs);
    clockMs += 3 * 60 * 1000 + 1;
    pass(false);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    EXPECT_GT(provider.chat().calls(), 0);
    EXPECT_EQ(cloudServer.relayChat().calls(), 0);
}

TEST_F(SyncEnd, WithoutAKeyringTheSecretFileKeepsTokenAndKeyAcrossRestarts) {
    // No keyring: secrets live in memory, which every start begins without.
    auto memory = std::make_unique<MemoryCredentialStore>();
    secrets = memory.get();
    restart();
    FakeLlmServer provider;
    useOwnModel(provider);
    pass(false);
    ASSERT_EQ(cloudServer.registrations(), 1);
    run(store->keepSecretsInFile(true));

    auto fresh = std::make_unique<MemoryCredentialStore>();
    secrets = fresh.get();
    restart();
    memory = std::move(fresh);
    EXPECT_EQ(store->settings().token(), u"token-1"_qs);
    EXPECT_EQ(store->settings().llmKey(), "sk-own");
    EXPECT_EQ(store->credentials()->keeping(), CredentialStore::Keeping::File);
    dropTranscript(u"walk"_qs);
    pass(false);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    EXPECT_EQ(cloudServer.registrations(), 1);
    EXPECT_EQ(cloudServer.relayChat().calls(), 0);
    EXPECT_GT(provider.chat().calls(), 0);

    // Only the user can read the file, and no secret is in the state file or the library.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store->secretFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray state = readFileBytes(store->stateFile());
    EXPECT_TRUE(state.contains("\"secretsInFile\":true"));
    for (const char *secret : {"token-1", "sk-own"}) {
        EXPECT_FALSE(state.contains(secret));
        EXPECT_TRUE(readFileBytes(store->secretFile()).contains(secret));
    }
    EXPECT_FALSE(store->secretFile().startsWith(store->library()->path()));
}

TEST_F(SyncEnd, AnIdlePassWritesNothingAndWakesNoScreen) {
    dropTranscript(u"REC0001"_qs);
    pass(false); // registers, takes the transcript in and analyses it
    ASSERT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    pass(false);
    const QString state = store->stateFile();
    const auto inode = [&state] {
        struct stat st {};
        return ::stat(QFile::encodeName(state).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    ASSERT_NE(before, ino_t(0));
    // Held open, the file keeps its inode number: a rewrite can never be given it back.
    QFile held(state);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    QSignalSpy storeChanged(store.get(), &Store::changed);
    QSignalSpy engineChanged(syncer.get(), &Syncer::changed);
    for (int i = 0; i < 3; ++i)
        pass(false);
    EXPECT_EQ(storeChanged.count(), 0);
    EXPECT_EQ(engineChanged.count(), 0);
    EXPECT_EQ(inode(), before); // every whole-file write renames a new file into place

    // Something to show again: the pass that brings it tells the screens and writes.
    dropTranscript(u"REC0002"_qs);
    pass(false);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Done);
    EXPECT_GT(storeChanged.count(), 0);
    EXPECT_NE(inode(), before);
}
