#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/storage/files.h"
#include "support/async.h"
#include "support/library/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::TempHome;

namespace {
QString readText(const QString &path) {
    return readFileText(path);
}
} // namespace

TEST(Library, PathsAndDefaultDir) {
    TempHome home;
    EXPECT_EQ(Library::defaultDir(), home.path() + QStringLiteral("/Documents/阿禾录音卡"));
    const Library lib(QStringLiteral("/lib"));
    EXPECT_EQ(lib.data(QStringLiteral("A1")), QStringLiteral("/lib/.pemmo/A1.json"));
    EXPECT_EQ(lib.audio(QStringLiteral("A1")), QStringLiteral("/lib/录音/A1.m4a"));
    EXPECT_EQ(lib.transcript(QStringLiteral("A1")), QStringLiteral("/lib/逐字稿/A1.md"));
    EXPECT_EQ(lib.subjectFile(QStringLiteral("a/b:c")),
              QStringLiteral("/lib/现场调研/按对象/abc.md"));
    for (const QString &bad :
         {QString(), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"),
          QStringLiteral("a\\b"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        EXPECT_THROW(lib.data(bad), FileError) << bad.toStdString();
        EXPECT_THROW(lib.audio(bad), FileError);
        EXPECT_THROW(lib.transcript(bad), FileError);
    }
}

TEST(Library, Safe) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("周会: 下一步?/计划"), QStringLiteral("周会 下一步计划")},
        {QStringLiteral(" / \\ / "), QStringLiteral("未命名")},
        {QStringLiteral("a\tb\nc|d*e\"f<g>h"), QStringLiteral("abcdefgh")},
        {QString(50, u'题'), QString(40, u'题')},
        {QStringLiteral("\u3000标题\uFEFF"), QStringLiteral("标题")},
        // Control characters: a NUL would cut the name where the file system reads it, others
        // break listings or show the name in another order than it is stored.
        {QStringLiteral("客户报告.docx") + QChar(0), QStringLiteral("客户报告.docx")},
        {QStringLiteral("a") + QChar(0x1B) + QStringLiteral("[31mb") + QChar(0x7F),
         QStringLiteral("a[31mb")},
        {QStringLiteral("c\u0085d\u009Fe"), QStringLiteral("cde")},
        {QStringLiteral("行\u2028段\u2029"), QStringLiteral("行段")},
        {QStringLiteral("\u202Egpj.exe\u202C\u2066x\u2069\u200E\u200F\u061C"),
         QStringLiteral("gpj.exex")},
        {QString(QChar(0)), QStringLiteral("未命名")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe(c.in), c.out) << c.in.toStdString();
}

TEST(Library, EnsureWritesDefaultsAndKeepsEdits) {
    TempHome home;
    const Library lib(home.file(QStringLiteral("lib")));
    run(lib.ensure());
    for (const char *d : {".pemmo", "录音", "逐字稿", "每日", "模板", "成稿"})
        EXPECT_TRUE(QFileInfo(lib.path() + u'/' + QString::fromUtf8(d)).isDir()) << d;
    EXPECT_EQ(readText(lib.templateFile(QStringLiteral("打电话"))),
              defaultTemplate(QStringLiteral("打电话")) + u'\n');
    EXPECT_EQ(readText(lib.quickActionsFile()), quickActionsMd());
    EXPECT_TRUE(readText(lib.path() + QStringLiteral("/说明.md"))
                    .startsWith(QStringLiteral("# 阿禾录音卡 · 资料文件夹\n\n")));
    EXPECT_EQ(lib.writingStyle(), QString()); // the default style file cleans to nothing
    EXPECT_FALSE(QFileInfo::exists(lib.ideasFile()));

    writeTextAtomic(lib.templateFile(QStringLiteral("开会")),
                    QStringLiteral("\n  我的纪要格式\n\n"));
    QFile::remove(lib.path() + QStringLiteral("/说明.md"));
    QFile::remove(lib.styleFile());
    run(lib.ensure());
    EXPECT_EQ(lib.templateFor(QStringLiteral("开会")), QStringLiteral("我的纪要格式"));
    EXPECT_TRUE(QFileInfo::exists(lib.path() + QStringLiteral("/说明.md")));
    EXPECT_TRUE(QFileInfo::exists(lib.styleFile()));

    writeTextAtomic(lib.templateFile(QStringLiteral("打电话")), QStringLiteral(" \n\t"));
    EXPECT_EQ(lib.templateFor(QStringLiteral("打电话")), QString());
    QFile::remove(lib.templateFile(QStringLiteral("生活日常")));
    EXPECT_EQ(lib.templateFor(QStringLiteral("生活日常")),
              defaultTemplate(QStringLiteral("生活日常")));
    EXPECT_EQ(lib.templateFor(noiseCat()), defaultTemplate(QStringLiteral("自言自语")));
    EXPECT_EQ(lib.templateFor(QStringLiteral("../模板/开会")),
              defaultTemplate(QStringLiteral("自言自语")));
}

TEST(Library, MigrateOldLibraryCopyWins) {
    TempHome home;
    const QString data = home.file(QStringLiteral("data"));
    const Library lib(home.file(QStringLiteral("lib")));
    run(lib.ensure());
    home.write(QStringLiteral("data/result/A.json"), "old A");
    home.write(QStringLiteral("data/result/B.json"), "old B");
    home.write(QStringLiteral("data/audio/A.m4a"), "audio");
    home.write(QStringLiteral("lib/.pemmo/A.json"), "library A");
    run(migrateOld(data, &lib));
    EXPECT_EQ(readFileBytes(lib.data(QStringLiteral("A"))), "library A");
    EXPECT_EQ(readFileBytes(lib.data(QStringLiteral("B"))), "old B");
    EXPECT_EQ(readFileBytes(lib.audio(QStringLiteral("A"))), "audio");
    EXPECT_TRUE(QDir(data + QStringLiteral("/result")).exists());
    EXPECT_TRUE(QDir(data + QStringLiteral("/result")).isEmpty());
    EXPECT_TRUE(QDir(data + QStringLiteral("/audio")).isEmpty());
    run(migrateOld(home.file(QStringLiteral("nothing")), &lib)); // no old folders: nothing to do
}

TEST(Library, QuickActionsTableFollowsModificationTime) {
    TempHome home;
    const Library lib(home.file(QStringLiteral("lib")));
    EXPECT_EQ(lib.quickActionsTable(), defaultQuickActions()); // no file yet
    run(lib.ensure());
    EXPECT_EQ(lib.quickActionsTable(), defaultQuickActions());

    auto setTime = [&](qint64 secs) {
        QFile f(lib.quickActionsFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
    };
    writeTextAtomic(lib.quickActionsFile(), QStringLiteral("## 打电话\n- 回电：写回电要点\n"));
    setTime(1'700'000'000);
    const QuickActionTable mine{
        {QStringLiteral("打电话"), {{QStringLiteral("回电"), QStringLiteral("写回电要点")}}}};
    EXPECT_EQ(lib.quickActionsTable(), mine);

    // Same modification time: the cache answers without reading the changed content.
    writeTextAtomic(lib.quickActionsFile(), QStringLiteral("## 开会\n- 发群：写消息\n"));
    setTime(1'700'000'000);
    EXPECT_EQ(lib.quickActionsTable(), mine);

    // A new time re-parses; a file with no buttons gives the default table.
    writeTextAtomic(lib.quickActionsFile(), QStringLiteral("## 开会\n没有按钮\n"));
    setTime(1'700'000'100);
    EXPECT_EQ(lib.quickActionsTable(), defaultQuickActions());
    writeTextAtomic(lib.quickActionsFile(), QStringLiteral("## 开会\n- 发群：写消息\n"));
    setTime(1'700'000'100);
    EXPECT_EQ(lib.quickActionsTable(), defaultQuickActions());
    setTime(1'700'000'200);
    EXPECT_EQ(lib.quickActionsTable().first().category, QStringLiteral("开会"));
}

TEST(Library, EditableFilesThatAreNotRegularFilesNeverBlock) {
    // A FIFO where a template, the style or the buttons file should be: reading one with an
    // ordinary open waits for a writer for ever, on the window's thread.
    TempHome home;
    const Library lib(home.file(QStringLiteral("lib")));
    run(lib.ensure());
    const QString category = QStringLiteral("多人群聊");
    for (const QString &file :
         {lib.templateFile(category), lib.styleFile(), lib.quickActionsFile()}) {
        QFile::remove(file);
        ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    EXPECT_THROW(lib.templateFor(category), FileError);
    EXPECT_EQ(lib.writingStyle(), QString());
    EXPECT_EQ(lib.quickActionsTable(), defaultQuickActions());

    // A template that is a link out of the library is not read either.
    const QString outside = home.file(QStringLiteral("secret.txt"));
    writeFileAtomic(outside, "KEY");
    QFile::remove(lib.templateFile(category));
    ASSERT_TRUE(QFile::link(outside, lib.templateFile(category)));
    EXPECT_THROW(lib.templateFor(category), FileError);
}

TEST(Library, EnsureKeepsTheSyncIgnoreLinesBesideTheUsersOwn) {
    const QByteArray ours =
        "// 阿禾录音卡 App 自己的临时文件，不用同步\n/.pemmo/tmp\n*.vorela-tmp\n"
        ".vorela-probe-*\n";
    const struct {
        const char *name;
        std::optional<QByteArray> before; // none: no file
        QByteArray after;
    } cases[] = {
        {"none", std::nullopt, ours},
        {"theUsersOwnLines", QByteArray("// mine\n(?d).DS_Store\n#include more.txt"),
         "// mine\n(?d).DS_Store\n#include more.txt\n" + ours},
        {"someAlreadyThere", QByteArray("*.vorela-tmp\r\nphotos/\n"),
         "*.vorela-tmp\r\nphotos/\n// 阿禾录音卡 App 自己的临时文件，不用同步\n/.pemmo/tmp\n"
         ".vorela-probe-*\n"},
        {"allThere", QByteArray("photos/\n") + ours, QByteArray("photos/\n") + ours},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const Library lib(home.file(QStringLiteral("lib")));
        const QString file = lib.path() + QStringLiteral("/.stignore");
        if (c.before)
            home.write(QStringLiteral("lib/.stignore"), *c.before);
        run(lib.ensure());
        EXPECT_EQ(readFileBytes(file), c.after);
        run(lib.ensure()); // once there, nothing is added again
        EXPECT_EQ(readFileBytes(file), c.after);
        EXPECT_TRUE(QDir(lib.path())
                        .entryList({QStringLiteral("*.vorela-tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
    // A link the user made there is theirs: neither followed nor replaced.
    TempHome home;
    const QString shared = home.write(QStringLiteral("shared-ignores"), "photos/\n");
    const Library lib(home.file(QStringLiteral("lib")));
    makeDirs(lib.path());
    ASSERT_TRUE(QFile::link(shared, lib.path() + QStringLiteral("/.stignore")));
    run(lib.ensure());
    EXPECT_TRUE(QFileInfo(lib.path() + QStringLiteral("/.stignore")).isSymLink());
    EXPECT_EQ(readFileBytes(shared), QByteArray("photos/\n"));
}

TEST(Library, EnsureMakesAMissingRootOnlyWhenAsked) {
    TempHome home;
    const Library lib(home.file(QStringLiteral("gone")));
    EXPECT_FALSE(lib.present());
    try {
        run(lib.ensure(false));
        ADD_FAILURE() << "ensure made a library that was not there";
    } catch (const FileError &e) {
        EXPECT_EQ(e.message(), Library::missingMessage(lib.path()));
    }
    EXPECT_FALSE(QFileInfo::exists(lib.path()));
    run(lib.ensure(true));
    EXPECT_TRUE(QFileInfo(lib.hiddenDir()).isDir());
    run(lib.ensure(false)); // there now: the bootstrap runs as ever
}
