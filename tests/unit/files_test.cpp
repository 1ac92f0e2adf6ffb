// Whole-file reads and writes against what others can put in a folder: a link planted at the
// temporary's name or the target's, a NUL in a name, a FIFO or a device where a file should be,
// a file far too big, a link leading out of the library.
#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorela;

namespace {

class FilesFixture : public ::testing::Test {
protected:
    QString at(const QString &name) const { return m_dir.path() + u'/' + name; }
    void put(const QString &name, const QByteArray &bytes) const {
        QFile f(at(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray bytesOf(const QString &name) const {
        QFile f(at(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void fifo(const QString &name) const {
        ASSERT_EQ(::mkfifo(QFile::encodeName(at(name)).constData(), 0600), 0);
    }

    QTemporaryDir m_dir;
};

// Each way of writing a whole file, over target "lib/a.md" (from "src.bin" for the copy).
const struct Writer {
    const char *name;
    std::function<void(const QString &target, const QString &source)> write;
    const char *tempName;
} kWriters[] = {
    {"atomic", [](const QString &t, const QString &) { writeFileAtomic(t, "new"); },
     "a.md.vorela-tmp"},
    {"via", [](const QString &t, const QString &) { writeFileVia(t, t + u".tmp"_qs, "new"); },
     "a.md.tmp"},
    {"copy", [](const QString &t, const QString &s) { copyFileAtomic(s, t); }, "a.md.vorela-tmp"},
};

} // namespace

TEST_F(FilesFixture, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        QDir().mkpath(at(u"lib"_qs));
        put(u"victim.txt"_qs, "the user's own");
        put(u"src.bin"_qs, "new");
        const QString temp = at(u"lib/"_qs + QString::fromUtf8(w.tempName));
        QFile::remove(temp);
        ASSERT_TRUE(QFile::link(at(u"victim.txt"_qs), temp));
        w.write(at(u"lib/a.md"_qs), at(u"src.bin"_qs));
        EXPECT_EQ(bytesOf(u"victim.txt"_qs), QByteArray("the user's own"));
        EXPECT_EQ(bytesOf(u"lib/a.md"_qs), QByteArray("new"));
        EXPECT_FALSE(QFileInfo(temp).exists() || QFileInfo(temp).isSymLink());
        EXPECT_FALSE(QFileInfo(at(u"lib/a.md"_qs)).isSymLink());
    }
}

TEST_F(FilesFixture, ATargetThatLinksOutOfItsFolderIsRefusedOneInsideIsReplaced) {
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        QDir(at(u"lib"_qs)).removeRecursively();
        QDir().mkpath(at(u"lib"_qs));
        put(u"victim.txt"_qs, "the user's own");
        put(u"src.bin"_qs, "new");
        ASSERT_TRUE(QFile::link(at(u"victim.txt"_qs), at(u"lib/a.md"_qs)));
        EXPECT_THROW(w.write(at(u"lib/a.md"_qs), at(u"src.bin"_qs)), FileError);
        EXPECT_EQ(bytesOf(u"victim.txt"_qs), QByteArray("the user's own"));
        EXPECT_TRUE(QFileInfo(at(u"lib/a.md"_qs)).isSymLink());

        // A link to a sibling is replaced by the new file; the sibling stays as it was.
        put(u"lib/sibling.md"_qs, "sibling");
        QFile::remove(at(u"lib/a.md"_qs));
        ASSERT_TRUE(QFile::link(at(u"lib/sibling.md"_qs), at(u"lib/a.md"_qs)));
        w.write(at(u"lib/a.md"_qs), at(u"src.bin"_qs));
        EXPECT_FALSE(QFileInfo(at(u"lib/a.md"_qs)).isSymLink());
        EXPECT_EQ(bytesOf(u"lib/a.md"_qs), QByteArray("new"));
        EXPECT_EQ(bytesOf(u"lib/sibling.md"_qs), QByteArray("sibling"));
    }
}

TEST_F(FilesFixture, APathWithANulIsRefusedBeforeTheFileSystemSeesIt) {
    put(u"mine.docx"_qs, "the user's own");
    const QString cut = at(u"mine.docx"_qs) + QChar(0) + u".md"_qs;
    EXPECT_THROW(writeFileAtomic(cut, "note"), FileError);
    EXPECT_THROW(writeFileVia(cut, cut + u".tmp"_qs, "note"), FileError);
    EXPECT_THROW(copyFileAtomic(at(u"mine.docx"_qs), cut), FileError);
    EXPECT_THROW(readFileBytes(cut), FileError);
    EXPECT_THROW(readInsideBytes(m_dir.path(), cut), FileError);
    EXPECT_THROW(makeDirs(at(u"sub"_qs) + QChar(0) + u"x"_qs), FileError);
    EXPECT_FALSE(isRegularInside(m_dir.path(), cut));
    EXPECT_EQ(bytesOf(u"mine.docx"_qs), QByteArray("the user's own"));
    EXPECT_FALSE(QFileInfo::exists(at(u"sub"_qs)));
}

TEST_F(FilesFixture, ReadsTakeRegularFilesOnlyAndNeverWait) {
    fifo(u"pipe.md"_qs);
    put(u"big.md"_qs, QByteArray(5000, 'x'));
    put(u"ok.md"_qs, "ok");
    // A FIFO that nobody writes to would block an ordinary open for ever.
    EXPECT_THROW(readFileBytes(at(u"pipe.md"_qs)), FileError);
    EXPECT_THROW(readInsideBytes(m_dir.path(), at(u"pipe.md"_qs)), FileError);
    EXPECT_THROW(readFileBytes(u"/dev/zero"_qs, 1 << 20), FileError);
    EXPECT_THROW(readFileBytes(m_dir.path()), FileError);
    EXPECT_THROW(readFileBytes(at(u"big.md"_qs), 4999), FileError);
    EXPECT_EQ(readFileBytes(at(u"big.md"_qs), 5000).size(), 5000);
    EXPECT_THROW(copyFileAtomic(at(u"pipe.md"_qs), at(u"copy.md"_qs)), FileError);
    EXPECT_FALSE(QFileInfo::exists(at(u"copy.md"_qs)));
    EXPECT_FALSE(isRegularInside(m_dir.path(), at(u"pipe.md"_qs)));
    EXPECT_TRUE(isRegularInside(m_dir.path(), at(u"ok.md"_qs)));
}

TEST_F(FilesFixture, InsideReadsFollowLinksOnlyWithinTheRoot) {
    QDir().mkpath(at(u"lib/成稿"_qs));
    put(u"secret.key"_qs, "KEY");
    put(u"lib/模板.md"_qs, "template");
    ASSERT_TRUE(QFile::link(at(u"secret.key"_qs), at(u"lib/成稿/leak.md"_qs)));
    ASSERT_TRUE(QFile::link(u"../模板.md"_qs, at(u"lib/成稿/inside.md"_qs)));
    ASSERT_TRUE(QFile::link(u"../../lib/../secret.key"_qs, at(u"lib/成稿/dots.md"_qs)));
    const QString root = at(u"lib"_qs);
    EXPECT_THROW(readInsideBytes(root, at(u"lib/成稿/leak.md"_qs)), FileError);
    EXPECT_THROW(readInsideBytes(root, at(u"lib/成稿/dots.md"_qs)), FileError);
    EXPECT_THROW(readInsideBytes(root, at(u"lib/../secret.key"_qs)), FileError);
    EXPECT_EQ(readInsideBytes(root, at(u"lib/成稿/inside.md"_qs)), QByteArray("template"));
    EXPECT_FALSE(isRegularInside(root, at(u"lib/成稿/leak.md"_qs)));
    EXPECT_TRUE(isRegularInside(root, at(u"lib/成稿/inside.md"_qs)));
    EXPECT_THROW(readInsideBytes(root, at(u"lib/none.md"_qs)), FileError);

    // A library reached through a link of its own (a Documents folder elsewhere) is still one.
    ASSERT_TRUE(QFile::link(root, at(u"linked-lib"_qs)));
    EXPECT_EQ(readInsideBytes(at(u"linked-lib"_qs), at(u"linked-lib/模板.md"_qs)),
              QByteArray("template"));
}

TEST_F(FilesFixture, WritesIntoALibraryStageInItsTemporariesFolderNeverThroughALink) {
    for (const char *folder : {"lib/.pemmo", "lib/每日", "lib/现场调研/按对象"})
        QDir().mkpath(at(QString::fromUtf8(folder)));
    put(u"victim.txt"_qs, "the user's own");
    put(u"src.bin"_qs, "copied");
    // A link at the old sibling name is no longer where a write of the library goes.
    ASSERT_TRUE(QFile::link(at(u"victim.txt"_qs), at(u"lib/每日/a.md.vorela-tmp"_qs)));
    writeFileAtomic(at(u"lib/每日/a.md"_qs), "day");
    copyFileAtomic(at(u"src.bin"_qs), at(u"lib/现场调研/按对象/b.md"_qs));
    writeFileAtomic(at(u"lib/.pemmo/c.json"_qs), "{}");
    EXPECT_EQ(bytesOf(u"lib/每日/a.md"_qs), QByteArray("day"));
    EXPECT_EQ(bytesOf(u"lib/现场调研/按对象/b.md"_qs), QByteArray("copied"));
    EXPECT_EQ(bytesOf(u"lib/.pemmo/c.json"_qs), QByteArray("{}"));
    EXPECT_TRUE(QFileInfo(at(u"lib/每日/a.md.vorela-tmp"_qs)).isSymLink());
    EXPECT_EQ(bytesOf(u"victim.txt"_qs), QByteArray("the user's own"));
    EXPECT_TRUE(QFileInfo(at(u"lib/.pemmo/tmp"_qs)).isDir());
    EXPECT_TRUE(QDir(at(u"lib/.pemmo/tmp"_qs))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A temporaries folder that is a link is never written through: the write goes beside its
    // target as elsewhere.
    QDir().mkpath(at(u"elsewhere"_qs));
    ASSERT_TRUE(QDir(at(u"lib/.pemmo/tmp"_qs)).removeRecursively());
    ASSERT_TRUE(QFile::link(at(u"elsewhere"_qs), at(u"lib/.pemmo/tmp"_qs)));
    QFile::remove(at(u"lib/每日/a.md.vorela-tmp"_qs));
    writeFileAtomic(at(u"lib/每日/a.md"_qs), "day 2");
    EXPECT_EQ(bytesOf(u"lib/每日/a.md"_qs), QByteArray("day 2"));
    EXPECT_TRUE(
        QDir(at(u"elsewhere"_qs)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Outside a library (the private data folder): the sibling, as ever.
    QDir().mkpath(at(u"data"_qs));
    writeFileAtomic(at(u"data/state.json"_qs), "{}");
    EXPECT_FALSE(QFileInfo::exists(at(u"data/.pemmo"_qs)));
}
