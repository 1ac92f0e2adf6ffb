// The search service over a small generated library, with its file in the private data folder:
// its answers are the scan's before a file exists and after, the file is made while idle and
// taken as it is at the next start, a change while one is made makes the next one follow, a
// service that goes while one is made leaves the file in place whole, and a damaged, foreign or
// older file is made again without a word.

#include "core/retrieval/search_file_builder.h"
#include "core/retrieval/search_service.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::spinUntil;
using vorela::test::TempHome;

namespace {

const QStringList kQueries = {u"价格"_qs,     u"王总 合同"_qs, u"的"_qs,     u"开会"_qs,
                              u"会议纪要"_qs, u"ＡＢＣ"_qs,    u"报价单"_qs, u"不存在的词"_qs};

struct SearchServiceFile : ::testing::Test {
    TempHome home;
    QString data = home.file(QStringLiteral("data"));
    QString lib = home.file(QStringLiteral("lib"));
    QString indexFile = searchFileName(data);
    std::unique_ptr<Store> store;
    std::unique_ptr<SearchService> search;

    void SetUp() override {
        vorela::test::FixtureLibraryShape shape;
        shape.days = 12;
        shape.lastDay = QDate(2026, 3, 20);
        shape.drafts = false;
        run(vorela::test::writeFixtureLibrary(data, lib, shape));
    }
    // A start of the program: the store loaded, the service made as start-up makes it, its
    // idle wait left out.
    void start() {
        search.reset();
        store = std::make_unique<Store>(data);
        run(store->load());
        search = std::make_unique<SearchService>(store.get(), data);
        search->warmTimer()->setInterval(0);
    }
    // Lets the service do what it does while idle until it made (or opened) a file that
    // answers and nothing is being made.
    void settle() {
        ASSERT_TRUE(spinUntil([&] {
            search->forgetAnswers(); // an answer kept from the index in memory stays so
            return search->warm() && !search->working() && search->answer(u"的"_qs).fromFile();
        }));
        search->forgetAnswers();
        // Nothing more is due: the idle wait, if it comes again, makes nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_FALSE(search->working());
    }
    // Every answer as the scan gives it over the store's list: the scenes, tiers and order,
    // each snippet made now and made later.
    void expectScanAnswers(bool fromFile) {
        const QList<Scene> scenes = store->scenes();
        for (const QString &q : kQueries) {
            SCOPED_TRACE(q.toStdString());
            const QList<SearchHit> want = searchScenes(scenes, q);
            SearchAnswer &answer = search->answer(q);
            EXPECT_EQ(answer.fromFile(), fromFile);
            answer.findAll();
            ASSERT_EQ(answer.count(), want.size());
            const QList<SearchHit> &listed = answer.hits();
            ASSERT_EQ(listed.size(), want.size());
            for (qsizetype i = 0; i < want.size(); ++i) {
                const SearchHit h = answer.hit(i);
                EXPECT_EQ(h.scene.data, want[i].scene.data) << i;
                EXPECT_EQ(h.tier, want[i].tier) << i;
                EXPECT_EQ(h.snippet, want[i].snippet) << i;
                EXPECT_EQ(listed[i].scene.data, want[i].scene.data) << i;
                EXPECT_EQ(listed[i].later ? listed[i].later() : listed[i].snippet, want[i].snippet)
                    << i;
            }
            search->forgetAnswers();
        }
    }
    // Rewrites one result file on disk, as another run would, a title of it changed.
    QString retitleOnDisk(const QString &title) {
        const QString file = QDir(lib + QStringLiteral("/.pemmo"))
                                 .entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)
                                 .first()
                                 .filePath();
        Json result = Json::parse(readFileBytes(file).toStdString());
        result["scenes"][0]["title"] = toStd(title);
        writeFileAtomic(file, dumpIndent1(result));
        return file;
    }
    QStringList tempsInData() const {
        return QDir(data).entryList({QStringLiteral("*") + QString::fromUtf16(kTempSuffix)},
                                    QDir::Files | QDir::Hidden);
    }
};

} // namespace

TEST_F(SearchServiceFile, AnswersAsTheScanBeforeAndAfterTheFileWhichTheNextStartTakesAsItIs) {
    start();
    ASSERT_FALSE(QFileInfo::exists(indexFile));
    // Before any file: from the index in memory.
    expectScanAnswers(false);
    settle();
    EXPECT_TRUE(QFileInfo::exists(indexFile));
    EXPECT_EQ(search->fileCounts().written, 1);
    EXPECT_EQ(search->fileCounts().folded, store->scenes().size());
    expectScanAnswers(true);

    // The next start opens it and folds nothing.
    start();
    settle();
    EXPECT_EQ(search->fileCounts().opened, 1);
    EXPECT_EQ(search->fileCounts().written, 0);
    EXPECT_EQ(search->fileCounts().folded, 0);
    expectScanAnswers(true);

    // A result changed while the program was closed: its scenes are found as they are now,
    // and only they are folded into the next file.
    search.reset();
    retitleOnDisk(u"关门以后改的标题"_qs);
    start();
    EXPECT_EQ(search->answer(u"关门以后改的标题"_qs).count(), 1);
    search->forgetAnswers();
    expectScanAnswers(true);
    ASSERT_TRUE(spinUntil([&] { return search->fileCounts().written == 1; }));
    settle();
    EXPECT_GT(search->fileCounts().folded, 0);
    EXPECT_LT(search->fileCounts().folded, 10);
    expectScanAnswers(true);
    EXPECT_TRUE(tempsInData().isEmpty());
}

// Held until told (a window opens it after its first frame), the file is not opened, nor a
// next one made, while idle; once told it is opened on a worker and answers. A search that
// comes before opens it itself and answers from it.
TEST_F(SearchServiceFile, AFileHeldUntilToldOpensWhenToldOrAtTheFirstSearch) {
    start();
    settle();
    for (const bool searchFirst : {false, true}) {
        SCOPED_TRACE(searchFirst ? "a search first" : "told");
        search.reset();
        search = std::make_unique<SearchService>(store.get(), data, SearchFileMode::Write,
                                                 SearchFileOpening::WhenTold);
        search->warmTimer()->setInterval(0);
        EXPECT_TRUE(search->held());
        EXPECT_FALSE(search->working());
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(search->fileCounts().opened, 0);
        EXPECT_EQ(search->fileCounts().written, 0);
        EXPECT_FALSE(search->working());
        if (searchFirst) {
            EXPECT_TRUE(search->answer(u"的"_qs).fromFile());
            EXPECT_FALSE(search->held());
            EXPECT_EQ(search->fileCounts().opened, 1);
            search->forgetAnswers();
        } else {
            search->open();
            EXPECT_FALSE(search->held());
            EXPECT_TRUE(search->working()) << "opened on a worker";
            settle();
            EXPECT_EQ(search->fileCounts().opened, 1);
        }
        EXPECT_EQ(search->fileCounts().written, 0);
        expectScanAnswers(true);
    }
}

// A big library's older part keyed by the store's reader threads, as start-up has it: the
// service takes those keys (once), every scene still finds its doc in the file (no scene waits,
// nothing is made again), and the answers are the scan's.
TEST_F(SearchServiceFile, TheOlderPartKeyedByTheStoresReadersFindsItsDocs) {
    start();
    settle();
    search.reset();
    store = std::make_unique<Store>(data);
    store->setDigester(searchDigestOf);
    QSignalSpy loaded(store.get(), &Store::loaded);
    run(store->load(QuickStart{1, 0, 48}));
    ASSERT_TRUE(store->loading());
    search = std::make_unique<SearchService>(store.get(), data);
    search->warmTimer()->setInterval(0);
    ASSERT_TRUE(spinUntil([&] { return !loaded.isEmpty(); }));
    settle();
    EXPECT_FALSE(store->takeDigests()) << "taken by the service";
    EXPECT_EQ(search->fileCounts().opened, 1);
    EXPECT_EQ(search->fileCounts().written, 0);
    expectScanAnswers(true);
}

TEST_F(SearchServiceFile, AChangeWhileAFileIsMadeMakesTheNextOneFollowNeverTwoAtOnce) {
    start();
    settle();
    // The next file is held on its worker until the store changed once more.
    QSemaphore changed;
    std::atomic_int inside{0};
    std::atomic_int overlapping{0};
    std::atomic_int builds{0};
    search->setBuildHook([&](const std::atomic_bool &) {
        if (inside.fetch_add(1) != 0)
            overlapping.fetch_add(1);
        if (builds.fetch_add(1) == 0)
            changed.acquire();
        inside.fetch_sub(1);
    });
    bool held = false;
    QObject::connect(search.get(), &SearchService::building, search.get(), [&] { held = true; });
    retitleOnDisk(u"第一次改"_qs);
    run(store->reload());
    ASSERT_TRUE(spinUntil([&] { return held; }));
    ASSERT_TRUE(search->working());
    // While it is made: another result of the store, found at once (folded for the search).
    Json extra{{"lines", Json::array()},
               {"scenes", Json::array({Json{{"id", "new1"},
                                            {"start", "2026-03-21T09:00:00"},
                                            {"category", "开会"},
                                            {"title", "造文件时来的报价单"},
                                            {"body", "王总说价格下周三定"}}})}};
    run(store->putResult(u"NEW1"_qs, extra));
    EXPECT_EQ(search->answer(u"造文件时来的报价单"_qs).count(), 1);
    search->forgetAnswers();
    changed.release();
    ASSERT_TRUE(spinUntil([&] { return search->fileCounts().written == 3; }));
    settle();
    EXPECT_EQ(builds.load(), 2); // the held one, and the one that followed it
    EXPECT_EQ(overlapping.load(), 0);
    // The second file holds the new scene: a fresh start folds nothing.
    expectScanAnswers(true);
    start();
    settle();
    EXPECT_EQ(search->fileCounts().folded, 0);
    EXPECT_EQ(search->answer(u"造文件时来的报价单"_qs).count(), 1);
}

TEST_F(SearchServiceFile, GoingWhileAFileIsMadeLeavesTheFileInPlaceWhole) {
    start();
    settle();
    const QByteArray before = readFileBytes(indexFile);
    bool held = false;
    // The file made next waits on its worker until it is told to stop.
    search->setBuildHook([](const std::atomic_bool &stop) {
        while (!stop.load())
            QThread::yieldCurrentThread();
    });
    QObject::connect(search.get(), &SearchService::building, search.get(), [&] { held = true; });
    retitleOnDisk(u"没来得及写进去"_qs);
    run(store->reload());
    ASSERT_TRUE(spinUntil([&] { return held; }));
    search.reset(); // as the program's end stops it
    EXPECT_EQ(readFileBytes(indexFile), before);
    EXPECT_TRUE(tempsInData().isEmpty());
    // The next start takes it, folds the changed scenes again and finds them.
    start();
    settle();
    EXPECT_EQ(search->fileCounts().opened, 1);
    EXPECT_GT(search->fileCounts().folded, 0);
    expectScanAnswers(true);
}

TEST_F(SearchServiceFile, ADamagedForeignOrOlderFileIsMadeAgain) {
    start();
    settle();
    const QByteArray good = readFileBytes(indexFile);
    search.reset();
    PostingIndex other;
    other.adopt(store->scenes());
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a byte flipped",
         [&] {
             QByteArray b = good;
             b[b.size() / 2] = char(b[b.size() / 2] ^ 0x40);
             return b;
         }()},
        {"cut short", good.left(good.size() / 3)},
        {"empty", QByteArray()},
        {"of another library", buildSearchFile(other.rewrite(u"/elsewhere/.pemmo"_qs))},
        {"of another format",
         [&] {
             QByteArray b = good;
             b[8] = char(b[8] + 1); // the format number follows the magic
             return b;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFileAtomic(indexFile, c.bytes);
        start();
        expectScanAnswers(false);
        settle();
        EXPECT_EQ(search->fileCounts().opened, 0);
        EXPECT_EQ(search->fileCounts().written, 1);
        expectScanAnswers(true);
        EXPECT_TRUE(SearchFile::open(indexFile, lib + QStringLiteral("/.pemmo")));
    }
}
