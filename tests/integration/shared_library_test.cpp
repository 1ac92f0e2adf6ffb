// One library shared by two machines through a file-sync engine: a stem another machine (or
// another card) already wrote is taken, two recordings of the same second never share a
// scene id, the app's temporaries stay in the one folder the engine is told to skip, and a
// library folder that vanished is waited for, never made again empty.
#include "sync_fixture.h"

#include "core/library/templates.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace vorela;
using namespace vorela::test;

namespace {

QStringList stemsOf(const Store &store) {
    QStringList out;
    for (const auto &r : store.recs())
        out << r->stem;
    out.sort();
    return out;
}

// What another machine sharing the library wrote under a stem, relative to the library root.
struct TakenCase {
    const char *name;
    QStringList elsewhere;  // files of the other machine (or card) in the library
    bool ownedHere = false; // this machine has the record of REC0500 already, finished
    QStringList recs;       // every record of this machine after the pass
};

void PrintTo(const TakenCase &c, std::ostream *os) {
    *os << c.name;
}

class StemTaken : public SyncEnd, public ::testing::WithParamInterface<TakenCase> {};

} // namespace

TEST_P(StemTaken, ACardRecordingTakesTheNextFreeStem) {
    const TakenCase &c = GetParam();
    const QByteArray audio = noise(900, 31);
    QHash<QString, QByteArray> before;
    for (const QString &rel : c.elsewhere) {
        const QByteArray bytes = "the other machine's " + rel.toUtf8();
        home.write(QDir(home.path()).relativeFilePath(lib(rel)), bytes);
        before.insert(rel, bytes);
    }
    if (c.ownedHere) {
        Rec r;
        r.stem = u"REC0500"_qs;
        r.size = audio.size();
        r.stage = Stage::Done;
        store->putRecord(r);
        run(store->putResult(r.stem, Json{{"lines", Json::array()}, {"scenes", Json::array()}}));
    }
    SimulatedCard card(&central);
    card.addFile(u"REC0500.opus"_qs, audio);
    pass();
    pass(); // a later pass keeps the stem it chose
    EXPECT_EQ(stemsOf(*store), c.recs);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(readFileBytes(lib(it.key())), it.value()) << it.key().toStdString();
    if (!c.ownedHere) {
        ASSERT_EQ(cloudServer.jobIds().size(), 1);
        EXPECT_EQ(cloudServer.job(cloudServer.jobIds().at(0))->name, c.recs.last() + u'.');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Elsewhere, StemTaken,
    ::testing::Values(
        TakenCase{"resultOfAnotherMachine", {u".pemmo/REC0500.json"_qs}, false, {u"REC0500-2"_qs}},
        TakenCase{"audioOnly", {u"录音/REC0500.m4a"_qs}, false, {u"REC0500-2"_qs}},
        TakenCase{"originalAudioOnly", {u"录音/REC0500.opus"_qs}, false, {u"REC0500-2"_qs}},
        TakenCase{"transcriptOnly", {u"逐字稿/REC0500.md"_qs}, false, {u"REC0500-2"_qs}},
        TakenCase{"twoTaken",
                  {u".pemmo/REC0500.json"_qs, u"录音/REC0500-2.m4a"_qs},
                  false,
                  {u"REC0500-3"_qs}},
        TakenCase{"aSyncEnginesCopyTakesNothing",
                  {u".pemmo/REC0500.sync-conflict-20261229-101010-ABCDEFG.json"_qs},
                  false,
                  {u"REC0500"_qs}},
        TakenCase{"ownedByThisMachine", {}, true, {u"REC0500"_qs}}),
    [](const ::testing::TestParamInfo<TakenCase> &info) { return std::string(info.param.name); });

TEST_F(SyncEnd, AStemThatIsFreeAgainLaterDoesNotTakeTheFileBack) {
    const QString theirs = home.write(
        QDir(home.path()).relativeFilePath(lib(u".pemmo/REC0501.json"_qs)), "the other machine's");
    SimulatedCard card(&central);
    card.addFile(u"REC0501.opus"_qs, noise(900, 32));
    pass();
    ASSERT_EQ(stemsOf(*store), QStringList{u"REC0501-2"_qs});
    // The other machine's recording is deleted there, and the deletion synced here.
    ASSERT_TRUE(QFile::remove(theirs));
    pass();
    pass();
    EXPECT_EQ(stemsOf(*store), QStringList{u"REC0501-2"_qs});
    EXPECT_EQ(cloudServer.jobIds().size(), 1);
}

TEST_F(SyncEnd, TwoRecordingsOfTheSameSecondGetDifferentSceneIds) {
    // Two cards (on two machines sharing the library) both recorded from 09:00:00.
    dropTranscript(u"REC0007"_qs);
    dropTranscript(u"C2-REC0007"_qs);
    pass(false);
    ASSERT_EQ(rec(u"REC0007"_qs).stage, Stage::Done);
    ASSERT_EQ(rec(u"C2-REC0007"_qs).stage, Stage::Done);
    QStringList ids;
    for (const QString &stem : {u"REC0007"_qs, u"C2-REC0007"_qs}) {
        const Json result = store->readResult(stem).value_or(Json::object());
        for (const Json &s : result.value("scenes", Json::array()))
            ids << fromStd(s["id"].get<std::string>());
    }
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 4) << ids.join(u' ').toStdString();
    // Each keeps its own section in the shared ideas file.
    const QString ideas = readFileText(store->library()->ideasFile());
    EXPECT_EQ(ideas.count(u"<!-- 20250307-090000-REC0007-vrl -->"_qs), 1) << ideas.toStdString();
    EXPECT_EQ(ideas.count(u"<!-- 20250307-090000-C2-REC0007-vrl -->"_qs), 1) << ideas.toStdString();
}

namespace {

// Every name created or moved into the library's folders while it watches, by folder.
class CreatedNames {
public:
    explicit CreatedNames(const QString &root) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        QStringList folders{root};
        QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        for (const QString &folder : folders) {
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                               IN_CREATE | IN_MOVED_TO);
            if (wd >= 0)
                m_folders.insert(wd, QDir(root).relativeFilePath(folder));
        }
    }
    ~CreatedNames() { ::close(m_fd); }
    // (folder, name) of every creation since the last call.
    QList<std::pair<QString, QString>> take() {
        QList<std::pair<QString, QString>> out;
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    out.append({m_folders.value(e->wd), QString::fromUtf8(e->name)});
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return out;
    }
    bool ok() const { return m_fd >= 0 && !m_folders.isEmpty(); }

private:
    int m_fd;
    QHash<int, QString> m_folders;
};

} // namespace

TEST_F(SyncEnd, TheAppsTemporariesLandOnlyInTheLibrarysTemporariesFolder) {
    const QString root = store->library()->path();
    // Every folder a recording's files go to, made beforehand so that each is watched.
    makeDirs(store->library()->tempDir());
    makeDirs(store->library()->subjectsDir());
    makeDirs(QFileInfo(store->library()->ideasFile()).absolutePath());
    makeDirs(root + u'/' + otherFolder());
    for (const Cat &c : cats())
        makeDirs(root + u'/' + c.folder);
    makeDirs(root + u"/.pemmo/inbox"_qs);
    CreatedNames created(root);
    ASSERT_TRUE(created.ok());

    SimulatedCard card(&central);
    card.addFile(u"REC0800.opus"_qs, noise(900, 51));
    pass();
    Json visit = resultFor(u"调研"_qs);
    cloudServer.finish(cloudServer.jobIds().at(0), visit, "m4a-visit");
    dropTranscript(u"walk"_qs);
    home.write(QDir(home.path()).relativeFilePath(root + u"/.pemmo/inbox/walk.m4a"_qs), "walk");
    pass(false);
    ASSERT_EQ(rec(u"REC0800"_qs).stage, Stage::Done);
    ASSERT_EQ(rec(u"walk"_qs).stage, Stage::Done);

    int temporaries = 0;
    const QString tmp = QString::fromUtf16(kLibraryTempDir);
    for (const auto &[folder, name] : created.take()) {
        const bool temporary = name.endsWith(QString::fromUtf16(kTempSuffix));
        if (folder == tmp) {
            EXPECT_TRUE(temporary) << name.toStdString();
            EXPECT_TRUE(name.startsWith(machineTag() + u'.')) << name.toStdString();
            ++temporaries;
        } else {
            EXPECT_FALSE(temporary) << (folder + u'/' + name).toStdString();
        }
    }
    // The notes, the subject and ideas files, the day files, the transcripts, the audio and
    // the result files: each went through one.
    EXPECT_GE(temporaries, 8);
    EXPECT_TRUE(QDir(store->library()->tempDir())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// --- a library folder that vanished -------------------------------------------------------

namespace {
struct VanishedCase {
    const char *name;
    bool namedInSettings; // the user picked the folder; else the default one, with recordings
};
void PrintTo(const VanishedCase &c, std::ostream *os) {
    *os << c.name;
}
class LibraryVanished : public SyncEnd, public ::testing::WithParamInterface<VanishedCase> {};
} // namespace

TEST_P(LibraryVanished, IsWaitedForNeverMadeAgainAndTakenUpWhenBack) {
    if (GetParam().namedInSettings)
        run(store->moveLibrary(home.file(u"网盘/阿禾"_qs)));
    dropTranscript(u"walk"_qs);
    pass(false);
    ASSERT_EQ(rec(u"walk"_qs).stage, Stage::Done);
    const QString root = store->library()->path();
    const QString away = home.file(u"moved-away"_qs);

    // The folder goes (its disk unmounted) while the app is closed.
    run(store->save());
    syncer.reset();
    ASSERT_TRUE(QDir().rename(root, away));
    start();
    EXPECT_TRUE(store->libraryAwaited());
    EXPECT_FALSE(QFileInfo::exists(root));
    SimulatedCard card(&central);
    card.addFile(u"REC0900.opus"_qs, noise(900, 61));
    pass();
    pass();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(message(), Library::missingMessage(root));
    EXPECT_TRUE(message().startsWith(u"找不到资料文件夹："_qs)) << message().toStdString();
    EXPECT_EQ(store->recs().find(u"REC0900"_qs), nullptr); // the card keeps it meanwhile
    EXPECT_TRUE(cloudServer.jobIds().isEmpty());

    // Back: the next pass opens it, its recordings show, and the card is pulled.
    ASSERT_TRUE(QDir().rename(away, root));
    pass();
    EXPECT_FALSE(store->libraryAwaited());
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_FALSE(store->byStem().find(u"walk"_qs) == nullptr);
    EXPECT_EQ(rec(u"REC0900"_qs).stage, Stage::Processing);
}

TEST_P(LibraryVanished, WhileTheAppRunsIsNotMadeAgainByItsWrites) {
    if (GetParam().namedInSettings)
        run(store->moveLibrary(home.file(u"网盘/阿禾"_qs)));
    const QString root = store->library()->path();
    SimulatedCard card(&central);
    card.addFile(u"REC0901.opus"_qs, noise(900, 62));
    pass();
    cloudServer.finish(cloudServer.jobIds().at(0), resultFor(u"路上"_qs));
    ASSERT_TRUE(QDir().rename(root, home.file(u"moved-away"_qs)));
    pass();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(message(), Library::missingMessage(root));
    EXPECT_EQ(rec(u"REC0901"_qs).stage, Stage::Processing); // collected once the folder is back
}

INSTANTIATE_TEST_SUITE_P(Folders, LibraryVanished,
                         ::testing::Values(VanishedCase{"defaultWithRecordings", false},
                                           VanishedCase{"namedInSettings", true}),
                         [](const ::testing::TestParamInfo<VanishedCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(SyncEnd, ALibraryThatCannotBeFoundPickedAgainInTheSettingsIsMadeThere) {
    dropTranscript(u"walk"_qs);
    pass(false);
    const QString root = store->library()->path();
    run(store->save());
    syncer.reset();
    ASSERT_TRUE(QDir(root).removeRecursively());
    start();
    pass(false);
    ASSERT_EQ(message(), Library::missingMessage(root));
    run(store->moveLibrary(root));
    EXPECT_FALSE(store->libraryAwaited());
    EXPECT_TRUE(QFileInfo(root + u"/.pemmo"_qs).isDir());
    pass(false);
    EXPECT_EQ(message(), u"(none)"_qs);
}

TEST_F(SyncEnd, AFirstStartMakesTheDefaultLibrary) {
    EXPECT_FALSE(store->libraryAwaited());
    EXPECT_TRUE(QFileInfo(Library::defaultDir() + u"/.pemmo"_qs).isDir());
}
