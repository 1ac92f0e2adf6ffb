// One library on two computers that a file-sync engine keeps alike: two stores, each with its
// own data folder and its own copy of the library under another path, and a copy step in
// between that stands for the engine.

#include "core/library/library.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vorela;
using vorela::test::FakeCredentialStore;
using vorela::test::run;
using vorela::test::TempHome;

namespace {

const QString kDay = QStringLiteral("2026-12-29");

Json sceneAt(const char *hm, const char *category, const char *title, const char *subject = "",
             const char *body = "## 要点\n内容") {
    const std::string t = std::string(hm);
    const std::string start = "2026-12-29T" + t + ":00";
    const std::string id = "20261229-" + t.substr(0, 2) + t.substr(3, 2) + "00-vrl";
    return Json{{"id", id},
                {"recording", ""},
                {"offset", 0},
                {"start", start},
                {"end", "2026-12-29T" + t.substr(0, 2) + ":59:00"},
                {"category", category},
                {"title", title},
                {"event", std::string(title) + "的事"},
                {"place", ""},
                {"people", Json::array()},
                {"subject", subject},
                {"reminders", Json::array({Json{{"t", ""}, {"text", "回电话"}, {"when", "明天"}}})},
                {"actions", Json::array()},
                {"text", Json::array()},
                {"body", body}};
}

Json resultOf(std::initializer_list<Json> scenes) {
    Json list = Json::array();
    for (const Json &s : scenes)
        list.push_back(s);
    return Json{{"lines", Json::array()}, {"start", "2026-12-29T08:00:00"}, {"scenes", list}};
}

// The inode of a file: a whole-file write renames a new file into place, so an unchanged
// inode means the file was not written.
ino_t inodeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

struct Computer {
    QString data;
    QString library;
    FakeCredentialStore creds;
    std::unique_ptr<Store> store;

    Computer(const TempHome &home, const QString &name, const QString &libraryName)
        : data(home.file(name + QStringLiteral("/data"))),
          library(home.file(name + u'/' + libraryName)) {
        home.write(name + QStringLiteral("/data/state.json"),
                   "{\"settings\":{\"library\":\"" + library.toUtf8() + "\"}}");
        makeDirs(library); // a library named in the settings is used only where it exists
        store = std::make_unique<Store>(data, &creds);
        run(store->load());
    }
    QString day() const {
        return library + QStringLiteral("/每日/") + kDay + QStringLiteral(".md");
    }
    QString ideas() const { return store->library()->ideasFile(); }
    QString subject() const { return store->library()->subjectFile(QStringLiteral("甲公司")); }
    QString text(const QString &path) const { return readFileText(path); }
};

// What the engine does: every file of one copy that differs reaches the other.
void sync(const Computer &from, const Computer &to) {
    for (QDirIterator it(from.library, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString src = it.next();
        const QString dst = to.library + src.mid(from.library.size());
        const QByteArray bytes = readFileBytes(src);
        if (QFileInfo::exists(dst) && readFileBytes(dst) == bytes)
            continue;
        makeDirs(QFileInfo(dst).path());
        writeFileAtomic(dst, bytes);
    }
}

struct TwoComputers : ::testing::Test {
    TempHome home;
    Computer a{home, QStringLiteral("a"), QStringLiteral("Documents/阿禾录音卡")};
    Computer b{home, QStringLiteral("b"), QStringLiteral("Sync/录音卡")};
};

} // namespace

TEST_F(TwoComputers, TheSharedFilesAreTheSameBytesOnBothAndNoEntryIsLost) {
    const Json first = resultOf(
        {sceneAt("09:00", "开会", "周会"), sceneAt("14:00", "现场调研", "看工厂", "甲公司"),
         sceneAt("21:00", "个人感悟", "想通了", "", "## 感悟了什么\n慢就是快")});
    run(a.store->putResult(QStringLiteral("R1"), first));
    sync(a, b);
    // A sync engine's conflict copy of a result file is no recording of its own.
    writeFileAtomic(b.library +
                        QStringLiteral("/.pemmo/R1.sync-conflict-20261229-101010-ABCDEFG.json"),
                    QByteArray::fromStdString(resultOf({sceneAt("12:00", "开会", "幽灵")}).dump()));
    // B started before R1 reached it; it puts a recording of the same day.
    run(b.store->putResult(
        QStringLiteral("R2"),
        resultOf({sceneAt("10:00", "开会", "复盘"), sceneAt("16:00", "现场调研", "再访", "甲公司"),
                  sceneAt("20:00", "个人感悟", "散步", "", "## 感悟了什么\n走走")})));
    const QString day = b.text(b.day());
    qsizetype last = -1;
    for (const char *title : {"] 周会", "] 复盘", "] 看工厂", "] 再访", "] 散步", "] 想通了"}) {
        const qsizetype at = day.indexOf(QString::fromUtf8(title));
        EXPECT_GT(at, last) << title;
        last = at;
    }
    // A's note, recorded under A's path, is linked where it lies in every copy.
    EXPECT_TRUE(day.contains(QStringLiteral(
        "- **09:00–09:59** [开会] 周会（[笔记](<../会议纪要/2026-12-29 09.00 周会.md>)）\n"
        "  周会的事\n  - [ ] 回电话（明天）\n")));
    EXPECT_FALSE(day.contains(QStringLiteral("幽灵")));
    EXPECT_LT(b.text(b.ideas()).indexOf(QStringLiteral("散步")),
              b.text(b.ideas()).indexOf(QStringLiteral("想通了")));

    // A derives the very same bytes when it writes again, so it writes nothing.
    sync(b, a);
    const QStringList shared{a.day(), a.ideas(), a.subject()};
    std::vector<ino_t> before;
    for (const QString &f : shared)
        before.push_back(inodeOf(f));
    run(a.store->putResult(QStringLiteral("R1"), first));
    for (qsizetype i = 0; i < shared.size(); ++i) {
        const QString there = b.library + shared[i].mid(a.library.size());
        EXPECT_EQ(readFileBytes(shared[i]), readFileBytes(there)) << shared[i].toStdString();
        EXPECT_EQ(inodeOf(shared[i]), before[size_t(i)]) << shared[i].toStdString();
        EXPECT_FALSE(a.text(shared[i]).contains(home.path())) << shared[i].toStdString();
    }
}

TEST_F(TwoComputers, TheUsersTextInASubjectFileStaysThroughEveryRebuild) {
    const Json first = resultOf({sceneAt("14:00", "现场调研", "看工厂", "甲公司")});
    run(a.store->putResult(QStringLiteral("R1"), first));
    // The user writes a line under the heading and a remark after the visit.
    const QString path = a.subject();
    QString edited = a.text(path);
    edited.replace(QStringLiteral("新的在后面。\n"),
                   QStringLiteral("新的在后面。\n\n联系人：王总\n"));
    edited += QStringLiteral("\n我的批注：先看财报\n");
    writeTextAtomic(path, edited);

    run(a.store->putResult(QStringLiteral("R2"),
                           resultOf({sceneAt("11:00", "现场调研", "先打电话", "甲公司"),
                                     sceneAt("16:00", "现场调研", "再访", "甲公司")})));
    QString text = a.text(path);
    const auto at = [&text](const char *s) { return text.indexOf(QString::fromUtf8(s)); };
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "# 调研对象：甲公司\n\n同一个对象的历次调研，新的在后面。\n\n联系人：王总\n\n"
        "<!-- 20261229-110000-vrl -->\n")));
    EXPECT_LT(at("<!-- /20261229-110000-vrl -->"), at("<!-- 20261229-140000-vrl -->"));
    EXPECT_TRUE(
        text.contains(QStringLiteral("<!-- /20261229-140000-vrl -->\n\n我的批注：先看财报\n\n"
                                     "<!-- 20261229-160000-vrl -->")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<!-- /20261229-160000-vrl -->\n")));

    // The visit the remark followed moves to another subject: the remark stays, after the
    // visit before it.
    run(a.store->putResult(QStringLiteral("R1"),
                           resultOf({sceneAt("14:00", "现场调研", "看工厂", "乙公司")})));
    text = a.text(path);
    EXPECT_FALSE(text.contains(QStringLiteral("20261229-140000-vrl")));
    EXPECT_EQ(text.count(QStringLiteral("我的批注：先看财报")), 1);
    EXPECT_TRUE(
        text.contains(QStringLiteral("<!-- /20261229-110000-vrl -->\n\n我的批注：先看财报\n\n"
                                     "<!-- 20261229-160000-vrl -->")));
    EXPECT_TRUE(text.contains(QStringLiteral("联系人：王总")));

    // A result put again as it was changes none of its shared files, and none is written.
    const ino_t subject = inodeOf(path);
    const ino_t day = inodeOf(a.day());
    run(a.store->putResult(QStringLiteral("R2"),
                           resultOf({sceneAt("11:00", "现场调研", "先打电话", "甲公司"),
                                     sceneAt("16:00", "现场调研", "再访", "甲公司")})));
    EXPECT_EQ(inodeOf(path), subject);
    EXPECT_EQ(inodeOf(a.day()), day);
}

TEST_F(TwoComputers, ANoteRecordedByTheOtherComputerIsTheOneReplacedHere) {
    run(a.store->putResult(QStringLiteral("R1"), resultOf({sceneAt("09:00", "开会", "周会")})));
    sync(a, b);
    run(b.store->reload()); // B has taken R1 in
    const QString oldNote = b.library + QStringLiteral("/会议纪要/2026-12-29 09.00 周会.md");
    ASSERT_TRUE(QFileInfo::exists(oldNote));

    // Cut again on B with another title: the note A wrote goes, in B's copy.
    const Json result = run(
        b.store->putResult(QStringLiteral("R1"), resultOf({sceneAt("09:00", "开会", "周会改")})));
    const QString newNote = b.library + QStringLiteral("/会议纪要/2026-12-29 09.00 周会改.md");
    EXPECT_FALSE(QFileInfo::exists(oldNote));
    EXPECT_TRUE(QFileInfo::exists(newNote));
    EXPECT_EQ(fromStd(result["scenes"][0]["file"].get<std::string>()), newNote);
    EXPECT_TRUE(b.text(b.day()).contains(
        QStringLiteral("（[笔记](<../会议纪要/2026-12-29 09.00 周会改.md>)）")));
}

TEST(NoteInLibrary, APathOfAnyComputerResolvesInThisLibrary) {
    const QString root = QStringLiteral("/home/me/Sync/录音卡");
    const QString note = QStringLiteral("会议纪要/2026-12-29 09.00 周会.md");
    const struct {
        const char *file;
        QString expected;
    } cases[] = {
        {"/home/me/Sync/录音卡/会议纪要/2026-12-29 09.00 周会.md", note},
        {"/home/me/Sync/录音卡/./会议纪要//2026-12-29 09.00 周会.md", note},
        // Another computer's library, or this one before it moved.
        {"/Users/other/Documents/阿禾录音卡/会议纪要/2026-12-29 09.00 周会.md", note},
        {"/home/me/Documents/阿禾录音卡/其他/2026-12-29 09.00 杂事.md",
         QStringLiteral("其他/2026-12-29 09.00 杂事.md")},
        {"C:\\Users\\other\\录音卡\\个人感悟\\2026-12-29 21.00 想通了.md",
         QStringLiteral("个人感悟/2026-12-29 21.00 想通了.md")},
        // Relative to the library.
        {"会议纪要/2026-12-29 09.00 周会.md", note},
        // Nothing that is no note of a library, and nothing above the root.
        {"../会议纪要/2026-12-29 09.00 周会.md", QString()},
        {"/home/other/keep.md", QString()},
        {"/home/other/会议纪要/清单.md", QString()},
        {"/home/other/我的/2026-12-29 09.00 周会.md", QString()},
        {"/2026-12-29 09.00 周会.md", QString()},
        {"", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noteInLibrary(root, QString::fromUtf8(c.file)), c.expected) << c.file;
    const Library lib(root);
    EXPECT_EQ(lib.notePath(QStringLiteral("/Users/other/x/会议纪要/2026-12-29 09.00 周会.md")),
              root + u'/' + note);
    EXPECT_EQ(lib.notePath(QStringLiteral("/home/other/keep.md")), QString());
}
