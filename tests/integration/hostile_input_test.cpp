// Input the app does not control, made hostile: JSON nested far too deep, a cloud result that
// names files to delete, replies and lists far too big, and inbox entries that are no files.
// Each fails its own step with a message; nothing crashes, freezes or loses a user's file.
#include "sync_fixture.h"

#include "core/base/http.h"
#include "support/servers/fake_http_server.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// A model answer of a bad shape fails its record's analysis with words that say why, and
// later passes fail it the same way instead of crashing or freezing.
class HostileModel : public SyncEnd {
protected:
    void expectAnswerFails(const QString &sceneMember, const QString &words) {
        SimulatedCard card(&central);
        card.addFile(u"REC0800.opus"_qs, noise(400, 1));
        pass();
        cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
        cloudServer.relayChat().setAnswerer([sceneMember](const Json &) {
            return u"{\"scenes\":[{\"start\":\"09:00:00\","_qs + sceneMember + u"}]}"_qs;
        });
        for (int attempt = 0; attempt < 2; ++attempt) {
            pass(false);
            const Rec &r = rec(u"REC0800"_qs);
            EXPECT_EQ(r.stage, Stage::Transcribed);
            EXPECT_TRUE(r.error.value_or(QString()).contains(words))
                << r.error.value_or(QString()).toStdString();
            clockMs += 4 * 60 * 1000;
        }
    }
};

TEST_F(HostileModel, AnAnswerNestedTooDeepFailsItsRecord) {
    expectAnswerFails(u"\"title\":"_qs + QString::fromLatin1(nested(60000)), u"嵌套太深"_qs);
}

TEST_F(HostileModel, AnAnswerWithTooManyMembersInOneObjectFailsItsRecord) {
    QString members = u"\"title\":\"t\""_qs;
    for (int i = 0; i < 40000; ++i)
        members += QStringLiteral(",\"x%1\":0").arg(i);
    expectAnswerFails(members, u"条目太多"_qs);
}

TEST_F(SyncEnd, ACloudResultNestedTooDeepHoldsUpOnlyItsRecord) {
    SimulatedCard card(&central);
    card.addFile(u"REC0801.opus"_qs, noise(400, 2));
    card.addFile(u"REC0802.opus"_qs, noise(400, 3));
    pass();
    cloudServer.finish(cloudServer.jobIds().at(1), resultFor(u"路上"_qs));
    FakeReply deep;
    deep.body = R"({"status":"done","result":{"lines":[],"x":)" + nested(200000) + "}}";
    cloudServer.http().script("GET", FakeCloudServer::kJob, deep);
    pass(false);
    EXPECT_EQ(rec(u"REC0802"_qs).stage, Stage::Done);
    EXPECT_EQ(rec(u"REC0801"_qs).stage, Stage::Processing);
    EXPECT_TRUE(rec(u"REC0801"_qs).error.value_or(QString()).contains(u"嵌套太深"_qs));
}

TEST_F(SyncEnd, AJobProgressOfAnyNumberReadsAsAPercent) {
    SimulatedCard card(&central);
    card.addFile(u"REC0803.opus"_qs, noise(400, 4));
    pass();
    const QString id = cloudServer.jobIds().at(0);
    // Fractions, values outside 0..100 and numbers past every integer type.
    const struct {
        double sent;
        qint64 shown;
    } cases[] = {{1e300, 100}, {-1e300, 0}, {57.9, 57}, {250, 100}, {-3, 0}, {0.5, 0}};
    for (const auto &c : cases) {
        cloudServer.setProgress(id, c.sent);
        pass(false);
        EXPECT_EQ(rec(u"REC0803"_qs).stage, Stage::Processing);
        EXPECT_EQ(rec(u"REC0803"_qs).progress, c.shown) << c.sent;
    }
}

TEST_F(SyncEnd, AFileTheCloudNamesIsNeverDeleted) {
    const QString draft = lib(u"成稿/我的文章.md"_qs);
    const QString readme = lib(u"说明.md"_qs);
    makeDirs(lib(u"成稿"_qs));
    writeFileAtomic(draft, "我的草稿");
    writeFileAtomic(readme, "我改过的说明");
    SimulatedCard card(&central);
    card.addFile(u"REC0810.opus"_qs, noise(400, 4));
    pass();
    Json result = resultFor(u"路上"_qs);
    Json scene = {{"id", "20250307-090000-vrl"},
                  {"start", "2025-03-07T09:00:00"},
                  {"end", "2025-03-07T09:01:00"},
                  {"category", "开会"},
                  {"title", "周会"},
                  {"file", toStd(draft)},
                  {"body", "## 要点\n- 好"}};
    Json other = scene;
    other["id"] = "20250307-090100-vrl";
    other["start"] = "2025-03-07T09:01:00";
    other["file"] = toStd(readme);
    result["scenes"] = Json::array({scene, other});
    cloudServer.finish(cloudServer.jobIds().at(0), result);
    pass(false);
    ASSERT_EQ(rec(u"REC0810"_qs).stage, Stage::Done);
    EXPECT_EQ(readFileBytes(draft), QByteArray("我的草稿"));
    EXPECT_EQ(readFileBytes(readme), QByteArray("我改过的说明"));
    // The scenes carry the notes this app wrote, not what the cloud named.
    for (const Scene &s : *store->byStem().find(u"REC0810"_qs))
        EXPECT_TRUE(store->library()->ownsNote(s.file())) << s.file().toStdString();
}

TEST_F(SyncEnd, AModelTitleWithANulNeverNamesAUsersFile) {
    // The note "<day> <time> <title>.md" of a title ending in a NUL would be cut by the file
    // system right after the title: the user's own file of that name.
    const QString mine = lib(u"个人感悟/2025-03-07 09.00 客户报告.docx"_qs);
    makeDirs(lib(u"个人感悟"_qs));
    writeFileAtomic(mine, "the user's own");
    SimulatedCard card(&central);
    card.addFile(u"REC0820.opus"_qs, noise(400, 5));
    pass();
    cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
    cloudServer.relayChat().setAnswerer([this](const Json &request) {
        const QString said = answer(request);
        if (!said.startsWith(u"{"_qs))
            return said;
        return uR"({"scenes":[{"start":"09:00:00","end":"09:01:00","category":"个人感悟",
            "title":"客户报告.docx\u0000\u2028","event":"路上想到的"}]})"_qs;
    });
    pass(false);
    ASSERT_EQ(rec(u"REC0820"_qs).stage, Stage::Done)
        << rec(u"REC0820"_qs).error.value_or(QString()).toStdString();
    EXPECT_EQ(readFileBytes(mine), QByteArray("the user's own"));
    const QString note = lib(u"个人感悟/2025-03-07 09.00 客户报告.docx.md"_qs);
    EXPECT_TRUE(QFileInfo(note).isFile());
    EXPECT_FALSE(store->library()->ownsNote(mine + QChar(0) + u".md"_qs));
}

TEST_F(SyncEnd, ACardListingWithoutEndEndsOnlyTheCardStep) {
    SyncLimits limits = syncLimits();
    limits.card.maxListed = 3;
    newSyncer(limits);
    SimulatedCard card(&central);
    for (int i = 0; i < 5; ++i)
        card.addFile(QStringLiteral("REC09%1.opus").arg(i, 2, 10, QChar(u'0')), "abc");
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"walk.json"_qs, dumpCompact(resultFor(u"外面"_qs)));
    pass();
    EXPECT_TRUE(message().contains(u"文件列表太长"_qs)) << message().toStdString();
    EXPECT_EQ(store->recs().find(u"REC0900"_qs), nullptr);
    EXPECT_EQ(rec(u"walk"_qs).stage, Stage::Done); // the rest of the pass ran
}

TEST_F(SyncEnd, TheInboxReadsOnlyRegularFilesOfSaneNames) {
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    const QByteArray transcript = dumpCompact(resultFor(u"外面"_qs));
    // A FIFO as the audio of one, a link to a device as the transcript of another, a link
    // that leaves the inbox, and a name too long for the files made from it.
    writeFileAtomic(inbox + u"fifo.json"_qs, transcript);
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox + u"fifo.m4a"_qs).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_qs, inbox + u"zero.json"_qs));
    writeFileAtomic(home.file(u"outside.json"_qs), transcript);
    ASSERT_TRUE(QFile::link(home.file(u"outside.json"_qs), inbox + u"away.json"_qs));
    const QString longStem = QString(80, u'长'); // 240 bytes of UTF-8: fits, its siblings don't
    QFile tooLong(inbox + longStem + u".json"_qs);
    ASSERT_TRUE(tooLong.open(QIODevice::WriteOnly));
    tooLong.write(transcript);
    tooLong.close();
    writeFileAtomic(inbox + u"good.json"_qs, transcript);

    pass(false); // returns: nothing blocks on the FIFO or reads the device
    EXPECT_EQ(rec(u"good"_qs).stage, Stage::Done);
    for (const QString &stem : {u"fifo"_qs, u"zero"_qs, u"away"_qs, longStem})
        EXPECT_EQ(store->recs().find(stem), nullptr) << stem.toStdString();
    for (const QString &name :
         {u"fifo.json"_qs, u"fifo.m4a"_qs, u"zero.json"_qs, longStem + u".json"_qs})
        EXPECT_TRUE(QFileInfo(inbox + name).isSymLink() || QFileInfo::exists(inbox + name))
            << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(inbox + u"good.json"_qs));
}

// A transcript far past the engine's bounds (shortened here) costs the cutting requests of
// the bound, not one per window, and its record says what was left.
TEST_F(SyncEnd, ATranscriptFarTooLongCostsBoundedModelCallsAndSaysWhatWasLeft) {
    SyncLimits limits = syncer->limits();
    limits.analyzer.windowChars = 100;
    limits.analyzer.maxWindows = 3;
    limits.analyzer.coarsestWindow = 200;
    syncer.reset();
    newSyncer(limits);
    cloudServer.relayChat().setAnswerer([](const Json &) { return u"{\"scenes\":[]}"_qs; });
    Json lines = Json::array();
    for (int i = 0; i < 20; ++i)
        lines.push_back(lineOf("09:00:00", QString(88, u'说'))); // 100 with its prefix
    const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
    makeDirs(inbox);
    writeFileAtomic(inbox + u"long.json"_qs,
                    dumpCompact(Json{{"start", "2025-03-07T09:00:00"}, {"lines", lines}}));
    pass(false);
    EXPECT_EQ(cloudServer.relayChat().calls(), 3);
    EXPECT_EQ(rec(u"long"_qs).stage, Stage::Done);
    // Windows of 200 take two lines: three of them reach line 6.
    EXPECT_EQ(rec(u"long"_qs).error, u"录音太长，最后 14 句没有整理成场景"_qs);
}

// The user's model refuses the key and echoes it back, escaped so that a plain search misses
// it: the key reaches neither the record's error, nor the state file, nor the error text.
TEST_F(SyncEnd, AKeyTheModelEchoesInAnyEscapingStaysOutOfTheRecordAndTheStateFile) {
    const QString key = u"sk-echo-me-9f3a"_qs;
    FakeLlmServer provider;
    useOwnModel(provider);
    store->settings().setLlmKey(key);
    const QList<QByteArray> forms = {key.toUtf8(),
                                     QString(key).replace(u"-"_qs, u"\\u002d"_qs).toUtf8(),
                                     QUrl::toPercentEncoding(key, {}, "-")};
    const auto leaks = [&](const QByteArray &text) {
        for (const QByteArray &form : forms)
            if (text.contains(form))
                return true;
        return text.contains("echo");
    };
    int n = 0;
    // A refused key (401) says what to do and holds the rest until the settings change, so
    // it comes last.
    for (const int status : {400, 401}) {
        for (const QByteArray &form : forms) {
            SCOPED_TRACE(form.constData());
            const QString stem = QStringLiteral("walk%1").arg(n++);
            dropTranscript(stem);
            provider.http().script(
                "POST", FakeLlmServer::kCompletions,
                FakeReply::text(R"({"error":{"message":"Incorrect API key provided: )" + form +
                                    R"("}})",
                                status));
            pass(false);
            const QString error = rec(stem).error.value_or(QString());
            if (status == 401)
                EXPECT_EQ(error, Llm::keyRefusedText());
            else
                EXPECT_TRUE(error.startsWith(
                    QStringLiteral("整理没成功，稍后自动再试：你的模型没回好（%1）").arg(status)))
                    << error.toStdString();
            EXPECT_FALSE(leaks(error.toUtf8())) << error.toStdString();
        }
    }
    run(store->save());
    EXPECT_FALSE(leaks(readFileBytes(store->stateFile())));
}

TEST(HttpLimits, AReplyLargerThanTheLimitIsCutOffWithAMessage) {
    FakeHttpServer server;
    const QByteArray big(4 * 1024 * 1024, 'x');
    server.route("GET", u"/big"_qs, [&big](const HttpRequest &) {
        FakeReply r;
        r.body = big;
        return r;
    });
    QNetworkAccessManager net;
    HttpLimits limits;
    limits.maxBytes = 64 * 1024;
    limits.tooLargeMessage = u"太大了"_qs;
    try {
        run(httpExchange(&net, "GET", QNetworkRequest(QUrl(server.url() + u"/big"_qs)),
                         std::nullopt, limits));
        FAIL() << "no failure";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), u"太大了"_qs);
    }
    // Within the limit it arrives whole.
    limits.maxBytes = big.size();
    EXPECT_EQ(run(httpExchange(&net, "GET", QNetworkRequest(QUrl(server.url() + u"/big"_qs)),
                               std::nullopt, limits))
                  .body.size(),
              big.size());
}
