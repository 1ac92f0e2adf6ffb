// The MCP server against a fixture library: the protocol's handshake and errors, every bad
// input an agent may send (each answered clearly while the server goes on), what it reads
// when the app writes meanwhile, that it writes nothing but drafts, and one run of the real
// program over pipes.

#include "core/storage/files.h"
#include "mcp/library_reader.h"
#include "mcp/line_splitter.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorela::mcp {
namespace {

// Every file under a folder with its size and modification time.
QMap<QString, QString> snapshot(const QString &dir) {
    QMap<QString, QString> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out.insert(f.filePath(), QString::number(f.size()) + u':' +
                                     QString::number(f.lastModified().toMSecsSinceEpoch()));
    }
    return out;
}

class McpServerTest : public ::testing::Test {
protected:
    McpServerTest() {
        dataDir = home.file(QStringLiteral("data"));
        libraryDir = home.file(QStringLiteral("资料"));
        test::FixtureLibraryShape shape;
        shape.days = 3;
        shape.lastDay = QDate(2024, 5, 3);
        test::run(test::writeFixtureLibrary(dataDir, libraryDir, shape));
        before = snapshot(home.path());
        tools.setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(9, 30)); });
    }

    // Sends one line and returns the parsed answer (a null Json when none came).
    Json send(const QByteArray &line) {
        const auto answer = server.handleLine(line);
        if (!answer)
            return Json();
        EXPECT_FALSE(answer->contains('\n'));
        return Json::parse(answer->toStdString());
    }
    Json request(const char *method, Json params, int id = 1) {
        Json r{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
        return send(QByteArray::fromStdString(r.dump()));
    }
    Json callTool(const char *name, Json args) {
        Json params{{"name", name}};
        if (!args.is_null())
            params["arguments"] = std::move(args);
        return request("tools/call", std::move(params));
    }
    // The text of a tool result; isError must be as expected.
    QString toolText(const Json &answer, bool isError) {
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
        if (!answer.contains("result"))
            return {};
        EXPECT_EQ(answer["result"]["isError"], isError) << answer.dump();
        return fromStd(answer["result"]["content"][0]["text"].get<std::string>());
    }
    Json toolJson(const char *name, Json args) {
        return Json::parse(toolText(callTool(name, std::move(args)), false).toStdString());
    }
    void expectStillServing() {
        const Json pong = request("ping", Json::object(), 99);
        EXPECT_EQ(pong["id"], 99);
        EXPECT_TRUE(pong["result"].is_object()) << pong.dump();
    }

    test::TempHome home;
    QString dataDir;
    QString libraryDir;
    QMap<QString, QString> before;
    LibraryReader reader{home.file(QStringLiteral("data"))};
    Tools tools{reader};
    Server server{tools};
};

TEST_F(McpServerTest, HandshakeNegotiatesTheVersion) {
    struct Case {
        const char *asked;
        const char *agreed;
    };
    for (const Case &c : {Case{"2025-06-18", "2025-06-18"}, Case{"2024-11-05", "2024-11-05"},
                          Case{"2025-11-25", "2025-11-25"}, Case{"1999-01-01", "2025-11-25"}}) {
        const Json answer = request("initialize", Json{{"protocolVersion", c.asked},
                                                       {"capabilities", Json::object()},
                                                       {"clientInfo", {{"name", "t"}}}});
        EXPECT_EQ(answer["result"]["protocolVersion"], c.agreed) << c.asked;
        EXPECT_EQ(answer["result"]["serverInfo"]["name"], "vorela-mcp");
        EXPECT_TRUE(answer["result"]["capabilities"]["tools"].is_object());
    }
    EXPECT_EQ(request("initialize", Json::object())["error"]["code"], kInvalidParams);
    // Notifications and the client's own responses are never answered.
    EXPECT_TRUE(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").is_null());
    EXPECT_TRUE(server.initialized());
    EXPECT_TRUE(send(R"({"jsonrpc":"2.0","id":7,"result":{}})").is_null());
    EXPECT_TRUE(send("   ").is_null());
    EXPECT_EQ(request("resources/list", Json::object())["error"]["code"], kMethodNotFound);
    const Json listed = request("tools/list", Json::object(), 3);
    EXPECT_EQ(listed["id"], 3);
    ASSERT_EQ(listed["result"]["tools"].size(), 8u);
    for (const Json &t : listed["result"]["tools"]) {
        EXPECT_EQ(t["inputSchema"]["type"], "object");
        EXPECT_EQ(t["inputSchema"]["additionalProperties"], false);
    }
}

// Lines that are no request at all: a JSON-RPC error with a null id, and the next line is
// served as usual.
TEST_F(McpServerTest, MalformedLinesAreRpcErrors) {
    QByteArray deep = QByteArray(2000, '[') + QByteArray(2000, ']');
    const QByteArray huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" +
                            QByteArray(kMaxLineBytes, 'a') + R"("}})";
    struct Case {
        QByteArray line;
        int code;
    };
    for (const Case &c :
         {Case{"this is not json", kParseError},
          Case{R"({"jsonrpc":"2.0","id":1,"method":"ping")", kParseError}, Case{deep, kParseError},
          Case{"\xff\xfe{}", kParseError}, Case{huge, kInvalidRequest},
          Case{R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kInvalidRequest},
          Case{R"("ping")", kInvalidRequest},
          Case{R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", kInvalidRequest},
          Case{R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kInvalidRequest},
          Case{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})", kInvalidParams}}) {
        const Json answer = send(c.line);
        ASSERT_TRUE(answer.contains("error")) << c.line.left(80).toStdString();
        EXPECT_EQ(answer["error"]["code"], c.code) << c.line.left(80).toStdString();
        EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
        expectStillServing();
    }
}

// Calls an agent can get wrong: each comes back as a clear error, the server goes on, and the
// library is untouched.
TEST_F(McpServerTest, BadToolCallsAreClearErrors) {
    // An unknown tool is a protocol error, as MCP says.
    const Json unknown = callTool("delete_everything", Json::object());
    EXPECT_EQ(unknown["error"]["code"], kInvalidParams);
    EXPECT_NE(unknown["error"]["message"].get<std::string>().find("delete_everything"),
              std::string::npos);
    expectStillServing();

    struct Case {
        const char *tool;
        Json args;
        const char *says;
    };
    const QList<Case> cases = {
        {"search_scenes", Json{{"query", 42}}, "query"},
        {"search_scenes", Json::object(), "缺少参数 query"},
        {"search_scenes", Json{{"query", "报价"}, {"limit", "ten"}}, "limit"},
        {"search_scenes", Json{{"query", "报价"}, {"limit", 2.5}}, "整数"},
        {"search_scenes", Json{{"query", "报价"}, {"lmit", 3}}, "lmit"},
        {"search_scenes", Json{{"query", " \u3000 "}}, "空的"},
        {"search_scenes", Json::array({"报价"}), "对象"},
        {"get_scene", Json{{"id", "20990101-000000-vrl"}}, "找不到场景"},
        {"get_scene", Json{{"id", Json::array()}}, "id"},
        {"list_days", Json{{"from", "2024-05-03"}, {"to", "2024-05-01"}}, "反了"},
        {"list_days", Json{{"from", "2024-13-01"}}, "yyyy-MM-dd"},
        {"list_days", Json{{"to", "../../etc"}}, "yyyy-MM-dd"},
        {"day_markdown", Json{{"day", "2020-01-01"}}, "这天还没有整理好的录音"},
        {"get_draft", Json{{"name", "../../state.json"}}, "没有这篇成稿"},
        {"save_draft", Json{{"body", "  "}}, "正文是空的"},
        {"save_draft", Json{{"body", "x"}, {"scene_id", "nope"}}, "找不到场景"},
        {"save_draft", Json{{"body", std::string(kMaxDraftChars + 1, 'x')}}, "太长"},
    };
    for (const Case &c : cases) {
        const QString text = toolText(callTool(c.tool, c.args), true);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says)))
            << c.tool << " " << c.args.dump() << " -> " << text.toStdString();
        expectStillServing();
    }
    EXPECT_EQ(snapshot(home.path()), before);
}

// A query of megabytes of one-character terms is refused before anything is searched (it once
// kept the server scanning for minutes), as is one of too many terms, in search and drafts.
TEST_F(McpServerTest, RecallPicksTheScenesAQuestionIsAboutWithWhy) {
    // Listed with its output schema.
    const Json list = request("tools/list", Json::object())["result"]["tools"];
    const auto it =
        std::find_if(list.begin(), list.end(), [](const Json &t) { return t["name"] == "recall"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ((*it)["inputSchema"]["required"], Json::array({"question"}));
    EXPECT_EQ((*it)["outputSchema"]["properties"]["scenes"]["maxItems"], 20);

    // The clock says Monday 2024-05-06: 上周四 is 2024-05-02.
    const Json answer = callTool("recall", Json{{"question", "上周四去乙工厂看到了什么"}});
    const Json got = Json::parse(toolText(answer, false).toStdString());
    EXPECT_EQ(answer["result"]["structuredContent"], got);
    EXPECT_EQ(got["question"], "上周四去乙工厂看到了什么");
    ASSERT_FALSE(got["scenes"].empty());
    EXPECT_LE(got["scenes"].size(), 20u);
    const Json &first = got["scenes"][0];
    EXPECT_EQ(first["id"], "20240502-121200-vrl");
    EXPECT_EQ(first["day"], "2024-05-02");
    EXPECT_EQ(first["category"], "现场调研");
    EXPECT_EQ(first["title"], "参观乙工厂产线");
    EXPECT_EQ(first["why"], "上周四 · 乙工厂");
    for (const Json &s : got["scenes"])
        for (const char *key : {"id", "day", "time", "category", "title", "why"})
            EXPECT_TRUE(s[key].is_string()) << s.dump();

    // Read against another now, with the scene in view first.
    const Json other = toolJson("recall", Json{{"question", "昨天开的会"},
                                               {"now", "2024-05-03T18:00:00"},
                                               {"scene_id", "20240501-103600-vrl"}});
    ASSERT_GE(other["scenes"].size(), 2u);
    EXPECT_EQ(other["scenes"][0]["id"], "20240501-103600-vrl");
    EXPECT_EQ(other["scenes"][0]["why"], "正在看");
    EXPECT_EQ(other["scenes"][1]["id"], "20240502-092300-vrl");
    EXPECT_EQ(other["scenes"][1]["why"], "昨天 · 开会");

    const struct {
        Json args;
        const char *says;
    } bad[] = {
        {Json::object(), "缺少参数 question"},
        {Json{{"question", " \u3000 "}}, "问题是空的"},
        {Json{{"question", "会"}, {"now", "2024-05-06"}}, "now 应是"},
        {Json{{"question", "会"}, {"scene_id", "nope"}}, "找不到场景"},
        {Json{{"question", "会"}, {"when", "x"}}, "when"},
        {Json{{"question", std::string(300, 'a')}}, "太长"},
    };
    for (const auto &c : bad)
        EXPECT_TRUE(toolText(callTool("recall", c.args), true).contains(QString::fromUtf8(c.says)))
            << c.args.dump();
    expectStillServing();
}

TEST_F(McpServerTest, SearchScenesNarrowsByDaysAndCategory) {
    const auto ids = [&](Json args) {
        args["query"] = "赵工";
        const Json got = toolJson("search_scenes", args);
        QStringList out;
        for (const Json &h : got["hits"])
            out << fromStd(h["id"].get<std::string>());
        EXPECT_EQ(got["total"], out.size()) << got.dump();
        return out;
    };
    EXPECT_EQ(ids(Json::object()),
              (QStringList{u"20240502-121200-vrl"_qs, u"20240501-122600-vrl"_qs}));
    EXPECT_EQ(ids(Json{{"from", "2024-05-02"}}), QStringList{u"20240502-121200-vrl"_qs});
    EXPECT_EQ(ids(Json{{"to", "2024-05-01"}}), QStringList{u"20240501-122600-vrl"_qs});
    EXPECT_EQ(ids(Json{{"from", "2024-05-01"}, {"to", "2024-05-01"}}),
              QStringList{u"20240501-122600-vrl"_qs});
    EXPECT_EQ(ids(Json{{"category", "现场调研"}}), QStringList{u"20240502-121200-vrl"_qs});
    // An older name reads as its row.
    EXPECT_EQ(ids(Json{{"category", "商业洽谈"}}), QStringList{u"20240501-122600-vrl"_qs});
    EXPECT_TRUE(ids(Json{{"category", "开会"}}).isEmpty());

    const struct {
        Json args;
        const char *says;
    } bad[] = {
        {Json{{"query", "赵工"}, {"from", "5月1日"}}, "from 应是 yyyy-MM-dd"},
        {Json{{"query", "赵工"}, {"from", "2024-05-03"}, {"to", "2024-05-01"}}, "日期范围反了"},
        {Json{{"query", "赵工"}, {"category", "开车"}}, "没有这个类别"},
        {Json{{"query", "赵工"}, {"category", 3}}, "category"},
    };
    for (const auto &c : bad)
        EXPECT_TRUE(
            toolText(callTool("search_scenes", c.args), true).contains(QString::fromUtf8(c.says)))
            << c.args.dump();
}

TEST_F(McpServerTest, AQueryPastTheBoundsIsRefusedAtOnce) {
    // 3.8 MB, just within the longest request line the server reads.
    const std::string huge = QStringList(950000, QStringLiteral("的")).join(u' ').toStdString();
    const std::string many = QStringList(17, QStringLiteral("报价")).join(u' ').toStdString();
    struct Case {
        const char *tool;
        std::string query;
        const char *says;
    } cases[] = {
        {"search_scenes", huge, "搜索词太长了，最多 200 个字"},
        {"list_drafts", huge, "搜索词太长了，最多 200 个字"},
        {"search_scenes", many, "搜索词太多了，最多 16 个"},
        {"list_drafts", many, "搜索词太多了，最多 16 个"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        const QString text = toolText(callTool(c.tool, Json{{"query", c.query}}), true);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(u" / "_qs)) << "bilingual, as every tool error";
        EXPECT_LT(text.size(), 200) << "the query is not echoed";
        expectStillServing();
    }
    // Within the bounds the same words search as ever.
    const Json hits =
        toolJson("search_scenes",
                 Json{{"query", QStringList(16, QStringLiteral("的")).join(u' ').toStdString()}});
    EXPECT_GT(hits["total"].get<int>(), 0);
}

TEST_F(McpServerTest, HugeLimitsAreClamped) {
    for (const Json &limit : {Json(1000000), Json(1e300), Json(-5), Json(std::uint64_t(1) << 63)}) {
        const Json hits = toolJson("search_scenes", Json{{"query", "的"}, {"limit", limit}});
        const qsizetype expected =
            limit.get<double>() < 1
                ? 1
                : std::min<qsizetype>(hits["total"].get<qsizetype>(), kMaxSearchHits);
        EXPECT_EQ(hits["returned"], expected) << limit.dump();
        EXPECT_EQ(hits["hits"].size(), size_t(expected));
        const Json days = toolJson("list_days", Json{{"limit", limit}});
        EXPECT_LE(days["days"].size(), size_t(kMaxDays));
    }
}

TEST_F(McpServerTest, DraftTitlesNeverLeaveTheDraftsFolder) {
    const QString drafts = libraryDir + QStringLiteral("/成稿");
    for (const char *title : {"../../../escape", "/etc/passwd", "a\\..\\b", "..", "\n\t/"}) {
        const Json saved = toolJson("save_draft", Json{{"title", title}, {"body", "正文"}});
        const QString path = fromStd(saved["path"].get<std::string>());
        EXPECT_EQ(QFileInfo(path).absolutePath(), drafts) << title;
        EXPECT_TRUE(QFileInfo(path).isFile());
    }
    // The two named ones in the same minute: one name, then the same with " (2)".
    const QStringList names = QDir(drafts).entryList({QStringLiteral("2024-05-06 09.30 *")});
    EXPECT_EQ(names.size(), 5) << names.join(u" | ").toStdString();
    const auto after = snapshot(home.path());
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!it.key().startsWith(drafts + u'/')) {
            EXPECT_EQ(before.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    for (const QString &p : before.keys())
        EXPECT_TRUE(after.contains(p));
}

TEST_F(McpServerTest, NothingOutsideTheLibraryIsReadThroughALinkOrASpecialFile) {
    const QString secret = home.file(QStringLiteral("id_ed25519"));
    writeFileAtomic(secret, "PRIVATE KEY");
    const QString drafts = libraryDir + QStringLiteral("/成稿");
    QDir().mkpath(drafts);
    ASSERT_TRUE(QFile::link(secret, drafts + QStringLiteral("/2024-05-06 09.00 leak.md")));
    // A FIFO nobody writes to: an ordinary open of it waits for ever.
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(drafts + QStringLiteral("/2024-05-06 09.01 pipe.md")).constData(),
            0600),
        0);
    writeFileAtomic(drafts + QStringLiteral("/2024-05-06 09.02 mine.md"), "# 我的\n\n正文");

    const Json list = toolJson("list_drafts", Json::object());
    QStringList names;
    for (const Json &d : list["drafts"])
        names << fromStd(d["name"].get<std::string>());
    EXPECT_TRUE(names.contains(QStringLiteral("2024-05-06 09.02 mine.md"))) << list.dump();
    EXPECT_FALSE(names.contains(QStringLiteral("2024-05-06 09.00 leak.md")));
    EXPECT_FALSE(names.contains(QStringLiteral("2024-05-06 09.01 pipe.md")));
    for (const char *name : {"2024-05-06 09.00 leak.md", "2024-05-06 09.01 pipe.md"}) {
        const QString text = toolText(callTool("get_draft", Json{{"name", name}}), true);
        EXPECT_FALSE(text.contains(QStringLiteral("PRIVATE KEY")));
    }

    // A scene whose note file was swapped for a link out of the library: the note is made from
    // the scene, the linked file is not read.
    const Json hits = toolJson("search_scenes", Json{{"query", "报价"}});
    ASSERT_FALSE(hits["hits"].empty());
    const Json id = hits["hits"][0]["id"];
    const Json scene = toolJson("get_scene", Json{{"id", id}});
    const QString note = fromStd(scene["note"].get<std::string>());
    std::optional<Scene> found = reader.sceneById(fromStd(id.get<std::string>()));
    ASSERT_TRUE(found && !found->file().isEmpty());
    ASSERT_TRUE(QFile::remove(found->file()));
    ASSERT_TRUE(QFile::link(secret, found->file()));
    const Json again = toolJson("get_scene", Json{{"id", id}});
    EXPECT_FALSE(fromStd(again["note"].get<std::string>()).contains(QStringLiteral("PRIVATE")));
    EXPECT_EQ(fromStd(again["note"].get<std::string>()), note);
    expectStillServing();
}

TEST_F(McpServerTest, ADraftTitleWithANulNeverReplacesAFileOfTheCutName) {
    const QString drafts = libraryDir + QStringLiteral("/成稿");
    QDir().mkpath(drafts);
    const QString mine = drafts + QStringLiteral("/2024-05-06 09.30 notes");
    writeFileAtomic(mine, "the user's own");
    const Json saved =
        toolJson("save_draft", Json{{"title", std::string("notes\0", 6)}, {"body", "正文"}});
    const QString path = fromStd(saved["path"].get<std::string>());
    EXPECT_FALSE(path.contains(QChar(0)));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("2024-05-06 09.30 notes.md"));
    EXPECT_EQ(readFileBytes(mine), QByteArray("the user's own"));
}

TEST_F(McpServerTest, ReadsOnlyWhatChangedSinceTheLastCall) {
    const Json first = toolJson("search_scenes", Json{{"query", "报价"}});
    const auto read = [&] { return reader.filesRead().parsed + reader.filesRead().fromCache; };
    const qsizetype parsed = read();
    ASSERT_GT(parsed, 0);
    // The app's start-up cache knew every result file as it is: none was parsed.
    EXPECT_EQ(reader.filesRead().parsed, 0);
    toolJson("list_days", Json::object());
    EXPECT_EQ(read(), parsed); // nothing changed: nothing read again

    // The app rewrites one result (a new file renamed over it): only that one is read again,
    // and the change shows.
    const QString hidden = libraryDir + QStringLiteral("/.pemmo");
    const QString file = QDir(hidden)
                             .entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)
                             .first()
                             .filePath();
    Json result = Json::parse(readFileBytes(file).toStdString());
    result["scenes"][0]["title"] = "刚改的标题";
    writeFileAtomic(file, dumpIndent1(result));
    const Json hits = toolJson("search_scenes", Json{{"query", "刚改的标题"}});
    ASSERT_EQ(hits["hits"].size(), 1u);
    EXPECT_EQ(hits["hits"][0]["id"], result["scenes"][0]["id"]);
    EXPECT_EQ(read(), parsed + 1);
    EXPECT_EQ(reader.filesRead().parsed, 1);

    // The app moves the library: the state file names another folder, which is read.
    const QString other = home.file(QStringLiteral("另一个资料"));
    QDir().mkpath(other);
    Json state = Json::parse(readFileBytes(dataDir + QStringLiteral("/state.json")).toStdString());
    state["settings"]["library"] = toStd(other);
    writeFileAtomic(dataDir + QStringLiteral("/state.json"), dumpCompact(state));
    EXPECT_EQ(toolJson("search_scenes", Json{{"query", "报价"}})["total"], 0);
    EXPECT_EQ(toolJson("list_days", Json::object())["days"].size(), 0u);
}

// The app's search file: the server answers from it as the scan would, writes nothing, and
// opens it again once the app replaced it; a result the app changed meanwhile is found at once.
TEST_F(McpServerTest, AnswersFromTheSearchFileTheAppWroteAndOpensItAgainOnceReplaced) {
    const auto appRuns = [&](int written) {
        Store app(dataDir);
        test::run(app.load());
        SearchService appSearch(&app, dataDir);
        appSearch.warmTimer()->setInterval(0);
        ASSERT_TRUE(test::spinUntil([&] { return appSearch.fileCounts().written == written; }));
    };
    appRuns(1);
    const auto files = snapshot(home.path());
    const auto expectScan = [&](const char *query) {
        SCOPED_TRACE(query);
        const Json got = toolJson("search_scenes", Json{{"query", query}, {"limit", 200}});
        const QList<SearchHit> want = searchScenes(reader.scenes(), QString::fromUtf8(query));
        ASSERT_EQ(got["total"], want.size());
        for (qsizetype i = 0; i < want.size() && i < 200; ++i)
            EXPECT_EQ(got["hits"][size_t(i)]["id"], toStd(want[i].scene.id())) << i;
    };
    expectScan("报价");
    expectScan("的");
    EXPECT_EQ(reader.search().fileCounts().opened, 1);
    EXPECT_EQ(reader.search().fileCounts().written, 0);
    EXPECT_EQ(snapshot(home.path()), files) << "the server wrote into the app's folders";

    const QString file = QDir(libraryDir + QStringLiteral("/.pemmo"))
                             .entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)
                             .first()
                             .filePath();
    Json result = Json::parse(readFileBytes(file).toStdString());
    result["scenes"][0]["title"] = "刚改的标题";
    writeFileAtomic(file, dumpIndent1(result));
    expectScan("刚改的标题");
    EXPECT_EQ(reader.search().fileCounts().opened, 1);
    appRuns(1); // the app's next start makes the next file
    expectScan("刚改的标题");
    expectScan("报价");
    EXPECT_EQ(reader.search().fileCounts().opened, 2);
}

// The stdio framing: lines end only at line feeds, whatever bytes they hold and however the
// stream is cut into reads; a line past the limit is one "too long" and the next is whole.
TEST(LineSplitter, CutsAtLineFeedsOnly) {
    const QByteArray stream =
        QByteArray("a\0b\n{\"x\":1}\r\n", 13) + "0123456789abc\n" + "\n" + "12345678\n" + "last";
    const QList<std::optional<QByteArray>> expected = {
        QByteArray("a\0b", 3), QByteArray("{\"x\":1}"), std::nullopt,
        QByteArray(),          QByteArray("12345678"),  QByteArray("last")};
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(5), stream.size()}) {
        QList<std::optional<QByteArray>> got;
        LineSplitter lines(8, [&got](const std::optional<QByteArray> &l) { got.append(l); });
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            lines.feed(stream.constData() + at, std::min(chunk, stream.size() - at));
        lines.finish();
        EXPECT_EQ(got, expected) << "reads of " << chunk;
    }
}

// The real program over pipes: every line on its standard output is one protocol message, in
// the order of the requests, whatever came in.
TEST_F(McpServerTest, ProgramAnswersLineByLineOnStdout) {
    QProcess p;
    p.setProgram(QStringLiteral(VORELA_MCP_PROGRAM));
    p.setArguments({QStringLiteral("--data-dir"), dataDir});
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray in;
    in += QByteArray("not json \0 at all\n", 18);
    in += QByteArray(kMaxLineBytes + 100, 'x') + "\n";
    in +=
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n";
    in += R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
          "\r\n";
    in +=
        R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"search_scenes","arguments":{"query":"报价","limit":1}}})"
        "\n";
    in += R"({"jsonrpc":"2.0","id":3,"method":"ping"})"; // the last line without a line feed
    p.write(in);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 6) << lines.join("\n").left(2000).toStdString(); // 5 + the empty tail
    EXPECT_TRUE(lines[5].isEmpty());
    QList<Json> answers;
    for (qsizetype i = 0; i < 5; ++i) {
        answers.append(Json::parse(lines[i].toStdString()));
        EXPECT_EQ(answers.last()["jsonrpc"], "2.0");
    }
    EXPECT_EQ(answers[0]["error"]["code"], kParseError);
    EXPECT_EQ(answers[1]["error"]["code"], kInvalidRequest);
    EXPECT_EQ(answers[2]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(answers[3]["id"], "s");
    EXPECT_EQ(answers[3]["result"]["isError"], false);
    const Json hits = Json::parse(answers[3]["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(hits["hits"].size(), 1u);
    EXPECT_EQ(answers[4]["id"], 3);
    EXPECT_EQ(snapshot(home.path()), before);
}

} // namespace
} // namespace vorela::mcp
