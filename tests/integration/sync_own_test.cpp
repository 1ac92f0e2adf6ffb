// The sync engine with the user's own transcription service: the real Syncer, the simulated
// card, a fake OpenAI-compatible transcription server and the user's own model, all on
// loopback. The maker's cloud is there too, to show that nothing goes to it.
#include "core/audio/ogg_opus.h"
#include "core/sync/asr.h"
#include "support/audio/opus_files.h"
#include "support/servers/fake_asr_server.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

using Shape = FakeAsrServer::Shape;

const QString kSaid = QString(80, u'说');

// Three segments a minute apart, the second with a speaker: lines at 09:00, 09:01, 09:02 for
// a recording tagged 09:00:00.
QList<FakeSegment> threeSegments() {
    return {{0.4, 3.0, u"  路上"_qs + kSaid + u" "_qs, {}},
            {60.0, 63.0, u"开会"_qs + kSaid, u"SPEAKER_01"_qs},
            {120.9, 122.0, u"最后"_qs + kSaid, {}},
            {125.0, 126.0, u"   "_qs, {}}};
}

class SyncOwnAsr : public SyncEnd {
public:
    void SetUp() override {
        SyncEnd::SetUp();
        asr.setKey(u"sk-asr"_qs);
        asr.setSegments(threeSegments());
        useOwnModel(provider);
        store->settings().setAsr(true, asr.base() + u"//"_qs, u"whisper-1"_qs, u"zh"_qs);
        store->settings().setAsrKey(u"sk-asr"_qs);
    }
    void useLimits(AsrLimits limits) {
        SyncLimits l = syncLimits();
        l.asr = limits;
        newSyncer(l);
    }
    // Nothing at all went to the maker's cloud (no register, upload, poll, audio, delete or
    // relay).
    void expectCloudUntouched() {
        EXPECT_TRUE(cloudServer.http().requests().isEmpty())
            << cloudServer.http().requests().size() << " requests, the first to "
            << cloudServer.http().requests().front().path.toStdString();
    }
    Json result(const QString &stem) { return parseJson(readFileBytes(store->result(stem))); }

    FakeAsrServer asr;
    FakeLlmServer provider;
    const QByteArray recording =
        fakeOpusStream(50, 10, 40, {u"DATE=2026-03-01T09:00:00"_qs}); // 10 s
};

Json line(const char *clock, const QString &text, const char *speaker = nullptr) {
    Json l = Json::array({clock, jstr(text)});
    if (speaker)
        l.push_back(speaker);
    return l;
}

} // namespace

TEST_F(SyncOwnAsr, RecordingGoesFromCardToNotesWithoutTheCloud) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);

    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"REC0001"_qs).error.has_value()) << rec(u"REC0001"_qs).error->toStdString();

    // The wire: one form, its fields exactly.
    const QList<AsrUpload> uploads = asr.uploads();
    ASSERT_EQ(uploads.size(), 1);
    const AsrUpload &u = uploads[0];
    EXPECT_EQ(u.request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(u.request.header("Authorization"), QByteArray("Bearer sk-asr"));
    ASSERT_TRUE(u.wellFormed);
    EXPECT_EQ(u.names(), (QList<QByteArray>{"file", "model", "language", "response_format",
                                            "timestamp_granularities[]"}));
    EXPECT_EQ(u.field("file")->fileName, QByteArray("REC0001.ogg"));
    EXPECT_EQ(u.field("file")->contentType, QByteArray("audio/ogg"));
    EXPECT_EQ(u.field("file")->value, recording);
    EXPECT_EQ(u.field("model")->value, "whisper-1");
    EXPECT_EQ(u.field("language")->value, "zh");
    EXPECT_EQ(u.field("response_format")->value, "verbose_json");
    EXPECT_EQ(u.field("timestamp_granularities[]")->value, "segment");

    // The result: the lines of the segments with text, the start from the file's date, the
    // service named.
    const Json r = result(u"REC0001"_qs);
    EXPECT_EQ(r["start"], "2026-03-01T09:00:00");
    EXPECT_EQ(r["lines"], Json::array({line("09:00:00", u"路上"_qs + kSaid),
                                       line("09:01:00", u"开会"_qs + kSaid, "SPEAKER_01"),
                                       line("09:02:00", u"最后"_qs + kSaid)}));
    EXPECT_EQ(r["asr"],
              (Json{{"base", toStd(asr.base())}, {"model", "whisper-1"}, {"startFrom", "file"}}));
    ASSERT_EQ(r["scenes"].size(), 2u);

    // The card's original is the playable audio, the note names it, and the raw file is gone.
    EXPECT_EQ(readFileBytes(lib(u"录音/REC0001.opus"_qs)), recording);
    EXPECT_FALSE(QFile::exists(store->audio(u"REC0001"_qs)));
    EXPECT_EQ(store->playableAudio(u"REC0001"_qs), lib(u"录音/REC0001.opus"_qs));
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0001"_qs)));
    const QString note = readFileText(fromStd(r["scenes"][0]["file"].get<std::string>()));
    EXPECT_TRUE(note.contains(u"- **录音**：录音/REC0001.opus，从 0:00 开始\n"_qs))
        << note.toStdString();
    EXPECT_TRUE(readFileText(lib(u"逐字稿/REC0001.md"_qs)).contains(u"**[09:01:00]** 开会"_qs));

    expectCloudUntouched();
    // A second pass asks nothing again.
    pass();
    EXPECT_EQ(asr.uploads().size(), 1);
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, FailuresWaitOnTheRecordAndLoseNothing) {
    struct Case {
        const char *name;
        FakeReply reply;
        QString error; // the record's error starts with it
        bool retriedNextPass;
    };
    const QList<Case> cases = {
        {"refused key", FakeAsrServer::error(Shape::OpenAi, 401), Asr::keyRefusedText(), false},
        {"forbidden", FakeAsrServer::error(Shape::Speaches, 403), Asr::keyRefusedText(), false},
        {"server error", FakeAsrServer::error(Shape::Speaches, 500, u"CUDA out of memory"_qs),
         u"转写没成功，稍后自动再试：转写服务出错（500）：CUDA out of memory"_qs, true},
        {"not verbose_json", FakeReply::text("hello there", 200, "text/plain"),
         u"转写服务的回复不是带分段时间的 verbose_json，稍后自动再试"_qs, true},
    };
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString stem = u"REC10%1"_qs.arg(i);
        card.addFile(stem + u".opus"_qs, recording);
        // A new key clears what an earlier case's refusal holds up.
        store->settings().setAsrKey(u"sk-asr"_qs + QString::number(i));
        asr.setKey(u"sk-asr"_qs + QString::number(i));
        asr.http().script("POST", FakeAsrServer::kPath, c.reply);
        asr.http().script("POST", FakeAsrServer::kPath, c.reply);
        const qsizetype before = asr.uploads().size();

        pass();
        EXPECT_EQ(asr.uploads().size(), before + 1);
        EXPECT_EQ(rec(stem).stage, Stage::Pulled);
        ASSERT_TRUE(rec(stem).error.has_value());
        EXPECT_TRUE(rec(stem).error->startsWith(c.error)) << rec(stem).error->toStdString();
        EXPECT_EQ(readFileBytes(store->raw(stem)), recording);
        EXPECT_FALSE(QFile::exists(lib(u"录音/"_qs + stem + u".opus"_qs)));
        EXPECT_FALSE(QFile::exists(store->result(stem)));

        pass(false);
        EXPECT_EQ(asr.uploads().size(), before + (c.retriedNextPass ? 2 : 1));
        EXPECT_EQ(rec(stem).stage, Stage::Pulled);
        EXPECT_TRUE(QFile::exists(store->raw(stem)));
        if (!c.retriedNextPass) {
            // Tried again once the key changes, and then it goes through.
            store->settings().setAsrKey(u"sk-new"_qs);
            asr.setKey(u"sk-new"_qs);
            asr.http().clearScripts();
            pass(false);
            EXPECT_EQ(rec(stem).stage, Stage::Done);
            EXPECT_FALSE(QFile::exists(store->raw(stem)));
        }
        asr.http().clearScripts();
        pass(false);
        EXPECT_EQ(rec(stem).stage, Stage::Done);
    }
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, RefusedConnectionIsTriedAgain) {
    store->settings().setAsr(true, u"http://127.0.0.1:%1/v1"_qs.arg(FakeHttpServer::closedPort()),
                             u"whisper-1"_qs, u"zh"_qs);
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    pass();
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Pulled);
    EXPECT_TRUE(rec(u"REC0001"_qs).error->startsWith(Asr::retryPrefix()))
        << rec(u"REC0001"_qs).error->toStdString();
    EXPECT_EQ(readFileBytes(store->raw(u"REC0001"_qs)), recording);
    store->settings().setAsr(true, asr.base(), u"whisper-1"_qs, u"zh"_qs);
    pass(false);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, SlowServiceTimesOutAndIsTriedAgain) {
    AsrLimits limits;
    limits.base = 300ms;
    limits.perMinute = 0ms;
    limits.bytesPerSecond = 1 << 30;
    useLimits(limits);
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    asr.http().script("POST", FakeAsrServer::kPath,
                      FakeReply::json(FakeAsrServer::verboseJson(Shape::OpenAi, {}, 10)).after(5s));

    pass();
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Pulled);
    EXPECT_TRUE(rec(u"REC0001"_qs).error->startsWith(Asr::retryPrefix()))
        << rec(u"REC0001"_qs).error->toStdString();
    EXPECT_TRUE(QFile::exists(store->raw(u"REC0001"_qs)));
    pass(false);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, LargeRecordingIsSentInPiecesWithTheirOffsets) {
    AsrLimits limits;
    limits.pieceBytes = 30'000;
    useLimits(limits);
    const QByteArray big = fakeOpusStream(400, 10, 40, {u"DATE=2026-03-01T09:00:00"_qs}); // 80 s
    const QList<OpusCut> cuts = planOpusPieces(big, readOpus(big), limits.pieceBytes);
    ASSERT_GE(cuts.size(), 4);
    asr.setAnswerer([](const AsrUpload &, int index) {
        return QList<FakeSegment>{{1.5, 2.0, u"第%1段"_qs.arg(index + 1), {}}};
    });
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, big);

    pass();
    const QList<AsrUpload> uploads = asr.uploads();
    ASSERT_EQ(uploads.size(), cuts.size());
    Json expected = Json::array();
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    for (int i = 0; i < cuts.size(); ++i) {
        const QByteArray piece = uploads[i].field("file")->value;
        EXPECT_LE(piece.size(), limits.pieceBytes);
        EXPECT_EQ(piece, opusPiece(big, readOpus(big), cuts[i]));
        const qint64 at = qint64(std::floor(cuts[i].offset + 1.5));
        expected.push_back(line(toStd(start.addSecs(at).toString(u"HH:mm:ss"_qs)).c_str(),
                                u"第%1段"_qs.arg(i + 1)));
    }
    EXPECT_EQ(result(u"REC0001"_qs)["lines"], expected);
    EXPECT_EQ(readFileBytes(lib(u"录音/REC0001.opus"_qs)), big);
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0001"_qs)));
}

TEST_F(SyncOwnAsr, StartFallsBackToTheCardTagThenTheDownload) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    const QByteArray untagged = fakeOpusStream(50);
    // The card's tag as Unix seconds: 2026-03-01 08:00:00 local.
    const QDateTime tagged(QDate(2026, 3, 1), QTime(8, 0));
    card.addFile(u"REC0001.opus"_qs, untagged, quint32(tagged.toSecsSinceEpoch()));
    card.addFile(u"REC0002.opus"_qs, untagged);

    pass();
    const Json one = result(u"REC0001"_qs), two = result(u"REC0002"_qs);
    EXPECT_EQ(one["start"], "2026-03-01T08:00:00");
    EXPECT_EQ(one["asr"]["startFrom"], "card");
    EXPECT_EQ(rec(u"REC0001"_qs).tag, tagged.toSecsSinceEpoch());
    // No date and no tag: the end of the download less the recording's length.
    EXPECT_EQ(two["asr"]["startFrom"], "download");
    const QDateTime at =
        QDateTime::fromString(fromStd(two["start"].get<std::string>()), Qt::ISODate);
    const qint64 ago = at.secsTo(QDateTime::currentDateTime());
    EXPECT_GE(ago, 9);
    EXPECT_LE(ago, 60);
}

TEST_F(SyncOwnAsr, JobAlreadyAtTheCloudFinishesThereWhenOwnIsSwitchedOn) {
    store->settings().setAsr(false, asr.base(), u"whisper-1"_qs, u"zh"_qs);
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    pass();
    ASSERT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 1);

    store->settings().setAsr(true, asr.base(), u"whisper-1"_qs, u"zh"_qs);
    card.addFile(u"REC0002.opus"_qs, recording);
    cloudServer.finish(jobs[0], resultFor(u"路上"_qs), "m4a-one");
    pass();
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_EQ(readFileBytes(store->audio(u"REC0001"_qs)), QByteArray("m4a-one"));
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Done);
    ASSERT_EQ(asr.uploads().size(), 1);
    EXPECT_EQ(asr.uploads()[0].field("file")->fileName, QByteArray("REC0002.ogg"));
    EXPECT_EQ(cloudServer.http().requests("POST", FakeCloudServer::kRecordings).size(), 1);
}

TEST_F(SyncOwnAsr, RecordProcessingWhenTheAppEndedIsSentAgain) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    // The app ends while the request runs: the record is saved "processing" without a job.
    asr.http().script("POST", FakeAsrServer::kPath, FakeAsrServer::error(Shape::WhisperCpp, 503));
    pass();
    Rec *r = store->record(u"REC0001"_qs);
    r->stage = Stage::Processing;
    r->error.reset();
    restart();
    pass(false);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0001"_qs)));
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, RetranscribeSendsTheLibrarysOriginalAgainAndCutsAgain) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    pass();
    ASSERT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    ASSERT_TRUE(syncer->canRetranscribe(u"REC0001"_qs));
    EXPECT_FALSE(syncer->canRetranscribe(u"REC0009"_qs));
    const qsizetype cuts = provider.http().requests().size();

    asr.setSegments({{0.0, 2.0, u"重新"_qs + kSaid, {}}, {130.0, 131.0, u"再来"_qs + kSaid, {}}});
    run(syncer->retranscribe(u"REC0001"_qs));
    ASSERT_EQ(asr.uploads().size(), 2);
    EXPECT_EQ(asr.uploads()[1].field("file")->value, recording);
    const Json r = result(u"REC0001"_qs);
    EXPECT_EQ(r["start"], "2026-03-01T09:00:00");
    EXPECT_EQ(r["lines"], Json::array({line("09:00:00", u"重新"_qs + kSaid),
                                       line("09:02:10", u"再来"_qs + kSaid)}));
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_GT(provider.http().requests().size(), cuts); // cut again
    EXPECT_TRUE(readFileText(lib(u"逐字稿/REC0001.md"_qs)).contains(u"重新"_qs));

    store->settings().setAsr(true, QString(), u"whisper-1"_qs, u"zh"_qs);
    EXPECT_FALSE(syncer->canRetranscribe(u"REC0001"_qs));
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, ARefusedKeyHoldsUpTheOthersUntilTheKeyChanges) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    card.addFile(u"REC0002.opus"_qs, recording);
    asr.setKey(u"sk-other"_qs);

    pass();
    EXPECT_EQ(asr.uploads().size(), 1); // the second is not offered the same key
    for (const char *stem : {"REC0001", "REC0002"}) {
        EXPECT_EQ(rec(QString::fromLatin1(stem)).stage, Stage::Pulled);
        EXPECT_EQ(rec(QString::fromLatin1(stem)).error, Asr::keyRefusedText());
        EXPECT_TRUE(QFile::exists(store->raw(QString::fromLatin1(stem))));
    }
    pass(false);
    EXPECT_EQ(asr.uploads().size(), 1);

    store->settings().setAsrKey(u"sk-other"_qs);
    pass(false);
    EXPECT_EQ(asr.uploads().size(), 3);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"REC0002"_qs).error.has_value());
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, AKeyThatCannotBeReadIsWaitedForNotLeftOut) {
    credentials.unreadable.insert(u"asr.key"_qs);
    restart();
    ASSERT_TRUE(store->secretUnread(Store::kAsrKeySecret));
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);

    pass();
    EXPECT_TRUE(asr.uploads().isEmpty()); // never sent without its key
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Pulled);
    ASSERT_TRUE(rec(u"REC0001"_qs).error.has_value());
    EXPECT_TRUE(rec(u"REC0001"_qs).error->contains(u"转写服务的 API key 还没读到"_qs))
        << rec(u"REC0001"_qs).error->toStdString();

    credentials.unreadable.clear();
    pass(false);
    ASSERT_EQ(asr.uploads().size(), 1);
    EXPECT_EQ(asr.uploads()[0].request.header("Authorization"), QByteArray("Bearer sk-asr"));
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    expectCloudUntouched();
}

TEST_F(SyncOwnAsr, RetranscribeCutShortByTheAppEndingIsTakenUpAgain) {
    SimulatedCard card(&central, u"C0:FF:EE:00:9C:3F"_qs, u"录音卡"_qs, -50);
    card.addFile(u"REC0001.opus"_qs, recording);
    pass();
    ASSERT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    // The app ends while the recording is at the service again: saved "processing", no job,
    // no raw file.
    store->record(u"REC0001"_qs)->stage = Stage::Processing;
    restart();
    asr.setSegments({{0.0, 2.0, u"又一遍"_qs + kSaid, {}}});
    pass(false);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_EQ(asr.uploads().size(), 2);
    EXPECT_EQ(result(u"REC0001"_qs)["lines"],
              Json::array({line("09:00:00", u"又一遍"_qs + kSaid)}));

    // Without the original in the library it is only put back.
    QFile::remove(lib(u"录音/REC0001.opus"_qs));
    store->record(u"REC0001"_qs)->stage = Stage::Processing;
    pass(false);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Done);
    EXPECT_EQ(asr.uploads().size(), 2);
}
