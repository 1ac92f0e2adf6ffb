// The transcription client against a fake OpenAI-compatible transcription server over real
// loopback HTTP: the form exactly as sent, the lines made of each server's reply shape, every
// failure, and a recording too large for one request.
#include "core/sync/asr.h"
#include "support/audio/opus_files.h"
#include "support/expect_failure.h"
#include "support/qt_print.h"
#include "support/servers/fake_asr_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("sk-live-asr-secret-77");
using Shape = FakeAsrServer::Shape;

// Each test gets a new fixture, so scripted replies, limits and edited settings don't leak from
// one test into another. The server is declared first because the settings take their address from
// it, and it is destroyed last, after the client that talks to it.
class AsrTest : public ::testing::Test {
protected:
    FakeAsrServer server;
    // The extra slashes are on purpose: the path seen by the server and the base kept in the
    // transcript must both come out without them.
    Json settings = Json{{"base", toStd(server.base() + u"///"_qs)},
                         {"model", "whisper-1"},
                         {"language", "zh"},
                         {"key", toStd(kKey)}};
    // The client gets a function, not a value, so a test can edit the settings after construction
    // and the next transcription goes by the edited ones.
    Asr asr{[this] { return settings; }};
    // 50 pages of 0.2 s make a 10 s recording, the length the transcript has to report.
    const QByteArray stream = fakeOpusStream(50);
    // Half a minute before ten, so a segment about a minute in has to carry into the next hour.
    const QDateTime start{QDate(2026, 3, 1), QTime(9, 59, 30)};

    // Waits for the transcription to end; an error comes out as an exception, which the tests with
    // their own try blocks rely on.
    AsrTranscript transcribe(const QByteArray &bytes) {
        return run(asr.transcribe(u"REC0001"_qs, bytes, start));
    }
    // For calls that must fail with an E: hands the error back so that its text and its retry
    // class can be checked.
    template <typename E> E failure() {
        return failureOf<E>(asr.transcribe(u"REC0001"_qs, stream, start));
    }
};

// Without a speaker the line has two elements, not a null third one, so comparing with it also
// proves that no speaker was added.
Json line(const char *clock, const char *text, const char *speaker = nullptr) {
    Json l = Json::array({clock, text});
    if (speaker)
        l.push_back(speaker);
    return l;
}

} // namespace

TEST_F(AsrTest, FormIsSentExactly) {
    transcribe(stream);
    const QList<AsrUpload> uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1);
    const AsrUpload &u = uploads[0];
    EXPECT_EQ(u.request.method, "POST");
    EXPECT_EQ(u.request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(u.request.rawQuery, "");
    EXPECT_EQ(u.request.header("Authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    // The boundary is the client's own choice, so only the part before it is fixed; that it really
    // separates the fields is what wellFormed tells.
    EXPECT_TRUE(u.request.header("Content-Type")->startsWith("multipart/form-data; boundary="));
    ASSERT_TRUE(u.wellFormed);
    // Comparing whole lists pins the order of the fields and rules out extra ones.
    EXPECT_EQ(u.names(), QList<QByteArray>({"file", "model", "language", "response_format",
                                            "timestamp_granularities[]"}));
    const FormField *file = u.field("file");
    EXPECT_EQ(file->headerLines,
              QList<QByteArray>({"Content-Disposition: form-data; name=\"file\"; "
                                 "filename=\"REC0001.ogg\"",
                                 "Content-Type: audio/ogg"}));
    EXPECT_EQ(file->value, stream);
    // A text field has its disposition line and nothing else; a Content-Type line here would fail
    // the comparison.
    EXPECT_EQ(u.field("model")->headerLines,
              QList<QByteArray>({"Content-Disposition: form-data; name=\"model\""}));
    EXPECT_EQ(u.field("model")->value, "whisper-1");
    EXPECT_EQ(u.field("language")->value, "zh");
    // This format together with segment granularity is what asks for timed segments; a reply
    // without them is refused, as ReplyShapesReadOrRefused shows.
    EXPECT_EQ(u.field("response_format")->value, "verbose_json");
    EXPECT_EQ(u.field("timestamp_granularities[]")->value, "segment");
}

TEST_F(AsrTest, NoLanguageAndNoKeyAreLeftOut) {
    // An empty language counts as none: the field is left out, not sent empty. The key is removed
    // altogether, and then there must be no Authorization header, not one with a bare "Bearer ".
    settings["language"] = "";
    settings.erase("key");
    transcribe(stream);
    const AsrUpload u = server.uploads().value(0);
    EXPECT_EQ(u.names(),
              QList<QByteArray>({"file", "model", "response_format", "timestamp_granularities[]"}));
    EXPECT_FALSE(u.request.header("Authorization").has_value());
}

TEST_F(AsrTest, LinesFromEveryServersShape) {
    for (const Shape shape : {Shape::OpenAi, Shape::WhisperCpp, Shape::Speaches, Shape::LocalAi}) {
        // Speakers are put into the segments for one shape only, so the same loop covers lines of
        // two and of three elements.
        const bool speakers = shape == Shape::LocalAi;
        server.setShape(shape);
        // Clock times are the start plus the segment's start, cut to whole seconds: 09:59:30 +
        // 61.9 s is 10:00:31.9, written 10:00:31. The middle segment holds just an ideographic
        // space, a byte order mark and blanks, and must vanish from the segments as well as from
        // the lines.
        server.setSegments({
            {0.4, 2.0, u"大家好"_qs, speakers ? u"SPEAKER_00"_qs : QString()},
            {2.0, 3.5, u" \u3000\uFEFF "_qs, {}}, // nothing said: no line
            {61.9, 65.0, u"下一个议题"_qs, speakers ? u"SPEAKER_01"_qs : QString()},
        });
        const AsrTranscript t = transcribe(stream);
        const Json expected =
            speakers ? Json::array({line("09:59:30", "大家好", "SPEAKER_00"),
                                    line("10:00:31", "下一个议题", "SPEAKER_01")})
                     : Json::array({line("09:59:30", "大家好"), line("10:00:31", "下一个议题")});
        EXPECT_EQ(t.lines, expected) << int(shape) << " " << t.lines.dump();
        EXPECT_EQ(t.pieces, 1);
        EXPECT_DOUBLE_EQ(t.seconds, 10.0);
        EXPECT_EQ(t.base, server.base());
        EXPECT_EQ(t.model, u"whisper-1"_qs);
        ASSERT_EQ(t.segments.size(), 2);
        EXPECT_DOUBLE_EQ(t.segments[1].start, 61.9);
        EXPECT_DOUBLE_EQ(t.segments[1].end, 65.0);
    }
}

TEST_F(AsrTest, ReplyShapesReadOrRefused) {
    // Only segments[].start, .end, .text and .speaker count; anything around them is carried
    // past, and a reply without segments is not verbose_json.
    const QString notVerbose = u"不是带分段时间的 verbose_json"_qs;
    // Times are repaired, not refused, when they are numbers: a start of -3 becomes 0, a null end
    // takes the start, and an end of 1 after a start of 2 becomes 2. 1e300 is cut to 864000 s, ten
    // days. Text is trimmed, a segment with null text is dropped, a speaker 7 becomes "7" and a
    // speaker that is an object is ignored.
    const struct {
        const char *name;
        QByteArray body;
        std::optional<QList<AsrSegment>> segments; // none: FormatError
        QString says;
    } cases[] = {
        {"no segments key", R"({"text":"你好"})", std::nullopt, notVerbose},
        {"segments not a list", R"({"segments":{"0":1}})", std::nullopt, notVerbose},
        {"a segment not an object", R"({"segments":[1]})", std::nullopt, notVerbose},
        {"not an object", R"(["a"])", std::nullopt, notVerbose},
        {"not JSON", "<html>502 Bad Gateway</html>", std::nullopt, notVerbose},
        {"not text", "\xff\xfe{}", std::nullopt, u"不是有效的文字"_qs},
        {"no start", R"({"segments":[{"text":"a"}]})", std::nullopt, u"没有时间"_qs},
        {"start as text", R"({"segments":[{"start":"1","text":"a"}]})", std::nullopt,
         u"不是数字"_qs},
        {"too deep", "{\"segments\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}",
         std::nullopt, u"嵌套太深"_qs},
        {"empty list", R"({"segments":[]})", QList<AsrSegment>{}, {}},
        {"null text and speaker kinds",
         R"({"segments":[{"start":1,"text":null},{"start":-3,"end":null,"text":"a","speaker":7},)"
         R"({"start":2,"end":1,"text":" b ","speaker":{"id":1}}]})",
         QList<AsrSegment>{{0, 0, u"a"_qs, u"7"_qs}, {2, 2, u"b"_qs, {}}},
         {}},
        {"a time past all reason",
         R"({"segments":[{"start":1e300,"end":1e301,"text":"x"}]})",
         QList<AsrSegment>{{864000, 864000, u"x"_qs, {}}},
         {}},
    };
    for (const auto &c : cases) {
        try {
            const QList<AsrSegment> segments = Asr::segmentsOf(c.body);
            // Reaching this line means the body was accepted; the assertion stops a case meant to
            // be refused before its empty optional is read.
            ASSERT_TRUE(c.segments) << c.name;
            EXPECT_EQ(segments, *c.segments) << c.name;
        } catch (const FormatError &e) {
            EXPECT_FALSE(c.segments) << c.name << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.says))
                << c.name << ": " << e.message().toStdString();
            // A malformed reply is held against the server's present state, not the recording, so
            // a later try is allowed.
            EXPECT_TRUE(Asr::retryable(e)) << c.name;
        }
    }
    // A clock time from a segment ten days in still comes out.
    EXPECT_EQ(Asr::linesOf({{864000, 864000, u"x"_qs, {}}}, start),
              Json::array({line("09:59:30", "x")}));
}

TEST_F(AsrTest, ErrorRepliesTable) {
    // Refused and Settings both wait for the user to change the settings, but only Refused blames
    // the key. Retry is the one kind that is tried again without any change.
    enum Kind { Refused, Retry, Settings };
    // The status picks the kind and the body only adds the reason: 401 and 403 give the fixed key
    // text whatever the body says, 429 and 5xx are retried, 404 and 422 point to the settings. An
    // HTML body adds no reason, and for 422 the reason is taken from the msg inside the detail
    // list.
    const struct {
        const char *name;
        FakeReply reply;
        Kind kind;
        QString message;
    } cases[] = {
        {"401 OpenAI", FakeAsrServer::error(Shape::OpenAi, 401, u"Incorrect API key"_qs), Refused,
         Asr::keyRefusedText()},
        {"403 speaches", FakeAsrServer::error(Shape::Speaches, 403, u"forbidden"_qs), Refused,
         Asr::keyRefusedText()},
        {"401 without a body", FakeReply::empty(401), Refused, Asr::keyRefusedText()},
        {"500 speaches", FakeAsrServer::error(Shape::Speaches, 500, u"model not loaded"_qs), Retry,
         u"转写没成功，稍后自动再试：转写服务出错（500）：model not loaded"_qs},
        {"503 whisper.cpp", FakeAsrServer::error(Shape::WhisperCpp, 503, u"busy"_qs), Retry,
         u"转写没成功，稍后自动再试：转写服务出错（503）：busy"_qs},
        {"502 HTML", FakeReply::text("<html>bad gateway</html>", 502, "text/html"), Retry,
         u"转写没成功，稍后自动再试：转写服务出错（502）"_qs},
        {"429 OpenAI", FakeAsrServer::error(Shape::OpenAi, 429, u"Rate limit reached"_qs), Retry,
         u"转写没成功，稍后自动再试：转写服务出错（429）：Rate limit reached"_qs},
        {"500 echoing the key",
         FakeAsrServer::error(Shape::LocalAi, 500, u"bad key sk-live-asr\\u002dsecret-77"_qs),
         Retry, u"转写没成功，稍后自动再试：转写服务出错（500）：bad key ***"_qs},
        {"404 speaches", FakeAsrServer::error(Shape::Speaches, 404, u"Model 'x' not found"_qs),
         Settings,
         u"转写服务没收下这段录音（404）：Model 'x' not found，看看设置里的地址和模型对不对"_qs},
        {"422 FastAPI validation",
         FakeReply::json(Json{{"detail", Json::array({Json{{"msg", "field required"}}})}}, 422),
         Settings,
         u"转写服务没收下这段录音（422）：field required，看看设置里的地址和模型对不对"_qs},
    };
    for (const auto &c : cases) {
        server.http().script("POST", FakeAsrServer::kPath, c.reply);
        const CloudError e = failure<CloudError>();
        EXPECT_EQ(e.message(), c.message) << c.name;
        EXPECT_EQ(e.code(), c.reply.status) << c.name;
        // The message may be shown to the user, so a server that repeats the key must not get it
        // through. The exact text compared above also covers the escaped spelling, which this
        // search for the plain key would miss.
        EXPECT_FALSE(e.message().contains(kKey)) << c.name;
        EXPECT_EQ(Asr::refusedKey(e), c.kind == Refused) << c.name;
        EXPECT_EQ(Asr::retryable(e), c.kind == Retry) << c.name;
        EXPECT_EQ(Asr::waitsForSettings(e), c.kind != Retry) << c.name;
    }
}

TEST_F(AsrTest, WrongKeyIsRefusedWhateverTheShape) {
    // The settings keep their own key, so the fake server itself turns each request down, in the
    // error form of the shape set.
    server.setKey(u"sk-the-right-one"_qs);
    for (const Shape shape : {Shape::OpenAi, Shape::WhisperCpp, Shape::Speaches, Shape::LocalAi}) {
        server.setShape(shape);
        const CloudError e = failure<CloudError>();
        EXPECT_TRUE(Asr::refusedKey(e)) << int(shape);
        // Spelled out here, while the table compares with keyRefusedText(), so a change of the
        // wording shows up in this test.
        EXPECT_EQ(e.message(), u"转写服务的 API key 不对，去设置里换一个"_qs);
    }
}

TEST_F(AsrTest, NotVerboseJsonIsRetried) {
    // Plain text is what a server that ignores response_format would send. The failure is then a
    // FormatError, not a CloudError, and changing the settings is not asked for.
    server.http().script("POST", FakeAsrServer::kPath, FakeReply::text("你好，世界"));
    const FormatError e = failure<FormatError>();
    EXPECT_TRUE(e.message().contains(u"verbose_json"_qs)) << e.message().toStdString();
    EXPECT_TRUE(Asr::retryable(e));
    EXPECT_FALSE(Asr::waitsForSettings(e));
}

TEST_F(AsrTest, NoReplyIsRetried) {
    AsrLimits limits;
    // A short base with nothing added per minute keeps the silent case quick, yet leaves room for
    // the 50 ms answer further down.
    limits.base = 200ms;
    limits.perMinute = 0ms;
    limits.bytesPerSecond = 0;
    asr.setLimits(limits);

    FakeReply silent = FakeReply::json(Json::object());
    // The request is taken but no answer comes, so the client's own time limit has to end the
    // wait; the JSON body is just a filler.
    silent.silent = true;
    server.http().script("POST", FakeAsrServer::kPath, silent);
    NetError slow = failure<NetError>();
    EXPECT_TRUE(slow.timedOut());
    EXPECT_EQ(slow.message(), u"转写没成功，稍后自动再试：转写服务太久没有回音"_qs);
    EXPECT_TRUE(Asr::retryable(slow));

    // Slow but inside the limit: answered.
    server.http().script(
        "POST", FakeAsrServer::kPath,
        FakeReply::json(FakeAsrServer::verboseJson(Shape::OpenAi, {}, 0)).after(50ms));
    // An empty segment list is a valid result, a recording in which nothing was said, and gives no
    // lines instead of an error.
    EXPECT_EQ(transcribe(stream).lines, Json::array());

    // Comes last because it turns the client away from the fake server. Nobody listens on this
    // port, so the connection fails at once, and timedOut() must tell that apart from the silent
    // server.
    settings["base"] = toStd(u"http://127.0.0.1:%1/v1"_qs.arg(FakeHttpServer::closedPort()));
    const NetError refused = failure<NetError>();
    EXPECT_FALSE(refused.timedOut());
    EXPECT_TRUE(refused.message().startsWith(Asr::retryPrefix()))
        << refused.message().toStdString();
    EXPECT_TRUE(refused.message().contains(u"拒绝连接"_qs)) << refused.message().toStdString();
    EXPECT_TRUE(Asr::retryable(refused));
}

TEST_F(AsrTest, TooLargeReplyIsRefused) {
    AsrLimits limits;
    limits.replyBytes = 64 * 1024;
    asr.setLimits(limits);
    QList<FakeSegment> many;
    // Each text is 24 bytes in UTF-8 and its times and keys add more than 30, so 2000 segments
    // pass 100 kB, well over the 64 KiB limit.
    for (int i = 0; i < 2000; ++i)
        many.push_back({double(i), double(i + 1), u"说了很多很多的话"_qs, {}});
    server.setSegments(many);
    const FormatError e = failure<FormatError>();
    EXPECT_TRUE(e.message().contains(u"回复太大"_qs)) << e.message().toStdString();
    EXPECT_TRUE(Asr::retryable(e));
}

TEST_F(AsrTest, NothingIsSentWithoutAnAddressOrARecording) {
    // These are found before any request is made. "///" counts as missing because nothing is left
    // once the slashes are gone; an ftp address is present but wrong, and so gets another text.
    // None is retryable, since the same input would fail the same way.
    const struct {
        const char *name;
        Json base;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"no address", nullptr, stream, Asr::missingBaseText()},
        {"only slashes", "///", stream, Asr::missingBaseText()},
        {"not http", "ftp://127.0.0.1/v1", stream, u"转写服务的地址不对"_qs},
        {"not a recording", jstr(server.base()), QByteArray("RIFF....WAVEfmt "), u"不是 Ogg"_qs},
    };
    for (const auto &c : cases) {
        settings["base"] = c.base;
        try {
            transcribe(c.bytes);
            ADD_FAILURE() << c.name << ": succeeded";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(c.says))
                << c.name << ": " << e.message().toStdString();
            EXPECT_FALSE(Asr::retryable(e)) << c.name;
        }
    }
    // Checked once after the loop, so a request sent by any of the cases is caught.
    EXPECT_TRUE(server.uploads().isEmpty());
}

TEST_F(AsrTest, LargeRecordingGoesInPiecesWithTheirOffsets) {
    const QByteArray big = fakeOpusStream(200, 10, 40); // 40 s in 200 pages
    AsrLimits limits;
    limits.pieceBytes = 8000;
    asr.setLimits(limits);
    server.setShape(Shape::WhisperCpp);
    // Each answer's times count from the start of its own piece, as a real server's would, and the
    // text carries the upload's number, so pieces sent out of order or offsets left out would show
    // in the lines.
    server.setAnswerer([](const AsrUpload &, int index) {
        return QList<FakeSegment>{{0.5, 1.5, u"第%1段开头"_qs.arg(index + 1), {}},
                                  {2.7, 3.0, u"第%1段后来"_qs.arg(index + 1), {}}};
    });
    const AsrTranscript t = transcribe(big);

    const OpusInfo info = readOpus(big);
    // Planned with the same function and limit, so this test checks that the client follows the
    // plan, sends the pieces in order and shifts their times; it doesn't check the plan itself.
    const QList<OpusCut> cuts = planOpusPieces(big, info, 8000);
    ASSERT_GE(cuts.size(), 4);
    EXPECT_EQ(t.pieces, cuts.size());
    const QList<AsrUpload> uploads = server.uploads();
    ASSERT_EQ(uploads.size(), cuts.size());
    Json expected = Json::array();
    for (qsizetype k = 0; k < cuts.size(); ++k) {
        const FormField *file = uploads[k].field("file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->fileName, "REC0001.ogg");
        EXPECT_EQ(file->value, opusPiece(big, info, cuts[k]));
        // The limit holds for the whole piece as uploaded, not just for the audio taken from the
        // source.
        EXPECT_LE(file->value.size(), 8000);
        EXPECT_EQ(uploads[k].names().size(), 5);
        for (const double at : {0.5, 2.7}) {
            // The offset is added before rounding down. For the second piece 3.6 + 2.7 = 6.3 gives
            // 6 s, whereas rounding each part first would give 3 + 2 = 5 and a clock one second
            // early.
            const QString clock = start.addSecs(qint64(std::floor(cuts[k].offset + at)))
                                      .time()
                                      .toString(u"HH:mm:ss"_qs);
            expected.push_back(Json::array({jstr(clock), jstr(u"第%1段%2"_qs.arg(k + 1).arg(
                                                             at < 1 ? u"开头"_qs : u"后来"_qs))}));
        }
        // Two segments are answered per piece, so piece k starts at index 2k.
        EXPECT_DOUBLE_EQ(t.segments[2 * k].start, cuts[k].offset + 0.5);
    }
    EXPECT_EQ(t.lines, expected);
    // Pieces of 18 pages, 3.6 s each: the second piece's lines fall 3.6 s later than its own
    // times say.
    EXPECT_DOUBLE_EQ(cuts[1].offset, 3.6);
    EXPECT_EQ(t.lines[2], line("09:59:34", "第2段开头"));
    EXPECT_EQ(t.lines[3], line("09:59:36", "第2段后来"));
}

TEST(AsrLimits, TotalGrowsWithTheRecording) {
    // All three parts are set here so the sums don't depend on the defaults: 60 s of sound and
    // 5000 bytes give 120 + 60 + 5 = 185 s.
    AsrLimits l;
    l.base = 120s;
    l.perMinute = 60s;
    l.bytesPerSecond = 1000;
    EXPECT_EQ(l.total(0, 0), 120s);
    EXPECT_EQ(l.total(30, 0), 150s);
    EXPECT_EQ(l.total(3 * 3600, 0), 120s + 180min);
    EXPECT_EQ(l.total(60, 5000), 185s);
    // A length no recording has still gives a finite limit.
    EXPECT_EQ(l.total(1e300, 0), 120s + std::chrono::hours(240));
}

TEST(RecordingStart, FirstRuleThatGivesATime) {
    const QDateTime ended(QDate(2026, 3, 1), QTime(12, 0)); // local time
    // Made from local time, like the expected values, so the test gives the same result in every
    // time zone.
    const qint64 tagAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toSecsSinceEpoch();
    const QByteArray tagged = fakeOpusStream(50, 10, 40, {u"DATE=2026-03-01T08:15:00"_qs});
    const QByteArray untagged = fakeOpusStream(50, 10, 40); // 10 s long
    using Rule = RecordingStart::Rule;
    // The rules are tried in order: the date in the file, then the card's tag, then the download
    // time less the recording's length, here 12:00:00 - 10 s = 11:59:50. A tag is passed over when
    // it is 0, when it is far too small to be a present-day time (1234 is some twenty minutes into
    // 1970), or when it lies after the download.
    const struct {
        const char *name;
        QByteArray file;
        quint32 tag;
        QDateTime at;
        Rule rule;
    } cases[] = {
        {"the file's date wins", tagged, quint32(tagAt), QDateTime(QDate(2026, 3, 1), QTime(8, 15)),
         Rule::File},
        {"the card's tag", untagged, quint32(tagAt), QDateTime(QDate(2026, 3, 1), QTime(9, 0)),
         Rule::CardTag},
        {"no tag", untagged, 0, ended.addSecs(-10), Rule::Download},
        {"a counter, not a time", untagged, 1234, ended.addSecs(-10), Rule::Download},
        {"a tag after the download", untagged, quint32(ended.toSecsSinceEpoch() + 3600),
         ended.addSecs(-10), Rule::Download},
    };
    for (const auto &c : cases) {
        const RecordingStart start = recordingStart(readOpus(c.file), c.tag, ended);
        EXPECT_EQ(start.at, c.at) << c.name;
        EXPECT_EQ(start.rule, c.rule) << c.name;
    }
    // The extra parentheses are needed: the comma inside the braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ((RecordingStart{ended, Rule::CardTag}.ruleName()), u"card"_qs);
}

TEST_F(AsrTest, RealRecordingGoesInPiecesThatDecode) {
    if (!ffmpegOpusAvailable())
        GTEST_SKIP() << "ffmpeg with libopus is not installed";
    QTemporaryDir dir;
    const QByteArray file =
        makeOpus(dir.path(), {.seconds = 120, .kbps = 16, .sound = u"speech"_qs, .metadata = {}});
    ASSERT_FALSE(file.isEmpty());
    AsrLimits limits;
    // 120 s at 16 kbit/s is about 240000 bytes, between three and four times this limit; asking
    // for at least 3 pieces leaves room for an encoder that stays under its rate.
    limits.pieceBytes = 64 * 1024;
    asr.setLimits(limits);
    const AsrTranscript t = transcribe(file);
    EXPECT_GE(t.pieces, 3);
    double heard = 0;
    for (const AsrUpload &u : server.uploads()) {
        ASSERT_TRUE(u.field("file"));
        // Every piece is decoded by itself, which works only if it is a complete file with its own
        // headers. Adding up the lengths then shows whether sound was lost or repeated at the
        // cuts.
        const std::optional<double> decoded = decodedSeconds(dir.path(), u.field("file")->value);
        ASSERT_TRUE(decoded);
        heard += *decoded;
    }
    // Each piece's decoder drops the pre-skip (6.5 ms) at its start.
    EXPECT_NEAR(heard, 120.0, 0.01 * t.pieces);
}
