// The search answered from the search file: on a generated library it finds exactly what
// SearchIndex finds, after the store's changes and across writing and mapping the file again;
// a file that is damaged, foreign or older opens as none, and the search stays whole.

#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "core/retrieval/search_file_builder.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "core/storage/transcripts.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"
#include "unit/retrieval_fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::sceneOf;
using vorela::test::TempHome;

namespace {

void expectSame(const PostingIndex &index, const QList<Scene> &scenes, const QString &query) {
    SCOPED_TRACE(query.toStdString());
    const QList<SearchHit> want = SearchIndex(scenes).search(query);
    const QList<SearchHit> got = index.search(query).all();
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].scene.data, want[i].scene.data) << i;
        EXPECT_EQ(got[i].tier, want[i].tier) << i;
        EXPECT_EQ(got[i].snippet, want[i].snippet) << i;
    }
}

// Queries taken from the scenes themselves: pieces of one to four units of their fields (as
// written, so that folding is tried), pairs and triples of them, and pieces that cross a field's
// words, so that most find something and some find a pair of units that never meet.
QStringList queriesOf(const QList<Scene> &scenes) {
    QStringList out = {u"价格"_qs,   u"王总 合同 下周三"_qs, u"的"_qs,   u"报价单"_qs,
                       u"ＡＢＣ"_qs, u"会议纪要"_qs,         u"开会"_qs, u"不存在的词"_qs};
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int q = 0; q < 60 && !scenes.isEmpty(); ++q) {
        QStringList terms;
        const int count = 1 + int(next() % 3);
        for (int t = 0; t < count; ++t) {
            const Scene &s = scenes[qsizetype(next() % quint32(scenes.size()))];
            const auto fields = _fields(s);
            const QString &text = fields[qsizetype(next() % 8)].second;
            if (text.size() < 2)
                continue;
            const qsizetype length = 1 + qsizetype(next() % 4);
            const qsizetype from = qsizetype(next() % quint32(text.size()));
            terms << text.mid(from, length).simplified().remove(u' ');
        }
        terms.removeAll(QString());
        if (!terms.isEmpty())
            out << terms.join(u' ');
    }
    return out;
}

struct PostingLibrary : ::testing::Test {
    TempHome home;
    vorela::test::FakeCredentialStore creds;
    QString data = home.file(QStringLiteral("data"));
    QString lib = home.file(QStringLiteral("lib"));
    QString hidden = lib + QStringLiteral("/.pemmo");
    QString indexFile = searchFileName(data);

    void SetUp() override {
        vorela::test::FixtureLibraryShape shape;
        shape.days = 30;
        shape.lastDay = QDate(2026, 3, 20);
        shape.drafts = false;
        run(vorela::test::writeFixtureLibrary(data, lib, shape));
    }
    std::unique_ptr<Store> loaded() {
        auto s = std::make_unique<Store>(data);
        run(s->load());
        return s;
    }
    // What the search service does when scenes wait: the next file made, written and mapped.
    void rewrite(PostingIndex &index) {
        writeFileAtomic(indexFile, buildSearchFile(index.rewrite(hidden)));
        index.setFile(SearchFile::open(indexFile, hidden));
        ASSERT_TRUE(index.file());
        EXPECT_EQ(index.waiting(), 0);
    }
};

} // namespace

TEST_F(PostingLibrary, FindsWhatTheScanFindsThroughChangesAndReopening) {
    auto store = loaded();
    QList<Scene> scenes = store->scenes();
    ASSERT_GT(scenes.size(), 80);
    const QStringList queries = queriesOf(scenes);

    PostingIndex index;
    index.setFile(SearchFile::open(indexFile, hidden)); // none yet
    index.adopt(scenes);
    EXPECT_EQ(index.waiting(), scenes.size());
    rewrite(index);
    for (const QString &q : queries)
        expectSame(index, scenes, q);

    // The store's changes: one result replaced (fresh maps, one title changed), the scenes of
    // another removed, a new one added at the top.
    const QString replaced = scenes[3].stem;
    const QString removed = scenes[10].stem;
    QList<Scene> changed;
    qsizetype fresh = 0;
    changed << sceneOf(R"({"id":"new1","start":"2030-01-01T09:00:00","category":"开会",
                           "title":"价单报价 新的","body":"王总说下周三签合同"})",
                       QStringLiteral("new"));
    for (const Scene &s : scenes) {
        if (s.stem == removed)
            continue;
        if (s.stem == replaced) {
            Json map = wholeScene(s.map());
            if (fresh++ == 0)
                map["title"] = "改过的标题 价格";
            changed << Scene(std::move(map), s.stem);
        } else {
            changed << s;
        }
    }
    index.adopt(changed);
    EXPECT_EQ(index.waiting(), fresh + 1);
    // Only what changed is folded again.
    EXPECT_EQ(qsizetype(index.rewrite(hidden).added.size()), fresh + 1);
    const QStringList more = queries + QStringList{u"报价单"_qs, u"改过的标题"_qs, u"新的 价格"_qs};
    for (const QString &q : more)
        expectSame(index, changed, q); // the changed ones folded for the search
    rewrite(index);
    for (const QString &q : more)
        expectSame(index, changed, q);

    // The file kept the docs of the scenes the store replaced or removed (they are few), so a
    // new run on the library as it is on disk (the changes above were the store's in memory
    // only) folds nothing: the file mapped again, the library read again.
    auto again = loaded();
    const QList<Scene> listed = again->scenes();
    PostingIndex reopened;
    reopened.setFile(SearchFile::open(indexFile, hidden));
    ASSERT_TRUE(reopened.file());
    EXPECT_EQ(reopened.file()->size(), scenes.size() + fresh + 1);
    reopened.adopt(listed);
    EXPECT_EQ(reopened.waiting(), 0);
    for (const QString &q : queries)
        expectSame(reopened, listed, q);
    // The same list taken with what it reads made beforehand (as the thread that reads the
    // library would make it).
    PostingIndex listedAhead;
    listedAhead.setFile(reopened.file());
    listedAhead.adopt(listed, listingOf(listed));
    EXPECT_EQ(listedAhead.waiting(), 0);
    for (const QString &q : queries)
        expectSame(listedAhead, listed, q);

    // Once more than a quarter of its docs are held by no scene, the next file drops them.
    QList<Scene> fewer;
    for (qsizetype i = 0; i < listed.size(); i += 2)
        fewer << listed[i];
    fewer.prepend(sceneOf(R"({"id":"new2","start":"2030-01-02T09:00:00","category":"开会",
                              "title":"报价单 第二个"})",
                          QStringLiteral("new2"))); // folded anew
    reopened.adopt(fewer);
    EXPECT_EQ(reopened.waiting(), 1);
    rewrite(reopened);
    EXPECT_EQ(reopened.file()->size(), fewer.size());
    for (const QString &q : more)
        expectSame(reopened, fewer, q);
}

TEST(PostingFile, DamagedForeignOrOlderFilesOpenAsNoneAndTheSearchStaysWhole) {
    TempHome home;
    const QString lib = QStringLiteral("/home/u/阿禾录音卡/.pemmo");
    const QList<Scene> scenes = {
        sceneOf(R"({"id":"a","start":"2024-05-03T10:00:00","category":"开会","title":"报价会",
                    "text":[["10:00:00","王总说价格下周三定"]],"body":"**合同** ＡＢＣ"})"),
        sceneOf(R"({"id":"b","start":"2024-05-02T10:00:00","category":"商业洽谈",
                    "people":["王总"],"text":[["09:00:00","价单报价，报价单在这里"]]})"),
        sceneOf(R"({"id":"c","start":"2024-05-01T10:00:00","category":"开会",
                    "title":"价单报价"})"),
    };
    PostingIndex made;
    made.adopt(scenes);
    const QByteArray good = buildSearchFile(made.rewrite(lib));
    ASSERT_TRUE(SearchFile::fromBytes(good, lib));

    const auto flipped = [&good](qsizetype at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x20);
        return b;
    };
    QByteArray older = good;
    older[8] = char(older[8] + 1); // the format number, outside the checksum
    struct Case {
        const char *name;
        QByteArray bytes;
        QString library;
    } cases[] = {
        {"empty", QByteArray(), lib},
        {"header only", good.left(64), lib},
        {"truncated by one byte", good.chopped(1), lib},
        {"truncated to half", good.left(good.size() / 2), lib},
        {"a byte flipped in the magic", flipped(0), lib},
        {"a byte flipped in the checksum", flipped(17), lib},
        {"a byte flipped in the sizes", flipped(40), lib},
        {"a byte flipped in the middle", flipped(good.size() / 2), lib},
        {"a byte flipped in the last text", flipped(good.size() - 9), lib},
        {"a longer file", good + QByteArray(8, '\0'), lib},
        {"older format", older, lib},
        {"another library", good, lib + QStringLiteral("x")},
        {"not an index at all", QByteArray("{\"scenes\":[]}"), lib},
    };
    const QString path = home.file(QStringLiteral("search.index"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SearchFile::fromBytes(c.bytes, c.library));
        QFile::remove(path);
        if (!c.bytes.isEmpty())
            writeFileAtomic(path, c.bytes);
        std::shared_ptr<const SearchFile> file = SearchFile::open(path, c.library);
        EXPECT_FALSE(file);
        // Opened as none, every scene waits and the search is whole; the next file is good.
        PostingIndex index;
        index.setFile(file);
        index.adopt(scenes);
        EXPECT_EQ(index.waiting(), scenes.size());
        for (const QString &q : {u"报价单"_qs, u"王总 价格"_qs, u"abc"_qs, u"价"_qs})
            expectSame(index, scenes, q);
        writeFileAtomic(path, buildSearchFile(index.rewrite(c.library)));
        index.setFile(SearchFile::open(path, c.library));
        EXPECT_TRUE(index.file());
        EXPECT_EQ(index.waiting(), 0);
        for (const QString &q : {u"报价单"_qs, u"王总 价格"_qs, u"abc"_qs, u"价"_qs})
            expectSame(index, scenes, q);
    }
    // A write killed before its rename leaves the temporary beside the file it was to replace:
    // the file is read as it was.
    writeFileAtomic(path, good);
    QFile tmp(path + QString::fromUtf16(kTempSuffix));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write(good.left(good.size() / 3));
    tmp.close();
    EXPECT_TRUE(SearchFile::open(path, lib));
}
