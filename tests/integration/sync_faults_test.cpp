// The sync engine when the world misbehaves: a card that answers oddly or reuses a name, a
// service that forgets jobs or never delivers audio, no cloud at all, an unreadable result,
// and the traces a killed run leaves on disk. Nothing is lost, and one record's trouble never
// holds up the others.
#include "sync_fixture.h"

#include "support/servers/fake_llm_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

FakeReply jsonReply(int status, const QByteArray &body) {
    FakeReply r;
    r.status = status;
    r.body = body;
    return r;
}

// A temporary of the library's temporaries folder, as a write of that machine names it.
QString tempOf(const QString &machine, qint64 pid) {
    return QStringLiteral(".pemmo/tmp/%1.%2.0c0ffee0").arg(machine).arg(pid) +
           QString::fromUtf16(kTempSuffix);
}

// The pid of a process that has ended.
qint64 endedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Every file under a folder, relative to it.
QStringList treeOf(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// --- the last copy of a recording's audio ----------------------------------------------------

TEST_F(SyncEnd, AudioTheServiceNeverDeliversIsReplacedByTheOriginalAndTheCardKeepsItUntilThen) {
    SimulatedCard card(&central);
    const QByteArray opus = noise(3000, 7);
    card.addFile(u"REC0100.opus"_qs, opus);
    store->settings().setDeleteAfter(true);
    pass();
    const QString job = cloudServer.jobIds().at(0);
    cloudServer.finish(job, resultFor(u"路上"_qs), QByteArray()); // audio answers 404

    // Two passes find the transcript but no audio: nothing is thrown away, the job waits.
    for (int i = 0; i < 2; ++i) {
        pass();
        EXPECT_EQ(rec(u"REC0100"_qs).stage, Stage::Processing);
        EXPECT_TRUE(rec(u"REC0100"_qs).error.value_or(QString()).contains(u"音频还没好"_qs));
        EXPECT_EQ(readFileBytes(store->raw(u"REC0100"_qs)), opus);
        EXPECT_FALSE(cloudServer.job(job)->deleted);
        EXPECT_TRUE(card.deleted().isEmpty());
    }
    // The third: the original goes into the library in its place, then the raw file and the
    // job go; the card's copy goes at the next pass that meets it.
    pass();
    EXPECT_EQ(rec(u"REC0100"_qs).stage, Stage::Done);
    const QString original = store->library()->audioOriginal(u"REC0100"_qs);
    EXPECT_EQ(readFileBytes(original), opus);
    EXPECT_EQ(store->playableAudio(u"REC0100"_qs), original);
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0100"_qs)));
    EXPECT_TRUE(cloudServer.job(job)->deleted);
    EXPECT_FALSE(rec(u"REC0100"_qs).job.has_value());
    pass();
    EXPECT_EQ(card.deleted(), QStringList{u"REC0100.opus"_qs});
}

TEST_F(SyncEnd, AudioThatArrivesLateIsTakenAndTheRawFileGoesOnlyThen) {
    SimulatedCard card(&central);
    card.addFile(u"REC0101.opus"_qs, noise(2000, 8));
    pass();
    const QString job = cloudServer.jobIds().at(0);
    cloudServer.finish(job, resultFor(u"路上"_qs), QByteArray());
    pass(false);
    EXPECT_TRUE(QFile::exists(store->raw(u"REC0101"_qs)));
    cloudServer.job(job)->audio = "m4a-late";
    pass(false);
    EXPECT_EQ(rec(u"REC0101"_qs).stage, Stage::Done);
    EXPECT_EQ(readFileBytes(store->audio(u"REC0101"_qs)), QByteArray("m4a-late"));
    EXPECT_FALSE(QFile::exists(store->library()->audioOriginal(u"REC0101"_qs)));
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0101"_qs)));
}

// --- the inbox's audio ------------------------------------------------------------------------

// One way an inbox pair meets the library, and what the library and the inbox hold after a
// pass: the audio of an inbox pair leaves the inbox only once the library holds it.
struct InboxCase {
    const char *name;
    std::function<void(SyncEnd *, const QString &inbox)> arrange;
    QStringList recs;                // every record after the pass
    QMap<QString, QByteArray> audio; // the library's audio by stem
    QStringList left;                // what stays in the inbox
    QString message;                 // how the status line begins; empty for no message
};

void PrintTo(const InboxCase &c, std::ostream *os) {
    *os << c.name;
}

class SyncInbox : public SyncEnd, public ::testing::WithParamInterface<InboxCase> {};

namespace {

const QByteArray kFirst = "audio of the first walk";
const QByteArray kSecond = "audio of the second walk";

Json withoutScenes(Json result) {
    result["scenes"] = Json::array();
    return result;
}

void drop(const QString &inbox, const QString &stem, const Json &transcript,
          const QByteArray &audio) {
    writeFileAtomic(inbox + stem + u".json"_qs, dumpCompact(transcript));
    writeFileAtomic(inbox + stem + u".m4a"_qs, audio);
}

// "walk" imported from the inbox with its audio at an earlier pass.
// Every record's stem, sorted.
QStringList stemsOf(const Store &store) {
    QStringList out;
    for (const auto &r : store.recs())
        out << r->stem;
    out.sort();
    return out;
}

void walkImported(SyncEnd *t, const QString &inbox) {
    drop(inbox, u"walk"_qs, resultFor(u"外面"_qs), kFirst);
    t->pass(false);
    ASSERT_EQ(readFileBytes(t->store->audio(u"walk"_qs)), kFirst);
}

} // namespace

TEST_P(SyncInbox, KeepsAudioTheLibraryDoesNotHold) {
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    GetParam().arrange(this, inbox);
    pass(false);

    EXPECT_EQ(stemsOf(*store), GetParam().recs);
    for (auto it = GetParam().audio.constBegin(); it != GetParam().audio.constEnd(); ++it)
        EXPECT_EQ(readFileBytes(store->audio(it.key())), it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(inbox).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
              GetParam().left);
    if (GetParam().message.isEmpty())
        EXPECT_EQ(message(), u"(none)"_qs);
    else
        EXPECT_TRUE(message().startsWith(GetParam().message)) << message().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SyncInbox,
    ::testing::Values(
        InboxCase{"noLinesWithAudio",
                  [](SyncEnd *, const QString &inbox) {
                      drop(inbox, u"empty"_qs, Json{{"lines", Json::array()}}, noise(7000, 1));
                  },
                  {},
                  {},
                  {u"empty.json"_qs, u"empty.m4a"_qs},
                  u"收外面放进来的录音没成功（empty）：里面一句话也没有"_qs},
        InboxCase{"stemOfARecord",
                  [](SyncEnd *t, const QString &inbox) {
                      walkImported(t, inbox);
                      drop(inbox, u"walk"_qs, resultFor(u"别的"_qs), kSecond);
                  },
                  {u"walk"_qs, u"walk-2"_qs},
                  {{u"walk"_qs, kFirst}, {u"walk-2"_qs, kSecond}},
                  {},
                  {}},
        InboxCase{"stemOfAResultFile",
                  [](SyncEnd *t, const QString &inbox) {
                      run(t->store->putResult(u"old"_qs, withoutScenes(resultFor(u"别的"_qs))));
                      drop(inbox, u"old"_qs, resultFor(u"外面"_qs), kSecond);
                  },
                  {u"old-2"_qs},
                  {{u"old-2"_qs, kSecond}},
                  {},
                  {}},
        // Another machine's recording on its way in: its transcript has come, not yet the rest.
        InboxCase{"stemOfAnotherMachinesTranscript",
                  [](SyncEnd *t, const QString &inbox) {
                      makeDirs(
                          QFileInfo(t->store->library()->transcript(u"far"_qs)).absolutePath());
                      writeFileAtomic(t->store->library()->transcript(u"far"_qs), "# far 逐字稿\n");
                      drop(inbox, u"far"_qs, resultFor(u"外面"_qs), kSecond);
                  },
                  {u"far-2"_qs},
                  {{u"far-2"_qs, kSecond}},
                  {},
                  {}},
        InboxCase{"stemOfAudioInTheLibrary",
                  [](SyncEnd *t, const QString &inbox) {
                      makeDirs(QFileInfo(t->store->audio(u"lone"_qs)).absolutePath());
                      writeFileAtomic(t->store->audio(u"lone"_qs), kFirst);
                      drop(inbox, u"lone"_qs, resultFor(u"外面"_qs), kSecond);
                  },
                  {u"lone-2"_qs},
                  {{u"lone"_qs, kFirst}, {u"lone-2"_qs, kSecond}},
                  {},
                  {}},
        // What a kill leaves: the audio copied, nothing else yet.
        InboxCase{"killedAfterTheAudioCopy",
                  [](SyncEnd *t, const QString &inbox) {
                      makeDirs(QFileInfo(t->store->audio(u"walk"_qs)).absolutePath());
                      writeFileAtomic(t->store->audio(u"walk"_qs), kFirst);
                      drop(inbox, u"walk"_qs, resultFor(u"外面"_qs), kFirst);
                  },
                  {u"walk"_qs},
                  {{u"walk"_qs, kFirst}},
                  {},
                  {}},
        // The audio and the result of a pair renamed for its clash, but no record yet.
        InboxCase{"killedBeforeTheRecordOfARenamedPair",
                  [](SyncEnd *t, const QString &inbox) {
                      walkImported(t, inbox);
                      writeFileAtomic(t->store->audio(u"walk-2"_qs), kSecond);
                      run(t->store->putResult(u"walk-2"_qs, withoutScenes(resultFor(u"别的"_qs))));
                      drop(inbox, u"walk"_qs, resultFor(u"别的"_qs), kSecond);
                  },
                  {u"walk"_qs, u"walk-2"_qs},
                  {{u"walk"_qs, kFirst}, {u"walk-2"_qs, kSecond}},
                  {},
                  {}},
        // Everything in the library, the inbox not yet emptied.
        InboxCase{"killedBeforeTheInboxWasEmptied",
                  [](SyncEnd *t, const QString &inbox) {
                      walkImported(t, inbox);
                      drop(inbox, u"walk"_qs, resultFor(u"外面"_qs), kFirst);
                  },
                  {u"walk"_qs},
                  {{u"walk"_qs, kFirst}},
                  {},
                  {}},
        InboxCase{"audioNotAFile",
                  [](SyncEnd *t, const QString &inbox) {
                      walkImported(t, inbox);
                      writeFileAtomic(inbox + u"walk.json"_qs, dumpCompact(resultFor(u"别的"_qs)));
                      ASSERT_EQ(
                          ::mkfifo(QFile::encodeName(inbox + u"walk.m4a"_qs).constData(), 0600), 0);
                  },
                  {u"walk"_qs},
                  {{u"walk"_qs, kFirst}},
                  {u"walk.json"_qs, u"walk.m4a"_qs},
                  u"收外面放进来的录音没成功（walk）：walk.m4a 不是普通文件"_qs},
        InboxCase{"audioTooBig",
                  [](SyncEnd *t, const QString &inbox) {
                      walkImported(t, inbox);
                      writeFileAtomic(inbox + u"walk.json"_qs, dumpCompact(resultFor(u"别的"_qs)));
                      QFile big(inbox + u"walk.m4a"_qs); // sparse: takes no room
                      ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                      ASSERT_TRUE(big.resize(1024LL * 1024 * 1024 + 1));
                  },
                  {u"walk"_qs},
                  {{u"walk"_qs, kFirst}},
                  {u"walk.json"_qs, u"walk.m4a"_qs},
                  u"收外面放进来的录音没成功（walk）：walk.m4a 太大"_qs}),
    [](const ::testing::TestParamInfo<InboxCase> &info) { return std::string(info.param.name); });

TEST_F(SyncEnd, AnInboxPairWithoutLinesIsToldOnceAndTakenWhenItChanges) {
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    drop(inbox, u"later"_qs, Json{{"lines", Json::array()}}, kFirst);
    pass(false);
    EXPECT_TRUE(message().startsWith(u"收外面放进来的录音没成功（later）："_qs))
        << message().toStdString();
    // Not again at every pass while the pair stays as it is: other messages are not covered.
    syncer->bind({u"x"_qs, u"x"_qs, std::nullopt}); // clears the message and starts a pass
    spinUntil([this] { return !syncer->busy(); });
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(readFileBytes(inbox + u"later.m4a"_qs), kFirst);
    // The tool that dropped it writes the transcript out: the pair goes in.
    writeFileAtomic(inbox + u"later.json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    pass(false);
    EXPECT_EQ(rec(u"later"_qs).stage, Stage::Done);
    EXPECT_EQ(readFileBytes(store->audio(u"later"_qs)), kFirst);
    EXPECT_TRUE(QDir(inbox).isEmpty(QDir::Files | QDir::Hidden));
}

// --- one record's trouble holds up no other ---------------------------------------------------

// One kind of trouble with a job, and where its record ends.
struct JobFault {
    const char *name;
    std::function<void(SyncEnd *, const QString &job)> fault;
    Stage stage;      // where the troubled record ends
    QString errorHas; // part of its error text
};

class SyncJobFault : public SyncEnd, public ::testing::WithParamInterface<JobFault> {};

TEST_P(SyncJobFault, HoldsUpNoOtherRecord) {
    SimulatedCard card(&central);
    card.addFile(u"REC0200.opus"_qs, noise(1000, 1));
    card.addFile(u"REC0201.opus"_qs, noise(1000, 2));
    pass();
    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 2);
    cloudServer.finish(jobs[1], resultFor(u"路上"_qs));
    GetParam().fault(this, jobs[0]);

    pass(false);
    EXPECT_EQ(rec(u"REC0201"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"REC0200"_qs).stage, GetParam().stage);
    EXPECT_TRUE(rec(u"REC0200"_qs).error.value_or(QString()).contains(GetParam().errorHas))
        << rec(u"REC0200"_qs).error.value_or(QString()).toStdString();
    EXPECT_TRUE(QFile::exists(store->raw(u"REC0200"_qs)));
    EXPECT_FALSE(QFile::exists(home.file(u"x.md"_qs)));
    if (GetParam().stage == Stage::Pulled) {
        pass(false); // uploaded again as a new job
        EXPECT_EQ(rec(u"REC0200"_qs).stage, Stage::Processing);
        EXPECT_EQ(cloudServer.jobIds().size(), 3);
    }
}

void scriptJob(SyncEnd *t, const QString &job, int status, const QByteArray &body) {
    // Polls go in record order: the first one is the troubled record's.
    Q_UNUSED(job);
    t->cloudServer.http().script("GET", FakeCloudServer::kJob, jsonReply(status, body));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SyncJobFault,
    ::testing::Values(
        JobFault{"unknown",
                 [](SyncEnd *t, const QString &job) {
                     scriptJob(t, job, 404, R"({"error":"no such job"})");
                 },
                 Stage::Pulled, u"no such job"_qs},
        JobFault{"idRefusedByServer",
                 [](SyncEnd *t, const QString &job) { scriptJob(t, job, 414, QByteArray()); },
                 Stage::Pulled, u"414"_qs},
        JobFault{
            "idRefusedByClient",
            [](SyncEnd *t, const QString &) { t->store->record(u"REC0200"_qs)->job = u".."_qs; },
            Stage::Pulled, u"任务编号不对"_qs},
        JobFault{"serviceError",
                 [](SyncEnd *t, const QString &job) { scriptJob(t, job, 500, QByteArray()); },
                 Stage::Processing, u"500"_qs},
        JobFault{"resultNotAnObject",
                 [](SyncEnd *t, const QString &job) {
                     scriptJob(t, job, 200, R"({"status":"done","result":[1]})");
                 },
                 Stage::Processing, u"转写结果不对"_qs},
        JobFault{"sceneStartNoDay",
                 [](SyncEnd *t, const QString &job) {
                     Json result = resultFor(u"路上"_qs);
                     result["scenes"] = Json::array(
                         {Json{{"id", "x"}, {"start", "../../x"}, {"category", "杂音"}}});
                     t->cloudServer.finish(job, result);
                 },
                 Stage::Processing, u"不安全"_qs}),
    [](const ::testing::TestParamInfo<JobFault> &info) { return std::string(info.param.name); });

TEST_F(SyncEnd, AJobGoneWithItsRawFileEndsInErrorNotStuck) {
    SimulatedCard card(&central);
    card.addFile(u"REC0202.opus"_qs, noise(500, 3));
    pass();
    QFile::remove(store->raw(u"REC0202"_qs));
    cloudServer.http().script("GET", FakeCloudServer::kJob, jsonReply(404, QByteArray()));
    pass(false);
    EXPECT_EQ(rec(u"REC0202"_qs).stage, Stage::Error);
    EXPECT_FALSE(rec(u"REC0202"_qs).job.has_value());
    EXPECT_TRUE(rec(u"REC0202"_qs).error.value_or(QString()).contains(u"没有原始录音"_qs));
}

TEST_F(SyncEnd, AnUnreadableResultFileHoldsUpOnlyItsOwnAnalysis) {
    SimulatedCard card(&central);
    card.addFile(u"REC0210.opus"_qs, noise(500, 4));
    card.addFile(u"REC0211.opus"_qs, noise(500, 5));
    pass();
    modelDown = true; // both wait as "transcribed"
    for (const QString &job : cloudServer.jobIds())
        cloudServer.finish(job, resultFor(u"路上"_qs));
    pass(false);
    ASSERT_EQ(rec(u"REC0210"_qs).stage, Stage::Transcribed);
    modelDown = false;
    writeFileAtomic(store->result(u"REC0210"_qs), "{broken");
    clockMs += 4 * 60 * 1000;
    pass(false);
    EXPECT_EQ(rec(u"REC0211"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"REC0210"_qs).stage, Stage::Transcribed);
    EXPECT_EQ(rec(u"REC0210"_qs).tried, clockMs);
    EXPECT_TRUE(rec(u"REC0210"_qs).error.value_or(QString()).startsWith(u"整理没成功"_qs));
}

// --- a card that answers oddly ----------------------------------------------------------------

TEST_F(SyncEnd, OddCardRepliesEndOnlyTheCardStep) {
    // A recording pulled earlier waits for its upload while the card misbehaves.
    SimulatedCard card(&central);
    card.addFile(u"REC0300.opus"_qs, noise(800, 6));
    cloudServer.http().script("POST", FakeCloudServer::kRecordings, jsonReply(503, "{}"));
    pass();
    ASSERT_EQ(rec(u"REC0300"_qs).stage, Stage::Pulled);

    card.faults().capacityBody = QByteArray("\x01\x02", 2); // shorter than 8 bytes
    card.faults().listChunkTail = "xyz";                    // a list of the wrong length
    card.addFile(u"REC0301.opus"_qs, noise(800, 7));
    pass();
    ASSERT_TRUE(syncer->state().info.has_value());
    EXPECT_FALSE(syncer->state().info->free.has_value());
    EXPECT_EQ(syncer->state().info->battery, 80);
    EXPECT_TRUE(message().startsWith(u"卡回的内容不对"_qs)) << message().toStdString();
    EXPECT_EQ(rec(u"REC0300"_qs).stage, Stage::Processing); // the rest of the pass ran
    EXPECT_EQ(store->recs().find(u"REC0301"_qs), nullptr);
}

TEST_F(SyncEnd, ACardThatSendsMoreThanItListsNeverFillsTheDiskNorRestartsForever) {
    SimulatedCard card(&central);
    const QByteArray data = noise(5000, 9);
    card.addRawFile({"REC0310.opus", data, 0, 1200u});
    pass();
    EXPECT_TRUE(message().contains(u"多"_qs)) << message().toStdString();
    EXPECT_EQ(QFileInfo(store->raw(u"REC0310"_qs, true)).size(), 1200);
    // The next pass finds the listed size held and goes on; nothing is asked again.
    const qint64 sent = card.fileBytesSent();
    pass();
    EXPECT_EQ(rec(u"REC0310"_qs).stage, Stage::Processing);
    EXPECT_EQ(card.fileBytesSent(), sent);
    EXPECT_EQ(cloudServer.job(cloudServer.jobIds().at(0))->bytes, data.left(1200));
}

TEST_F(SyncEnd, ANameTheCardReusesIsANewRecording) {
    SimulatedCard card(&central);
    card.addFile(u"REC0400.opus"_qs, noise(900, 10));
    store->settings().setDeleteAfter(true);
    pass();
    cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
    pass(); // collected and analysed after its card step
    pass(); // deleted on the card
    ASSERT_TRUE(rec(u"REC0400"_qs).deletedOnCard);
    ASSERT_EQ(card.files().size(), 0);

    const QByteArray fresh = noise(1500, 11);
    card.addFile(u"REC0400.opus"_qs, fresh);
    pass();
    EXPECT_EQ(rec(u"REC0400-2"_qs).stage, Stage::Processing);
    EXPECT_EQ(cloudServer.job(cloudServer.jobIds().at(1))->bytes, fresh);
    EXPECT_EQ(cloudServer.job(cloudServer.jobIds().at(1))->name, u"REC0400-2."_qs);
    pass(); // the same card file keeps its new stem
    EXPECT_EQ(store->recs().find(u"REC0400-3"_qs), nullptr);
    EXPECT_EQ(store->recs().size(), 2);
}

// --- offline --------------------------------------------------------------------------------

TEST_F(SyncEnd, WithoutTheCloudTheCardIsPulledAndTheOwnModelStillAnalyses) {
    FakeLlmServer own;
    own.chat().setAnswerer(
        [this](const Json &request) { return cloudServer.relayChat().next(request); });
    store->settings().setLlm(Json{{"own", true},
                                  {"provider", "x"},
                                  {"base", toStd(own.base())},
                                  {"key", "sk-own"},
                                  {"model", "m"}});
    // No service answers at this address.
    cloud = std::make_unique<Cloud>(u"http://127.0.0.1:1"_qs);
    newSyncer(syncLimits());

    SimulatedCard card(&central);
    card.addFile(u"REC0500.opus"_qs, noise(700, 12));
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"walk.json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    pass();
    EXPECT_EQ(rec(u"REC0500"_qs).stage, Stage::Pulled);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    EXPECT_FALSE(own.http().requests().isEmpty());
    ASSERT_TRUE(syncer->state().cloud.has_value());
    EXPECT_TRUE(syncer->state().cloud->startsWith(u"连不上云端"_qs));
}

// A service that is never quite silent: its reply trickles in a byte every 20 ms (about 8 s in
// all), which the idle limit never stops. The client's total limit is shortened to 300 ms.
class SyncSlowCloud : public SyncEnd {
public:
    void SetUp() override {
        SyncEnd::SetUp();
        CloudLimits limits;
        limits.exchange = 300ms;
        cloud->setLimits(limits);
    }
    static FakeReply trickle() {
        return FakeReply::json(Json{{"pad", std::string(400, 'x')}}).dripping(20ms);
    }
    QString offline() const { return syncer->state().cloud.value_or(u"(online)"_qs); }
    static QString slowText() {
        return u"连不上云端，录音先留在本机，稍后自动再试：云端回得太慢，这次先不等了"_qs;
    }
};

TEST_F(SyncSlowCloud, ARegistrationThatTricklesKeepsNeitherTheCardNorTheInboxWaiting) {
    SimulatedCard card(&central);
    card.addFile(u"REC0600.opus"_qs, noise(900, 16));
    dropTranscript(u"walk"_qs);
    cloudServer.http().script("POST", FakeCloudServer::kRegister, trickle());
    // What this machine already holds when the first registration goes out.
    std::optional<bool> pulledFirst;
    std::optional<bool> importedFirst;
    QObject::connect(&cloudServer.http(), &FakeHttpServer::requestReceived, syncer.get(),
                     [&](const HttpRequest &request) {
                         if (request.path != FakeCloudServer::kRegister.toLatin1() || pulledFirst)
                             return;
                         const Rec *pulled = store->recs().find(u"REC0600"_qs);
                         pulledFirst = pulled && pulled->stage == Stage::Pulled;
                         importedFirst = store->recs().find(u"walk"_qs) != nullptr;
                     });
    pass();
    EXPECT_EQ(pulledFirst, true);
    EXPECT_EQ(importedFirst, true);
    EXPECT_EQ(rec(u"REC0600"_qs).stage, Stage::Pulled);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done); // analysed through the relay all the same
    EXPECT_EQ(offline(), slowText());
    EXPECT_TRUE(cloudServer.http().requests("POST", FakeCloudServer::kRecordings).isEmpty());

    // The service answers again: registered, uploaded, and the status says nothing more.
    pass();
    EXPECT_EQ(rec(u"REC0600"_qs).stage, Stage::Processing);
    EXPECT_EQ(cloudServer.registrations(), 1);
    EXPECT_FALSE(syncer->state().cloud.has_value());
}

// One cloud request that trickles, and where its record waits meanwhile.
struct SlowStep {
    const char *name;
    QByteArray method;
    QString route;
    bool beforeUpload; // the trickle meets the first upload, not a later step
    Stage stage;       // where the record waits
};

void PrintTo(const SlowStep &step, std::ostream *os) {
    *os << step.name;
}

class SyncSlowStep : public SyncSlowCloud, public ::testing::WithParamInterface<SlowStep> {};

TEST_P(SyncSlowStep, EndsTheCloudStepsAsOfflineAndTheNextPassFinishes) {
    const SlowStep &step = GetParam();
    SimulatedCard card(&central);
    const QByteArray opus = noise(1200, 17);
    card.addFile(u"REC0610.opus"_qs, opus);
    if (step.beforeUpload) {
        cloudServer.http().script(step.method, step.route, trickle());
        pass();
    } else {
        pass();
        cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
        cloudServer.http().script(step.method, step.route, trickle());
        pass(false);
    }
    EXPECT_EQ(offline(), slowText());
    EXPECT_EQ(rec(u"REC0610"_qs).stage, step.stage);
    if (step.beforeUpload) {
        EXPECT_EQ(rec(u"REC0610"_qs).error.value_or(QString()),
                  u"上传没成功，稍后自动再试：云端回得太慢，这次先不等了"_qs);
    }
    // Nothing is let go while the service is slow.
    EXPECT_EQ(readFileBytes(store->raw(u"REC0610"_qs)), opus);

    // The service answers again: the recording goes all the way, the job is deleted.
    if (step.beforeUpload) {
        pass(false);
        cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
    }
    pass(false);
    EXPECT_FALSE(syncer->state().cloud.has_value()) << offline().toStdString();
    EXPECT_EQ(rec(u"REC0610"_qs).stage, Stage::Done);
    EXPECT_FALSE(rec(u"REC0610"_qs).job.has_value());
    EXPECT_TRUE(cloudServer.job(cloudServer.jobIds().at(0))->deleted);
    EXPECT_EQ(readFileBytes(store->audio(u"REC0610"_qs)), QByteArray("fake-m4a-audio"));
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0610"_qs)));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SyncSlowStep,
    ::testing::Values(SlowStep{"upload", "POST", FakeCloudServer::kRecordings, true, Stage::Pulled},
                      SlowStep{"poll", "GET", FakeCloudServer::kJob, false, Stage::Processing},
                      SlowStep{"audio", "GET", FakeCloudServer::kAudio, false, Stage::Processing},
                      // The result is in the library; only the service's copy waits to be deleted.
                      SlowStep{"delete", "DELETE", FakeCloudServer::kJob, false, Stage::Done}),
    [](const ::testing::TestParamInfo<SlowStep> &info) { return std::string(info.param.name); });

// --- what a killed run leaves behind ------------------------------------------------------------

TEST_F(SyncEnd, AnInboxImportAKillInterruptedIsFinished) {
    // On disk as a kill after the result file but before the record was saved leaves it:
    // the result, the transcript, the audio, and the inbox file still there.
    const Json result = resultFor(u"外面"_qs);
    Json written = result;
    written["scenes"] = Json::array();
    run(store->putResult(u"walk"_qs, written));
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"walk.json"_qs, dumpCompact(result));
    // Another stem with a result of different lines is a different recording: it goes in
    // under a stem of its own.
    Json other = resultFor(u"别的"_qs);
    other["scenes"] = Json::array();
    run(store->putResult(u"other"_qs, other));
    writeFileAtomic(inbox + u"other.json"_qs, dumpCompact(resultFor(u"外面"_qs)));

    pass(false);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    EXPECT_FALSE(store->scenes().isEmpty());
    EXPECT_EQ(store->recs().find(u"other"_qs), nullptr);
    EXPECT_EQ(rec(u"other-2"_qs).stage, Stage::Done);
    EXPECT_TRUE(QDir(inbox).isEmpty(QDir::Files | QDir::Hidden));
}

TEST_F(SyncEnd, AJobAKillLeftUndeletedIsDeletedAndTheRawFileGoes) {
    SimulatedCard card(&central);
    card.addFile(u"REC0600.opus"_qs, noise(600, 13));
    pass();
    const QString job = cloudServer.jobIds().at(0);
    cloudServer.finish(job, resultFor(u"路上"_qs));
    pass(false);
    ASSERT_EQ(rec(u"REC0600"_qs).stage, Stage::Done);
    // As a kill between saving the finished record and deleting its job leaves it.
    store->record(u"REC0600"_qs)->job = job;
    cloudServer.job(job)->deleted = false;
    writeFileAtomic(store->raw(u"REC0600"_qs), "left");
    pass(false);
    EXPECT_TRUE(cloudServer.job(job)->deleted);
    EXPECT_FALSE(rec(u"REC0600"_qs).job.has_value());
    EXPECT_FALSE(QFile::exists(store->raw(u"REC0600"_qs)));
}

TEST_F(SyncEnd, TheFirstPassRemovesOnlyTheTemporariesOfThisAppsOwnWrites) {
    const QString root = store->library()->path();
    for (const char *folder :
         {"/现场调研/按对象", "/每日", "/成稿", "/projects/site", "/.pemmo/tmp"})
        makeDirs(root + QString::fromUtf8(folder));
    const QString outside = home.file(u"outside.txt"_qs);
    writeFileAtomic(outside, "not the library's");
    writeFileAtomic(root + u"/现场调研/按对象/甲公司.md"_qs, "# 甲公司\n");
    writeFileAtomic(root + u"/成稿/我的文章.md"_qs, "mine");
    writeFileAtomic(root + u"/projects/site/package.json"_qs, "{}");
    const struct {
        QString file;
        bool removed;
    } cases[] = {
        // What an interrupted write of this app leaves, in a folder it writes.
        {u"每日/2025-03-07.md.vorela-tmp"_qs, true},
        {u"现场调研/按对象/甲公司.md.vorela-tmp"_qs, true},
        // The user's own files, however much they look like a temporary of some program.
        {u"现场调研/按对象/甲公司.md.aBHryH"_qs, false},
        {u"成稿/我的文章.md.backup"_qs, false},
        {u"成稿/plan.md.202401"_qs, false},
        {u"projects/site/package.json.BAK001"_qs, false},
        // Even this app's suffix, in a folder this app never writes.
        {u"projects/site/notes.md.vorela-tmp"_qs, false},
        // The library's temporaries folder: this machine's own of a run that ended goes;
        // another machine's (a write in progress that a sync engine carried over), or one of
        // another process of this machine still running, stays.
        {tempOf(machineTag(), endedPid()), true},
        {tempOf(machineTag(), qint64(::getppid())), false},
        {tempOf(u"other-host-0badf00d"_qs, endedPid()), false},
        {u".pemmo/tmp/notes.md.vorela-tmp"_qs, false},
    };
    for (const auto &c : cases)
        writeFileAtomic(root + u'/' + c.file, "half");
    // A link at a temporary's name goes; what it points to stays.
    ASSERT_TRUE(QFile::link(outside, root + u"/成稿/我的文章.md.vorela-tmp"_qs));
    pass(false);
    const QStringList files = treeOf(root);
    for (const auto &c : cases)
        EXPECT_EQ(files.contains(c.file), !c.removed) << c.file.toStdString();
    EXPECT_FALSE(QFileInfo(root + u"/成稿/我的文章.md.vorela-tmp"_qs).isSymLink());
    EXPECT_EQ(readFileBytes(outside), QByteArray("not the library's"));
    EXPECT_TRUE(files.contains(u"现场调研/按对象/甲公司.md"_qs));
}

// --- doing a recording's notes again ------------------------------------------------------------

TEST_F(SyncEnd, AnalysingAgainReplacesTheRecordingsNotesAndSections) {
    SimulatedCard card(&central);
    card.addFile(u"REC0700.opus"_qs, noise(600, 14));
    pass();
    cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
    pass(false);
    ASSERT_EQ(rec(u"REC0700"_qs).stage, Stage::Done);
    const QString firstNote = lib(u"个人感悟/2025-03-07 09.00 想通了.md"_qs);
    ASSERT_TRUE(QFile::exists(firstNote));
    ASSERT_TRUE(
        readFileText(store->library()->ideasFile()).contains(u"20250307-090000-REC0700-vrl"_qs));

    // The model cuts it differently this time: one reflection a minute later, new title.
    cloudServer.relayChat().setAnswerer([](const Json &request) {
        const QString system = fromStd(request["messages"][0]["content"].get<std::string>());
        if (system.startsWith(Analyzer::noteInstruction()))
            return u"```markdown\n## 感悟了什么\n- 第二遍\n```"_qs;
        return uR"({"scenes":[{"start":"09:01:00","end":"09:02:00","category":"个人感悟",
            "title":"再想想","event":"又想了一遍"}]})"_qs;
    });
    run(syncer->reanalyze(u"REC0700"_qs));
    ASSERT_EQ(rec(u"REC0700"_qs).stage, Stage::Done);
    EXPECT_FALSE(QFile::exists(firstNote));
    EXPECT_TRUE(QFile::exists(lib(u"个人感悟/2025-03-07 09.01 再想想.md"_qs)));
    const QString ideas = readFileText(store->library()->ideasFile());
    EXPECT_FALSE(ideas.contains(u"20250307-090000-REC0700-vrl"_qs)) << ideas.toStdString();
    EXPECT_EQ(ideas.count(u"<!-- 20250307-090100-REC0700-vrl -->"_qs), 1);
    EXPECT_FALSE(readFileText(lib(u"每日/2025-03-07.md"_qs)).contains(u"想通了"_qs));
}
