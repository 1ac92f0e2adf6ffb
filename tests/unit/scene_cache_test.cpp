// The scene cache and the transcripts left on disk: what the lists, the search and a scene's
// details show through them is what a fresh parse of the result files shows.

#include "core/retrieval/handoff.h"
#include "core/retrieval/search.h"
#include "core/storage/files.h"
#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"
#include "core/storage/store.h"
#include "core/storage/transcripts.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::TempHome;

namespace {

struct SceneCacheFixture : ::testing::Test {
    TempHome home;
    vorela::test::FakeCredentialStore creds;
    QString data = home.file(QStringLiteral("data"));
    QString lib = home.file(QStringLiteral("lib"));
    QString hidden = lib + QStringLiteral("/.pemmo");

    void SetUp() override {
        vorela::test::FixtureLibraryShape shape;
        shape.days = 8;
        shape.lastDay = QDate(2026, 3, 20);
        shape.drafts = false;
        run(vorela::test::writeFixtureLibrary(data, lib, shape));
    }
    std::unique_ptr<Store> loaded() {
        auto s = std::make_unique<Store>(data, &creds);
        run(s->load());
        return s;
    }
    QString cacheFile() const { return sceneCacheFile(data); }
    QStringList resultStems() const {
        QStringList out;
        for (const QString &name :
             QDir(hidden).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            out << name.chopped(5);
        return out;
    }
    // What a fresh parse of every result file holds, transcripts included.
    QHash<QString, QList<Scene>> freshParse() const {
        QHash<QString, QList<Scene>> out;
        for (const QString &stem : resultStems()) {
            const QByteArray bytes = readFileBytes(hidden + u'/' + stem + QStringLiteral(".json"));
            Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
            QList<Scene> scenes;
            for (const Json &m : doc["scenes"])
                scenes.append(Scene(m, stem));
            out.insert(stem, scenes);
        }
        return out;
    }
};

QStringList ids(const QList<Scene> &list) {
    QStringList out;
    for (const Scene &s : list)
        out << s.id();
    return out;
}

QStringList groups(const SceneGroups &g) {
    QStringList out;
    for (const auto &[key, list] : g)
        out << key + u':' + ids(list).join(u',');
    return out;
}

QStringList hits(const QList<SearchHit> &list) {
    QStringList out;
    for (const SearchHit &h : list) {
        QString spans;
        for (const auto &[from, to] : h.snippet.spans)
            spans += QStringLiteral("[%1,%2)").arg(from).arg(to);
        out << h.scene.id() + u'|' + QString::number(h.tier) + u'|' + h.snippet.text + spans;
    }
    return out;
}

// Everything a user sees through a store: the lists, every scene's details (its map made
// whole, its transcript) and the search results for a few queries.
void expectSameAsFreshParse(Store &store, const QHash<QString, QList<Scene>> &fresh) {
    ASSERT_EQ(store.byStem().size(), fresh.size());
    qsizetype transcripts = 0;
    for (const QString &stem : store.byStem().stems()) {
        const QList<Scene> &held = *store.byStem().find(stem);
        const QList<Scene> &want = fresh[stem];
        ASSERT_EQ(held.size(), want.size()) << stem.toStdString();
        for (qsizetype i = 0; i < held.size(); ++i) {
            EXPECT_EQ(wholeScene(*held[i].data), *want[i].data) << stem.toStdString();
            EXPECT_EQ(held[i].text(), want[i].text());
            EXPECT_EQ(held[i].wellTyped(), want[i].wellTyped());
            transcripts += want[i].text().size();
        }
    }
    EXPECT_GT(transcripts, 0);

    // The same maps, listed by a store that read them all in full.
    SceneIndex index;
    for (const QString &stem : store.byStem().stems())
        index.put(stem, fresh[stem]);
    for (const QString &stem : store.byStem().stems())
        EXPECT_EQ(store.byStem().lacksNotes(stem), index.lacksNotes(stem)) << stem.toStdString();
    Store reference(QString{});
    reference.useScenes(index);
    EXPECT_EQ(ids(store.scenes()), ids(reference.scenes()));
    EXPECT_EQ(groups(store.days()), groups(reference.days()));
    EXPECT_EQ(groups(store.byCategory()), groups(reference.byCategory()));
    for (const QString &q : {QStringLiteral("客户"), QStringLiteral("合同 下周"),
                             QStringLiteral("会议"), QStringLiteral("没有这个词")}) {
        EXPECT_EQ(hits(searchScenes(store.scenes(), q)), hits(searchScenes(reference.scenes(), q)))
            << q.toStdString();
        EXPECT_EQ(hits(SearchIndex(store.scenes()).search(q)),
                  hits(searchScenes(reference.scenes(), q)));
    }
}

// Every whole-file write renames a new file into place.
ino_t inodeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

qsizetype placeholders(const Store &store) {
    qsizetype n = 0;
    for (const QString &stem : store.byStem().stems())
        for (const Scene &s : *store.byStem().find(stem))
            if (const auto it = s.data->find("text");
                it != s.data->end() && isTranscriptPlaceholder(*it))
                ++n;
    return n;
}

} // namespace

TEST_F(SceneCacheFixture, ListsDetailsAndSearchEqualAFreshParseColdAndWarm) {
    const auto fresh = freshParse();
    QFile::remove(cacheFile()); // the fixture's writer may have listed the library
    {
        auto cold = loaded(); // reads every file and writes the cache
        EXPECT_TRUE(QFileInfo::exists(cacheFile()));
        expectSameAsFreshParse(*cold, fresh);
    }
    const SceneCacheEntries entries = readSceneCache(cacheFile(), hidden);
    EXPECT_EQ(entries.size(), resultStems().size());
    const ino_t written = inodeOf(cacheFile());
    auto warm = loaded(); // lists from the cache alone
    expectSameAsFreshParse(*warm, fresh);
    // The transcripts stayed on disk, and a start that found nothing new wrote nothing.
    EXPECT_GT(placeholders(*warm), 0);
    EXPECT_EQ(readSceneCache(cacheFile(), hidden), entries);
    EXPECT_EQ(inodeOf(cacheFile()), written);
}

TEST_F(SceneCacheFixture, AResultFileEditedAddedOrRemovedWhileClosedIsSeenAtTheNextStart) {
    loaded(); // the cache now knows every file
    const QStringList stems = resultStems();
    ASSERT_GE(stems.size(), 3);

    // Edited by hand: a title and a transcript line, the file's size changing.
    const QString edited = hidden + u'/' + stems[0] + QStringLiteral(".json");
    Json doc = parseJson(readFileBytes(edited));
    doc["scenes"][0]["title"] = "手改的标题";
    ASSERT_FALSE(doc["scenes"][0]["text"].empty());
    doc["scenes"][0]["text"][0][1] = "手改的一句话";
    writeFileAtomic(edited, dumpIndent1(doc));
    // Edited with the size kept: only the time tells.
    const QString sameSize = hidden + u'/' + stems[1] + QStringLiteral(".json");
    QByteArray bytes = readFileBytes(sameSize);
    const Json before = parseJson(bytes);
    const QByteArray oldId =
        QByteArray::fromStdString(before["scenes"][0]["id"].get<std::string>());
    QByteArray newId = oldId;
    newId[newId.size() - 1] = newId.back() == 'x' ? 'y' : 'x';
    bytes.replace(oldId, newId);
    writeFileAtomic(sameSize, bytes);
    QFile f(sameSize);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    // Removed, and added.
    QFile::remove(hidden + u'/' + stems[2] + QStringLiteral(".json"));
    Json added = before;
    added["scenes"] = Json::array({before["scenes"][0]});
    added["scenes"][0]["id"] = "added-scene";
    added["scenes"][0]["start"] = "2030-01-01T08:00:00";
    writeFileAtomic(hidden + QStringLiteral("/20300101-080000.json"), dumpIndent1(added));

    auto store = loaded();
    expectSameAsFreshParse(*store, freshParse());
    const QList<Scene> &first = *store->byStem().find(stems[0]);
    EXPECT_EQ(first[0].title(), QStringLiteral("手改的标题"));
    EXPECT_EQ(first[0].text()[0][1], QStringLiteral("手改的一句话"));
    EXPECT_EQ(store->byStem().find(stems[1])->at(0).id(), QString::fromUtf8(newId));
    EXPECT_EQ(store->byStem().find(stems[2]), nullptr);
    EXPECT_EQ(store->scenes().first().id(), QStringLiteral("added-scene"));
    // And the cache learned it all.
    const SceneCacheEntries entries = readSceneCache(cacheFile(), hidden);
    EXPECT_FALSE(entries.contains(stems[2]));
    EXPECT_TRUE(entries.contains(QStringLiteral("20300101-080000")));
}

TEST_F(SceneCacheFixture, ADamagedOrForeignCacheIsRebuiltWithoutAWord) {
    const auto fresh = freshParse();
    loaded();
    const QByteArray good = readFileBytes(cacheFile());
    ASSERT_GT(good.size(), 100);
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5a);
    QByteArray otherVersion = good;
    otherVersion[11] = char(otherVersion[11] + 1); // the format number after the 8-byte mark
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() * 2 / 3)},
        {"a byte changed", flipped},
        {"another format", otherVersion},
        {"not a cache", QByteArray("{\"scenes\":[]}")},
        {"one byte more", good + 'x'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomic(cacheFile(), c.bytes);
        EXPECT_TRUE(readSceneCache(cacheFile(), hidden).isEmpty());
        auto store = loaded();
        EXPECT_TRUE(store->loadWarning().isEmpty());
        expectSameAsFreshParse(*store, fresh);
        EXPECT_EQ(readFileBytes(cacheFile()), good);
    }
    // A cache made for another library folder is not used for this one.
    EXPECT_TRUE(readSceneCache(cacheFile(), hidden + QStringLiteral("-other")).isEmpty());
}

TEST_F(SceneCacheFixture, WritesOfScenesKeepTheTranscriptsLeftOnDisk) {
    loaded();
    auto store = loaded();
    ASSERT_GT(placeholders(*store), 0);
    // A recording with more than one scene whose transcripts stayed on disk.
    QString stem;
    for (const QString &s : store->byStem().stems())
        if (store->byStem().find(s)->size() >= 2 &&
            !store->byStem().find(s)->at(1).text().isEmpty())
            stem = s;
    ASSERT_FALSE(stem.isEmpty());
    const Json before = *store->readResult(stem);

    // One scene's title edited: its sibling's transcript and its own are written in full.
    Json edited = *store->byStem().find(stem)->at(0).data;
    edited["title"] = "新标题";
    run(store->putScene(Scene(edited, stem)));
    const Json after = *store->readResult(stem);
    ASSERT_EQ(after["scenes"].size(), before["scenes"].size());
    for (size_t i = 0; i < after["scenes"].size(); ++i)
        EXPECT_EQ(after["scenes"][i]["text"], before["scenes"][i]["text"]);
    EXPECT_EQ(after["scenes"][0]["title"], "新标题");
    EXPECT_EQ(after["lines"], before["lines"]);

    // The day handed to an agent carries the transcripts too.
    auto again = loaded();
    ASSERT_GT(placeholders(*again), 0);
    const SceneGroups days = again->days();
    const QString md = exportDay(data, days[0].first, days[0].second, QStringLiteral("今天"));
    const Json exported = parseJson(readFileBytes(QFileInfo(md).path() + "/scenes.json"));
    ASSERT_EQ(exported["scenes"].size(), size_t(days[0].second.size()));
    for (size_t i = 0; i < exported["scenes"].size(); ++i) {
        EXPECT_TRUE(exported["scenes"][i]["text"].is_array());
        EXPECT_EQ(exported["scenes"][i]["text"].size(), size_t(days[0].second[i].text().size()));
    }
}

TEST_F(SceneCacheFixture, ATranscriptMovedInItsFileIsFoundByItsScene) {
    loaded();
    auto store = loaded();
    const QString stem = store->byStem().stems().first();
    const Scene scene = store->byStem().find(stem)->first();
    ASSERT_TRUE(isTranscriptPlaceholder((*scene.data)["text"]));
    const QList<QStringList> lines = scene.text();
    ASSERT_FALSE(lines.isEmpty());
    // Rewritten in another form while the app runs: the recorded range no longer holds it.
    const QString file = hidden + u'/' + stem + QStringLiteral(".json");
    Json doc = parseJson(readFileBytes(file));
    doc["scenes"].insert(doc["scenes"].begin(), Json{{"id", "new-first"}});
    writeFileAtomic(file, dumpCompact(doc));
    EXPECT_EQ(scene.text(), lines);
    // Gone: no lines rather than a failure.
    QFile::remove(file);
    EXPECT_TRUE(scene.text().isEmpty());
}

TEST(SceneTextSpans, FindEachScenesTextOrSayTheyCannot) {
    const QByteArray text =
        "\xEF\xBB\xBF{\"lines\": [[\"a\", \"b\\\"]\"]], \"scenes\": [{\"id\": \"1\", \"text\": "
        "[[\"x\", \"y\"]]}, 3, {\"text\": null, \"tex\": \"t\\\"}\", \"text\": [ ] }, {}]}";
    const auto spans = sceneTextSpans(text);
    ASSERT_TRUE(spans);
    ASSERT_EQ(spans->size(), 4);
    EXPECT_EQ(text.mid((*spans)[0].first, (*spans)[0].second), "[[\"x\", \"y\"]]");
    EXPECT_EQ((*spans)[1].first, -1);
    EXPECT_EQ(text.mid((*spans)[2].first, (*spans)[2].second), "[ ]");
    EXPECT_EQ((*spans)[3].first, -1);
    for (const QByteArray &bad :
         {QByteArray("{\"scenes\": [{\"text\": [}]}"), QByteArray("{\"sc\\u0065nes\": []}"),
          QByteArray("[1]"), QByteArray("{\"scenes\": []} x"), QByteArray("{\"a\": \"b}")})
        EXPECT_FALSE(sceneTextSpans(bad)) << bad.constData();
}

// A big library opens on its newest days: load() returns with those, the rest is read on a
// worker thread and joins with one change; then the store holds exactly what a full load holds.
TEST_F(SceneCacheFixture, ANewestFirstLoadListsTheNewestDaysThenAllOfItCachedOrNot) {
    // The oldest recording without its notes: the older part tells which recordings lack them.
    const QString oldest = hidden + u'/' + resultStems().first() + QStringLiteral(".json");
    const QByteArray bytes = readFileBytes(oldest);
    Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
    for (Json &scene : doc["scenes"])
        scene.erase("body");
    writeFileAtomic(oldest, dumpIndent1(doc));
    const auto fresh = freshParse();
    QStringList allDays;
    for (const auto &[day, list] : loaded()->days())
        allDays << day;
    std::sort(allDays.begin(), allDays.end(), std::greater<>());
    ASSERT_GT(allDays.size(), 3);
    const QStringList newest = allDays.mid(0, 2);

    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "no cache");
        if (!cached)
            QFile::remove(cacheFile());
        Store store(data, &creds);
        QSignalSpy changed(&store, &Store::changed);
        QSignalSpy loadedSpy(&store, &Store::loaded);
        run(store.load(QuickStart{2, 0, cached ? 48 : 1}));
        ASSERT_TRUE(store.loading());
        QStringList first;
        for (const auto &[day, list] : store.days())
            first << day;
        if (cached)
            EXPECT_EQ(first, newest);
        else
            EXPECT_EQ(store.byStem().size(), 1) << "one file parsed before the window";
        const quint64 version = store.viewVersion();
        ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
        EXPECT_FALSE(store.loading());
        EXPECT_GT(store.viewVersion(), version);
        EXPECT_EQ(store.byStem().stems(), resultStems()) << "in the files' order";
        expectSameAsFreshParse(store, fresh);
        EXPECT_TRUE(store.byStem().lacksNotes(resultStems().first()));
        EXPECT_FALSE(store.byStem().lacksNotes(resultStems().last()));
        EXPECT_EQ(readSceneCache(cacheFile(), hidden).size(), resultStems().size());
        EXPECT_GE(changed.size(), 2);
    }
}

// Scenes of different recordings that start in the same second, one read with the newest days
// and one with the older part: listed as a full sort lists them, in the files' order.
TEST_F(SceneCacheFixture, ScenesStartingTogetherAcrossTheTwoPartsKeepTheFilesOrder) {
    loaded(); // the cache knows every file; those written next are unknown and read first
    const QStringList stems = resultStems();
    const auto parse = [&](const QString &stem) {
        const QByteArray bytes = readFileBytes(hidden + u'/' + stem + QStringLiteral(".json"));
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    };
    const Json newest = parse(stems.last());
    // A twin of an old scene in a file named to sort before every other, and one in a file
    // named to sort after: the first twin goes before its old scene, the second after.
    struct Twin {
        QString file, id;
        Json old;
    } twins[] = {
        {QStringLiteral("0000-tie"), QStringLiteral("twin-before"),
         parse(stems.first())["scenes"][0]},
        {QStringLiteral("zzzz-tie"), QStringLiteral("twin-after"), parse(stems[1])["scenes"][0]}};
    for (const Twin &t : twins) {
        Json doc = newest;
        Json first = doc["scenes"][0];
        first["id"] = (t.id + QStringLiteral("-newest")).toStdString();
        Json twin = t.old;
        twin["id"] = t.id.toStdString();
        doc["scenes"] = Json::array({first, twin});
        writeFileAtomic(hidden + u'/' + t.file + QStringLiteral(".json"),
                        QByteArray::fromStdString(doc.dump()));
    }
    const auto fresh = freshParse();

    Store store(data, &creds);
    QSignalSpy loadedSpy(&store, &Store::loaded);
    run(store.load(QuickStart{1, 0, 48}));
    ASSERT_TRUE(store.loading());
    for (const Twin &t : twins)
        ASSERT_TRUE(store.byStem().find(t.file)) << "read with the newest days";
    store.days(); // listed before the rest joins
    ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
    const QStringList order = ids(store.scenes());
    const auto at = [&](const QString &id) { return order.indexOf(id); };
    const auto oldId = [](const Twin &t) { return QString::fromStdString(t.old["id"]); };
    EXPECT_EQ(at(twins[0].id) + 1, at(oldId(twins[0])));
    EXPECT_EQ(at(oldId(twins[1])) + 1, at(twins[1].id));
    expectSameAsFreshParse(store, fresh);
}

// Results put while the older part is being read (one of an older file, one new): the join
// keeps them over what the reader found.
TEST_F(SceneCacheFixture, ResultsPutWhileTheRestIsReadOutliveTheJoin) {
    loaded();
    const QStringList stems = resultStems();
    Store store(data, &creds);
    QSignalSpy loadedSpy(&store, &Store::loaded);
    run(store.load(QuickStart{1, 0, 48}));
    ASSERT_TRUE(store.loading());
    ASSERT_FALSE(store.byStem().find(stems.first())) << "the oldest file is read in the background";
    store.days(); // listed before the rest joins
    const auto sceneNamed = [](const char *id, const char *start) {
        return Scene(Json{{"id", id}, {"start", start}, {"category", "开会"}, {"title", "新"}},
                     QString());
    };
    const QList<Scene> replaced{sceneNamed("replaced", "2020-01-01T08:00:00")};
    const QList<Scene> added{sceneNamed("added", "2030-01-01T08:00:00")};
    store.useScenesOf(stems.first(), replaced);
    store.useScenesOf(QStringLiteral("zzzz-new"), added);
    ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
    ASSERT_TRUE(store.byStem().find(stems.first()));
    EXPECT_EQ(store.byStem().find(stems.first())->first().data, replaced.first().data);
    ASSERT_TRUE(store.byStem().find(QStringLiteral("zzzz-new")));
    EXPECT_EQ(store.byStem().size(), stems.size() + 1);
    const QStringList listed = ids(store.scenes());
    EXPECT_EQ(listed.first(), QStringLiteral("added"));
    EXPECT_EQ(listed.last(), QStringLiteral("replaced"));
    EXPECT_EQ(listed.size(), qsizetype(std::set<QString>(listed.begin(), listed.end()).size()));
}

// Hundreds of records: while the library loads, their texts are made on another thread for the
// first save, which writes exactly what encoding every record now would give, records changed
// meanwhile included.
TEST_F(SceneCacheFixture, TheFirstSaveOfManyRecordsWritesThemAsTheyAreNow) {
    loaded();
    const QString state = data + QStringLiteral("/state.json");
    {
        Json doc = Json::parse(readFileBytes(state).toStdString());
        Json &recs = doc["recs"];
        for (int i = 0; i < 700; ++i)
            recs.push_back(Json{{"stem", "R" + std::to_string(1000 + i)}, {"size", i}});
        writeFileAtomic(state, QByteArray::fromStdString(doc.dump()));
    }
    Store store(data, &creds);
    QSignalSpy loadedSpy(&store, &Store::loaded);
    run(store.load(QuickStart{1, 0, 48}));
    ASSERT_GE(store.recs().size(), 700);
    ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
    QThreadPool::globalInstance()->waitForDone();
    store.record(QStringLiteral("R1000"))->progress = 55;
    store.record(QStringLiteral("R1001"))->stage = Stage::Pulled;
    store.removeRecord(QStringLiteral("R1002"));
    store.putRecord(Rec{QStringLiteral("R9999")});
    run(store.save());
    const QByteArray bytes = readFileBytes(state);
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
    EXPECT_EQ(bytes, dumpCompact(doc));
    Json recs = Json::array();
    for (const auto &r : store.recs())
        recs.push_back(r->toJson());
    EXPECT_EQ(doc["recs"], recs);
}

// A reload or the store's end while the older part is still being read: that read is dropped
// and never merged over what came after.
TEST_F(SceneCacheFixture, ALoadStoppedMidwayLeavesNothingBehind) {
    const auto fresh = freshParse();
    loaded();
    {
        Store store(data, &creds);
        QSignalSpy loadedSpy(&store, &Store::loaded);
        run(store.load(QuickStart{1, 0, 48}));
        ASSERT_TRUE(store.loading());
        run(store.reload());
        EXPECT_FALSE(store.loading());
        expectSameAsFreshParse(store, fresh);
        QCoreApplication::processEvents();
        vorela::test::spinUntil([] { return false; }, 200);
        EXPECT_TRUE(loadedSpy.isEmpty());
        EXPECT_EQ(store.byStem().stems(), resultStems());
    }
    auto store = std::make_unique<Store>(data, &creds);
    run(store->load(QuickStart{1, 0, 48}));
    EXPECT_TRUE(store->loading());
    store.reset(); // waits for its reader, which stops between two files
}

// A newest-first start of a library the cache knows as it is leaves the cache file alone:
// writing it again would cost the older part's read a good share of its time at every start.
TEST_F(SceneCacheFixture, ANewestFirstLoadOfALibraryTheCacheKnowsWritesNoCache) {
    loaded();
    const ino_t before = inodeOf(cacheFile());
    ASSERT_NE(before, ino_t(0));
    Store store(data, &creds);
    QSignalSpy loadedSpy(&store, &Store::loaded);
    run(store.load(QuickStart{1, 0, 48}));
    ASSERT_TRUE(store.loading());
    ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
    EXPECT_EQ(inodeOf(cacheFile()), before);
    EXPECT_EQ(store.byStem().stems(), resultStems());
}

// With a digester, the threads that read a big library's older part read each of its scenes'
// digests, handed over once after the join and only while the scenes stay as they joined.
TEST_F(SceneCacheFixture, TheOlderPartsDigestsAreReadByItsReadersAndHandedOverOnce) {
    loaded();
    const auto digest = [](const Scene &s) {
        return SceneDigest{quint64(qHash(s.id())), s.sortKey() + s.stem};
    };
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed since" : "as joined");
        Store store(data, &creds);
        store.setDigester(digest);
        QSignalSpy loadedSpy(&store, &Store::loaded);
        run(store.load(QuickStart{1, 0, 48}));
        ASSERT_TRUE(store.loading());
        QSet<const Json *> newest;
        for (const QString &stem : store.byStem().stems())
            for (const Scene &s : *store.byStem().find(stem))
                newest.insert(s.data.get());
        ASSERT_FALSE(newest.isEmpty());
        ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
        if (change)
            store.useScenesOf(resultStems().first(), {});
        std::optional<SceneDigests> digests = store.takeDigests();
        if (change) {
            EXPECT_FALSE(digests);
            continue;
        }
        ASSERT_TRUE(digests);
        qsizetype older = 0;
        for (const QString &stem : store.byStem().stems()) {
            for (const Scene &s : *store.byStem().find(stem)) {
                if (newest.contains(s.data.get())) {
                    EXPECT_FALSE(digests->contains(s.data.get()));
                    continue;
                }
                ++older;
                ASSERT_TRUE(digests->contains(s.data.get())) << s.id().toStdString();
                EXPECT_EQ(digests->value(s.data.get()).key, digest(s).key);
                EXPECT_EQ(digests->value(s.data.get()).sortKey, digest(s).sortKey);
            }
        }
        EXPECT_EQ(digests->size(), older);
        EXPECT_FALSE(store.takeDigests()) << "handed over once";
    }
    Store plain(data, &creds);
    QSignalSpy loadedSpy(&plain, &Store::loaded);
    run(plain.load(QuickStart{1, 0, 48}));
    ASSERT_TRUE(vorela::test::spinUntil([&] { return !loadedSpy.isEmpty(); }));
    EXPECT_FALSE(plain.takeDigests()) << "none without a digester";
}

// Read by several threads at once, the files give what one thread reads: the same stems in the
// files' order, the very scenes, entries and count of files parsed, with a file the cache does
// not know, one edited since and one that does not read among them.
TEST_F(SceneCacheFixture, ResultFilesReadByManyThreadsGiveWhatOneReads) {
    loaded();
    const QStringList stems = resultStems();
    ASSERT_GT(stems.size(), 8);
    SceneCacheEntries cached = readSceneCache(cacheFile(), hidden);
    cached.remove(stems[2]);
    const QString edited = hidden + u'/' + stems[5] + QStringLiteral(".json");
    writeFileAtomic(edited, readFileBytes(edited) + "\n");
    writeFileAtomic(hidden + u'/' + stems[7] + QStringLiteral(".json"), "{ not json");
    const QList<ResultFile> files = listResultFiles(hidden, cached);
    const LoadedResults one = loadResultFiles(files, nullptr, 1);
    EXPECT_EQ(one.parsed, 2);
    EXPECT_EQ(one.scenes.size(), stems.size() - 1);
    for (const int threads : {2, 4, 64}) {
        SCOPED_TRACE(threads);
        const LoadedResults many = loadResultFiles(files, nullptr, threads);
        ASSERT_EQ(many.scenes.stems(), one.scenes.stems());
        for (const QString &stem : one.scenes.stems()) {
            const QList<Scene> &a = *one.scenes.find(stem);
            const QList<Scene> &b = *many.scenes.find(stem);
            ASSERT_EQ(a.size(), b.size());
            for (qsizetype i = 0; i < a.size(); ++i) {
                EXPECT_EQ(*a[i].data, *b[i].data);
                EXPECT_EQ(one.scenes.wellTyped(stem, a[i]), many.scenes.wellTyped(stem, b[i]));
            }
            EXPECT_EQ(one.scenes.lacksNotes(stem), many.scenes.lacksNotes(stem));
        }
        EXPECT_EQ(many.entries, one.entries);
        EXPECT_EQ(many.readFiles, one.readFiles);
        EXPECT_EQ(many.parsed, one.parsed);
    }
}

namespace {

// Every file under a folder: its size, modification time and inode (a rename shows).
QMap<QString, QString> filesUnder(const QString &dir) {
    QMap<QString, QString> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out.insert(f.filePath(), QStringLiteral("%1:%2:%3")
                                     .arg(f.size())
                                     .arg(f.lastModified().toMSecsSinceEpoch())
                                     .arg(inodeOf(f.filePath())));
    }
    return out;
}

} // namespace

// Read as it is beside the app, a store lists what a fresh parse lists, from the cache where
// it knows a file as it is, and writes nothing, even where a start would (a result file the
// cache does not know, a record that does not read, a temporary left behind). Called again,
// it reads only what changed, and the scenes of the other files stay the very maps.
TEST_F(SceneCacheFixture, AStoreReadAsItIsWritesNothingAndReadsAgainOnlyWhatChanged) {
    loaded(); // the cache knows every file
    const QStringList stems = resultStems();
    ASSERT_GE(stems.size(), 3);
    const auto rewrite = [&](const QString &stem, const char *title) {
        const QString file = hidden + u'/' + stem + QStringLiteral(".json");
        Json doc = parseJson(readFileBytes(file));
        doc["scenes"][0]["title"] = title;
        writeFileAtomic(file, dumpIndent1(doc));
    };
    rewrite(stems[0], "改过的标题");
    Json state = parseJson(readFileBytes(data + QStringLiteral("/state.json")));
    state["recs"].push_back(Json{{"size", 1}}); // no stem: left out, the file kept aside at a start
    writeFileAtomic(data + QStringLiteral("/state.json"), dumpCompact(state));
    home.write(QStringLiteral("data/state.json.tmp"), "a killed write");
    const QMap<QString, QString> before = filesUnder(home.path());

    Store store(data);
    QSignalSpy changed(&store, &Store::changed);
    store.refreshReadOnly();
    expectSameAsFreshParse(store, freshParse());
    EXPECT_EQ(store.readOnlyCounts().parsed, 1);
    EXPECT_EQ(store.readOnlyCounts().fromCache, stems.size() - 1);
    EXPECT_EQ(store.library()->path(), lib);
    EXPECT_EQ(store.recs().size(), qsizetype(state["recs"].size()) - 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(filesUnder(home.path()), before);

    const auto mapsOf = [&](const QString &stem) {
        QList<const Json *> out;
        for (const Scene &s : store.scenes())
            if (s.stem == stem)
                out << s.data.get();
        return out;
    };
    const QList<const Json *> kept = mapsOf(stems[2]);
    ASSERT_FALSE(kept.isEmpty());
    store.refreshReadOnly();
    EXPECT_EQ(store.readOnlyCounts().parsed, 1) << "nothing changed: nothing read";
    EXPECT_EQ(changed.count(), 1);

    rewrite(stems[1], "刚改的标题");
    store.refreshReadOnly();
    EXPECT_EQ(store.readOnlyCounts().parsed, 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(mapsOf(stems[2]), kept);
    const QStringList titles = [&] {
        QStringList out;
        for (const Scene &s : store.scenes())
            out << s.title();
        return out;
    }();
    EXPECT_TRUE(titles.contains(QStringLiteral("刚改的标题")));
    expectSameAsFreshParse(store, freshParse());
}

// The agents' server beside the app in a synced library: a result file another computer
// wrote appears at the next refresh; the sync engine's conflict copy of one, and the claims
// on card recordings beside the results, never read as recordings.
TEST_F(SceneCacheFixture, AStoreReadAsItIsTakesInAnotherComputersResultAndNoEngineCopy) {
    loaded();
    const QStringList stems = resultStems();
    ASSERT_FALSE(stems.isEmpty());
    Store store(data);
    store.refreshReadOnly();
    const qsizetype before = store.byStem().size();

    Json doc = parseJson(readFileBytes(hidden + u'/' + stems[0] + QStringLiteral(".json")));
    doc["scenes"][0]["title"] = "另一台电脑的";
    doc["scenes"][0]["recording"] = "REC9001";
    writeFileAtomic(hidden + QStringLiteral("/REC9001.json"), dumpIndent1(doc));
    doc["scenes"][0]["title"] = "冲突副本";
    writeFileAtomic(hidden + QStringLiteral("/REC9001.sync-conflict-20261229-101010-ABCDEFG.json"),
                    dumpIndent1(doc));
    makeDirs(hidden + QStringLiteral("/claims"));
    writeFileAtomic(hidden + QStringLiteral("/claims/REC9002.json"), dumpIndent1(doc));
    store.refreshReadOnly();
    EXPECT_EQ(store.byStem().size(), before + 1);
    ASSERT_TRUE(store.byStem().find(QStringLiteral("REC9001")));
    QStringList titles;
    for (const Scene &s : store.scenes())
        titles << s.title();
    EXPECT_TRUE(titles.contains(QStringLiteral("另一台电脑的")));
    EXPECT_FALSE(titles.contains(QStringLiteral("冲突副本")));
    EXPECT_FALSE(store.byStem().find(QStringLiteral("REC9002")));
}
