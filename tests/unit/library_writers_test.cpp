#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/result_files.h"
#include "support/async.h"
#include "support/library/temp_home.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::TempHome;

namespace {
Scene scene(const char *json, const char *stem = "REC1") {
    return Scene(Json::parse(json), QString::fromUtf8(stem));
}

// Waits on the event loop until *flag is set.
QCoro::Task<> untilTrue(bool *flag) {
    while (!*flag) {
        QTimer t;
        t.setSingleShot(true);
        t.start(1);
        co_await t;
    }
}

struct LibraryFixture : ::testing::Test {
    TempHome home;
    Library lib{home.file(QStringLiteral("lib"))};
    void SetUp() override { run(lib.ensure()); }
    QString root() const { return lib.path(); }
    // Puts the scenes of one recording as the store does: its notes and result file, then the
    // files it shares with other recordings, derived from every result file.
    void put(const QString &stem, QList<Scene> earlier, QList<Scene> now) const {
        auto shared = std::make_shared<Library>(root());
        run(putResultFiles(shared, stem, Json{{"lines", Json::array()}}, earlier, now));
        run(putSharedFiles(shared, earlier, now));
    }
};

// A scene of its own map (a copy keeps what was put before a change).
Scene copyOf(const Scene &s) {
    return Scene(Json(*s.data), s.stem);
}
} // namespace

TEST(LibraryWriters, ClockOf) {
    const struct {
        double in;
        const char *out;
    } cases[] = {{0, "0:00"},       {205.4, "3:25"},   {59.5, "1:00"},
                 {3599.4, "59:59"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(clockOf(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(LibraryWriters, NoteMdFull) {
    const Scene s = scene(R"({"id":"20240501-093000-vrl","start":"2024-05-01T09:30:00",
        "end":"2024-05-01T10:15:40","category":"开会","title":"周会","event":"过了一遍进度",
        "place":"三楼","people":["王总","小李"],"offset":205.4,"body":"## 会议概要\n结论",
        "text":[["09:30:01","开始吧"],["09:30:05","好"]]})");
    EXPECT_EQ(noteMd(s), QStringLiteral("# 周会\n\n"
                                        "- **时间**：2024-05-01 09:30–10:15（45 分钟）\n"
                                        "- **地点**：三楼\n"
                                        "- **人物**：王总、小李\n"
                                        "- **类别**：开会\n"
                                        "- **事件**：过了一遍进度\n"
                                        "- **录音**：录音/REC1.m4a，从 3:25 开始\n"
                                        "\n"
                                        "## 会议概要\n结论\n\n"
                                        "## 逐字稿\n\n"
                                        "**[09:30:01]** 开始吧  \n"
                                        "**[09:30:05]** 好  \n"));
}

TEST(LibraryWriters, NoteMdShortSceneWithoutTranscript) {
    const Scene s = scene(R"({"start":"2024-05-01T09:30:00","end":"2024-05-01T09:30:40",
        "category":"商业洽谈","title":"t","subject":"","event":""})");
    EXPECT_EQ(noteMd(s), QStringLiteral("# t\n\n"
                                        "- **时间**：2024-05-01 09:30–09:30（不到 1 分钟）\n"
                                        "- **类别**：商务洽谈\n"
                                        "- **事件**：\n"
                                        "- **录音**：录音/REC1.m4a，从 0:00 开始\n"
                                        "\n"));
}

TEST(LibraryWriters, LegacyBody) {
    const Scene s = scene(R"({"minutes_md":"# 纪要\n正文 # 不动\n## 议题","views":["v1"],
        "memorable":[{"text":"金句"}],"actions":[{"text":"发合同","who":"王总"},{"text":"整理","who":""}],
        "reminders":[{"text":"开会","when":"周五"}]})");
    EXPECT_EQ(legacyBody(s), QStringLiteral("## 纪要\n正文 # 不动\n### 议题\n\n"
                                            "## 核心观点\n\n- v1\n\n"
                                            "## 值得记住的\n\n- 「金句」\n\n"
                                            "## 下一步行动\n\n- 发合同（王总）\n- 整理\n\n"
                                            "## 提醒事项\n\n- 开会（周五）"));
    EXPECT_EQ(legacyBody(scene("{}")), QString());
}

TEST_F(LibraryFixture, WriteNoteMovesTheNoteWhenTheTitleChanges) {
    Scene s = scene(R"({"id":"x","start":"2024-05-01T09:30:00","end":"2024-05-01T10:00:00",
        "category":"开会","title":"周会/一","event":"e"})");
    const QString first = run(lib.writeNote(s));
    EXPECT_EQ(first, root() + QStringLiteral("/会议纪要/2024-05-01 09.30 周会一.md"));
    EXPECT_EQ(s.file(), first);
    EXPECT_TRUE(QFileInfo::exists(first));

    s.set("title", "周会二");
    const QString second = run(lib.writeNote(s));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));

    run(lib.writeDay(QStringLiteral("2024-05-01"), {s}));
    EXPECT_EQ(readFileText(root() + QStringLiteral("/每日/2024-05-01.md")),
              QStringLiteral("# 2024-05-01\n\n- **09:30–10:00** [开会] 周会二（[笔记](<../会议纪要/"
                             "2024-05-01 09.30 周会二.md>)）\n  e\n"));

    // A "file" outside the library is never deleted.
    const QString outside = home.write(QStringLiteral("keep.md"), "mine");
    s.set("file", jstr(outside));
    run(lib.writeNote(s));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(LibraryFixture, WriteDayLinesAndTodos) {
    const Scene a = scene(R"({"start":"2024-05-01T14:00:00","end":"2024-05-01T14:20:00",
        "category":"嘉宾分享","title":"讲座","event":"",
        "actions":[{"t":"","text":"买书","who":"我"}],
        "reminders":[{"t":"","text":"交作业","when":"周五"},{"t":"","text":"复习","when":""}]})");
    run(lib.writeDay(QStringLiteral("2024-05-01"), {a}));
    EXPECT_EQ(readFileText(root() + QStringLiteral("/每日/2024-05-01.md")),
              QStringLiteral("# 2024-05-01\n\n- **14:00–14:20** [听课讲座] 讲座\n"
                             "  - [ ] 买书\n  - [ ] 交作业（周五）\n  - [ ] 复习\n"));
    run(lib.writeDay(QStringLiteral("2024-05-02"), {}));
    EXPECT_EQ(readFileText(root() + QStringLiteral("/每日/2024-05-02.md")),
              QStringLiteral("# 2024-05-02\n\n"));
    EXPECT_THROW(run(lib.writeDay(QStringLiteral("../../evil"), {})), FileError);
}

TEST_F(LibraryFixture, WriteTranscript) {
    const Json lines = Json::parse(R"([["09:00:01","你好"],["09:00:03","在的","extra"]])");
    run(lib.writeTranscript(QStringLiteral("R1"), QStringLiteral("2024-05-01T09:00:00"), lines));
    EXPECT_EQ(readFileText(lib.transcript(QStringLiteral("R1"))),
              QStringLiteral("# R1 逐字稿\n\n开录：2024-05-01 09:00\n\n**[09:00:01]** 你好  \n"
                             "**[09:00:03]** 在的  "));
    // A start shorter than a full date-time is written as far as it goes.
    run(lib.writeTranscript(QStringLiteral("R2"), QStringLiteral("2024-05-01T9"), Json::array()));
    EXPECT_EQ(readFileText(lib.transcript(QStringLiteral("R2"))),
              QStringLiteral("# R2 逐字稿\n\n开录：2024-05-01 9\n"));
    run(lib.writeTranscript(QStringLiteral("R3"), QString(), Json::array()));
    EXPECT_EQ(readFileText(lib.transcript(QStringLiteral("R3"))),
              QStringLiteral("# R3 逐字稿\n\n"));
    EXPECT_THROW(run(lib.writeTranscript(QStringLiteral("../R"), QString(), Json::array())),
                 FileError);
}

TEST(LibraryWriters, SectionRule) {
    const QString sec = QStringLiteral("<!-- a -->\n新\n<!-- /a -->");
    // Append after the text without its trailing white space.
    EXPECT_EQ(applySection(QStringLiteral("# 头\n\n说明\n\n\n"), QStringLiteral("a"), sec),
              QStringLiteral("# 头\n\n说明\n\n") + sec + u'\n');
    // Replace in place; edits outside the markers and other sections stay.
    const QString current = QStringLiteral("# 头\n我的批注\n<!-- a -->\n旧\n多行\n<!-- /a -->\n"
                                           "中间的编辑\n<!-- b -->\nB\n<!-- /b -->\n");
    EXPECT_EQ(applySection(current, QStringLiteral("a"), sec),
              QStringLiteral("# 头\n我的批注\n") + sec +
                  QStringLiteral("\n中间的编辑\n<!-- b -->\nB\n<!-- /b -->\n"));
}

TEST(LibraryWriters, MergeSectionsKeepsEveryTextThatIsNotTheAppsOwn) {
    const auto sec = [](const char *id) {
        return std::pair{
            QString::fromUtf8(id),
            QStringLiteral("<!-- %1 -->\n新%1\n<!-- /%1 -->").arg(QString::fromUtf8(id))};
    };
    // "x" is a section of a result that has not reached this computer: no scene holds it.
    const auto owned = [](const QString &id) { return id != QStringLiteral("x"); };
    const QString header = QStringLiteral("# 头\n\n说明\n");
    const struct {
        std::optional<QString> current;
        QList<std::pair<QString, QString>> sections;
        QString expected;
    } cases[] = {
        {std::nullopt,
         {sec("a"), sec("b")},
         QStringLiteral(
             "# 头\n\n说明\n\n<!-- a -->\n新a\n<!-- /a -->\n\n<!-- b -->\n新b\n<!-- /b -->\n")},
        {std::nullopt, {}, QStringLiteral("# 头\n\n说明\n")},
        // Sections are replaced and ordered as given; the user's text stays after the one it
        // followed, blank lines around it made one.
        {QStringLiteral(
             "# 我的头\n<!-- b -->\n旧b\n<!-- /b -->\n\n\n  缩进的批注\n\n<!-- a -->\n旧a\n"
             "<!-- /a -->\n末尾\n\n"),
         {sec("a"), sec("b")},
         QStringLiteral("# 我的头\n\n<!-- a -->\n新a\n<!-- /a -->\n\n末尾\n\n<!-- b -->\n新b\n"
                        "<!-- /b -->\n\n  缩进的批注\n")},
        // A section that goes leaves its follower after the nearest earlier one that stays.
        {QStringLiteral("头\n<!-- a -->\nA\n<!-- /a -->\n甲\n<!-- c -->\nC\n<!-- /c -->\n丙\n"),
         {sec("a")},
         QStringLiteral("头\n\n<!-- a -->\n新a\n<!-- /a -->\n\n甲\n\n丙\n")},
        {QStringLiteral("头\n<!-- c -->\nC\n<!-- /c -->\n丙\n"), {}, QStringLiteral("头\n\n丙\n")},
        // A section no scene holds, and a marker without its end, are kept as they are.
        {QStringLiteral(
             "头\n<!-- x -->\n别处的\n<!-- /x -->\n<!-- a -->\nA\n<!-- /a -->\n<!-- y -->"),
         {sec("a")},
         QStringLiteral("头\n<!-- x -->\n别处的\n<!-- /x -->\n\n<!-- a -->\n新a\n<!-- /a -->\n\n"
                        "<!-- y -->\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mergeSections(c.current, header, c.sections, owned), c.expected)
            << c.current.value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(LibraryFixture, IdeasFileSections) {
    Scene s = scene(R"({"id":"20240501-210000-vrl","start":"2024-05-01T21:00:00",
        "end":"2024-05-01T21:10:00","category":"个人感悟","title":"想通了","place":"家",
        "body":"## 触发\n散步\n\n## 感悟了什么\n- **观点**：慢就是快\n\n## 演讲素材\n金句一\n"})",
                    "R1");
    put(QStringLiteral("R1"), {}, {s});
    const QString expectedSection =
        QStringLiteral("<!-- 20240501-210000-vrl -->\n## 2024-05-01 21:00 · 家 · 想通了\n\n"
                       "### 感悟了什么\n- **观点**：慢就是快\n\n### 演讲素材\n金句一\n<!-- "
                       "/20240501-210000-vrl -->");
    const QString header = QStringLiteral(
        "# 观点库\n\n平时说出来的感悟、对未来的判断、能拿去演讲的素材，新的在后面。");
    EXPECT_EQ(readFileText(lib.ideasFile()),
              header + QStringLiteral("\n\n") + expectedSection + u'\n');

    // A second scene without the named sections: its own headings go one level down.
    const Scene t = scene(R"({"id":"20240502-080000-vrl","start":"2024-05-02T08:00:00",
        "end":"2024-05-02T08:10:00","category":"个人感悟","title":"早","body":"## 随想\n内容"})",
                          "R2");
    put(QStringLiteral("R2"), {}, {t});
    // Writing the first again keeps one section at its first place.
    Scene again = copyOf(s);
    again.set("title", "想通了二");
    put(QStringLiteral("R1"), {s}, {again});
    const QString text = readFileText(lib.ideasFile());
    EXPECT_EQ(text.count(QStringLiteral("<!-- 20240501-210000-vrl -->")), 1);
    EXPECT_LT(text.indexOf(QStringLiteral("想通了二")),
              text.indexOf(QStringLiteral("### 随想\n内容")));

    // Other categories never touch the ideas file.
    const Scene other =
        scene(R"({"id":"o","start":"2024-05-03T08:00:00","end":"2024-05-03T08:10:00",
        "category":"自言自语","title":"x","body":"## 演讲素材\n不该进来"})",
              "R3");
    put(QStringLiteral("R3"), {}, {other});
    EXPECT_FALSE(readFileText(lib.ideasFile()).contains(QStringLiteral("不该进来")));
}

TEST_F(LibraryFixture, SubjectFilesAndHistory) {
    auto visit = [](const char *id, const char *day, const char *stem) {
        return Scene(Json{{"id", id},
                          {"start", std::string(day) + "T10:00:00"},
                          {"end", std::string(day) + "T11:00:00"},
                          {"category", "现场调研"},
                          {"title", "看工厂"},
                          {"event", "参观产线"},
                          {"subject", "宏达/工厂"},
                          {"body", std::string("## 关键信息\n") + day}},
                     QString::fromUtf8(stem));
    };
    const Scene first = visit("v1", "2024-05-01", "R1");
    put(QStringLiteral("R1"), {}, {first});
    EXPECT_EQ(lib.subjects(), QStringList{QStringLiteral("宏达工厂")});
    EXPECT_EQ(readFileText(lib.subjectFile(QStringLiteral("宏达/工厂"))),
              QStringLiteral("# 调研对象：宏达/工厂\n\n同一个对象的历次调研，新的在后面。\n\n"
                             "<!-- v1 -->\n## 2024-05-01 10:00 看工厂\n\n参观产线\n\n## 关键信息\n"
                             "2024-05-01\n<!-- /v1 -->\n"));
    // Only the scene's own section: no history.
    EXPECT_EQ(lib.subjectHistory(QStringLiteral("宏达/工厂"), QStringLiteral("v1")), QString());
    EXPECT_EQ(lib.subjectHistory(QStringLiteral("没去过"), QStringLiteral("v1")), QString());
    EXPECT_EQ(lib.subjectHistory(QString(), QStringLiteral("v1")), QString());

    put(QStringLiteral("R2"), {}, {visit("v2", "2024-06-01", "R2")});
    const QString history = lib.subjectHistory(QStringLiteral("宏达/工厂"), QStringLiteral("v2"));
    EXPECT_TRUE(history.contains(QStringLiteral("<!-- v1 -->")));
    EXPECT_FALSE(history.contains(QStringLiteral("v2")));
    EXPECT_TRUE(lib.subjectHistory(QStringLiteral("宏达/工厂"), QStringLiteral("v9"))
                    .contains(QStringLiteral("<!-- v2 -->")));
}

TEST_F(LibraryFixture, SubjectsLeaveOutASyncEnginesCopies) {
    // The subject list goes to the model: a conflict copy of a subject file must not offer
    // itself as one more subject. A user's own file that only says "conflicted copy" is kept.
    makeDirs(lib.subjectsDir());
    for (const char *name :
         {"甲公司.md", "甲公司.sync-conflict-20261229-101010-ABCDEFG.md",
          "甲公司 (conflicted copy 2026-12-29 101010).md",
          "甲公司 (Someone's conflicted copy 2026-12-29).md", ".syncthing.甲公司.md.tmp",
          "~syncthing~甲公司.md.tmp", "会议 (conflicted copy).md"})
        writeFileAtomic(lib.subjectsDir() + u'/' + QString::fromUtf8(name), "# x\n");
    EXPECT_EQ(lib.subjects(),
              (QStringList{QStringLiteral("会议 (conflicted copy)"), QStringLiteral("甲公司")}));
}

TEST_F(LibraryFixture, OverlappingWritesOfOneSharedFileKeepEverySection) {
    // A pass and a note redo writing the same subject file at once (also through two Library
    // objects on one folder): while another writer holds the file's turn, every writer waits
    // and then writes in arrival order, so no section is lost.
    const Library other(root());
    const QString file = lib.subjectFile(QStringLiteral("门店"));
    bool release = false;
    auto holder = [](QString path, bool *release) -> QCoro::Task<> {
        const FileTurn turn = co_await TurnFor(path);
        makeDirs(QFileInfo(path).path());
        writeTextAtomic(path, QStringLiteral("# 调研对象：门店\n\n我先写的\n"));
        co_await untilTrue(release);
    };
    QCoro::Task<> held = holder(file, &release);
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 6; ++i) {
        const Scene s(Json{{"id", "id" + std::to_string(i)},
                           {"start", "2024-05-01T1" + std::to_string(i) + ":00:00"},
                           {"end", "2024-05-01T1" + std::to_string(i) + ":30:00"},
                           {"category", "现场调研"},
                           {"title", "访谈" + std::to_string(i)},
                           {"subject", "门店"},
                           {"body", "b"}},
                      QStringLiteral("R%1").arg(i));
        Json result{{"lines", Json::array()}};
        writeResultFile(lib.data(s.stem), result, {s});
        tasks.push_back((i % 2 ? other : lib).rebuildSubject(QStringLiteral("门店")));
    }
    EXPECT_FALSE(readFileText(file).contains(QStringLiteral("<!--")));
    release = true;
    run(std::move(held));
    for (auto &t : tasks)
        run(std::move(t));
    const QString text = readFileText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("我先写的")));
    qsizetype last = -1;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(text.count(QStringLiteral("<!-- id%1 -->").arg(i)), 1) << i;
        const qsizetype at = text.indexOf(QStringLiteral("<!-- id%1 -->").arg(i));
        EXPECT_GT(at, last) << i;
        last = at;
    }
}
