// The owner of the scene vectors over a generated library and a fake "/embeddings" endpoint:
// a pass fills the vectors of the store's scenes while idle and a second start embeds nothing
// again; a question ranks the scenes near it in meaning, which recall then finds though no word
// of the question does; a failing or slow endpoint leaves the question without meaning and the
// pass to a later change.

#include "core/retrieval/embedding_service.h"
#include "core/retrieval/recall.h"
#include "core/retrieval/search_service.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"
#include "support/qt_print.h"
#include "support/servers/fake_llm_server.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

const QString kPath = QStringLiteral("/v1/embeddings");

// Which characters a text holds, folded into 64 places: texts sharing characters are close.
Json bagOf(const QString &text) {
    std::vector<double> bag(64, 0.0);
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            bag[c.unicode() % 64] += 1;
    return Json(bag);
}

struct EmbeddingServiceTest : ::testing::Test {
    TempHome home;
    QString data = home.file(QStringLiteral("data"));
    QString lib = home.file(QStringLiteral("lib"));
    FakeLlmServer provider;
    int inputs = 0;
    std::unique_ptr<Store> store;
    std::unique_ptr<SearchService> search;
    std::unique_ptr<EmbeddingService> service;
    qsizetype lastPass = -1;

    void SetUp() override {
        FixtureLibraryShape shape;
        shape.days = 30;
        shape.lastDay = QDate(2026, 3, 20);
        shape.drafts = false;
        run(writeFixtureLibrary(data, lib, shape));
        provider.http().route("POST", kPath, [this](const HttpRequest &request) {
            const Json body = request.json();
            Json items = Json::array();
            const Json &input = body["input"];
            inputs += int(input.size());
            for (size_t i = 0; i < input.size(); ++i)
                items.push_back(
                    Json{{"index", i}, {"embedding", bagOf(fromStd(input[i].get<std::string>()))}});
            return FakeReply::json(Json{{"data", items}});
        });
        store = std::make_unique<Store>(data);
        run(store->load());
        store->settings().setLlm(Json{
            {"own", true}, {"base", toStd(provider.base())}, {"key", "sk-e"}, {"model", "chat"}});
        store->settings().setEmbed(true, u"emb"_qs);
        search = std::make_unique<SearchService>(store.get(), data);
    }
    // A start of the program: the service made as start-up makes it, its idle wait left out;
    // returns once its first pass ended.
    void start(EmbedLimits limits = quick()) {
        service.reset();
        service = std::make_unique<EmbeddingService>(store.get(), search.get(), nullptr, data,
                                                     EmbedMode::Fill, limits);
        passes();
    }
    // Waits for the next pass of the service and keeps what it embedded.
    void passes() {
        lastPass = -1;
        QObject::connect(
            service.get(), &EmbeddingService::passEnded, service.get(),
            [this](qsizetype n) { lastPass = n; }, Qt::SingleShotConnection);
        ASSERT_TRUE(spinUntil([&] { return lastPass >= 0; }));
    }
    static EmbedLimits quick() {
        EmbedLimits l;
        l.idle = std::chrono::milliseconds(0);
        l.saveEvery = 1;
        return l;
    }
    qsizetype distinctTexts() {
        QSet<QString> texts;
        for (const Scene &s : search->scenes())
            if (!embedText(s).isEmpty())
                texts.insert(embedText(s));
        return texts.size();
    }
};

} // namespace

TEST_F(EmbeddingServiceTest, FillsTheStoresScenesOnceAndASecondStartEmbedsNothing) {
    start();
    const qsizetype n = distinctTexts();
    EXPECT_EQ(lastPass, n);
    EXPECT_EQ(inputs, n);
    EXPECT_EQ(service->vectorCount(), n);
    EXPECT_EQ(provider.http().requests("POST", kPath).size(), (n + kEmbedBatch - 1) / kEmbedBatch);
    EXPECT_EQ(SceneVectors::load(SceneVectors::fileName(data)).size(), n);

    // The next start reads them: nothing to embed.
    start();
    EXPECT_EQ(lastPass, 0);
    EXPECT_EQ(inputs, n);
    EXPECT_EQ(service->vectorCount(), n);

    // Off: no pass at all, and a question goes without meaning, asking nothing.
    store->settings().setEmbed(false, u"emb"_qs);
    service->later();
    EXPECT_FALSE(service->idleTimer()->isActive());
    const int requests = int(provider.http().requests().size());
    EXPECT_TRUE(run(service->byMeaning(u"随便问问"_qs)).isEmpty());
    EXPECT_EQ(provider.http().requests().size(), requests);
}

TEST_F(EmbeddingServiceTest, AQuestionFindsTheSceneOnlyItsMeaningIsNear) {
    start();
    // The title of a scene backwards: the same characters, no term of it in any scene.
    const QList<Scene> scenes = search->scenes();
    const auto withTitle = std::find_if(scenes.begin(), scenes.end(),
                                        [](const Scene &s) { return s.title().size() >= 6; });
    ASSERT_NE(withTitle, scenes.end());
    const Scene wanted = *withTitle;
    QString question = wanted.title();
    std::reverse(question.begin(), question.end());

    RecallInput in;
    in.question = question;
    in.now = QDateTime(QDate(2026, 3, 20), QTime(18, 0));
    in.scenes = scenes;
    in.words = wordSearchOf(*search);
    const auto holds = [&](const QList<Recalled> &got) {
        return std::any_of(got.begin(), got.end(), [&](const Recalled &r) {
            return r.scene.data == wanted.data && r.why.contains(u"意思相近"_qs);
        });
    };
    EXPECT_FALSE(holds(recall(in)));

    in.byMeaning = run(service->byMeaning(question));
    ASSERT_FALSE(in.byMeaning.isEmpty());
    EXPECT_EQ(embedText(in.byMeaning.first()), embedText(wanted));
    EXPECT_TRUE(holds(recall(in)));
    // One request for the question, with the vectors' model.
    const HttpRequest last = provider.http().requests("POST", kPath).last();
    EXPECT_EQ(last.json(), (Json{{"model", "emb"}, {"input", Json::array({toStd(question)})}}));
}

TEST_F(EmbeddingServiceTest, AFailingOrSlowEndpointLeavesTheQuestionWithoutMeaning) {
    EmbedLimits limits = quick();
    limits.question = std::chrono::milliseconds(200);
    start(limits);
    ASSERT_GT(service->vectorCount(), 0);

    const struct {
        const char *what;
        FakeReply reply;
    } cases[] = {
        {"error status", FakeReply::json(Json{{"error", {{"message", "busy"}}}}, 503)},
        {"no answer within the limit",
         [] {
             FakeReply r = FakeReply::empty(200);
             r.silent = true;
             return r;
         }()},
        {"not a vector", FakeReply::json(Json{{"data", Json::array()}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        provider.http().script("POST", kPath, c.reply);
        EXPECT_TRUE(run(service->byMeaning(u"供应链"_qs)).isEmpty());
    }
    EXPECT_FALSE(run(service->byMeaning(u"供应链"_qs)).isEmpty()); // the endpoint is back

    // A pass whose request fails ends quietly with what it had; the next change fills the rest.
    store->settings().setEmbed(true, u"emb-2"_qs);
    provider.http().script("POST", kPath, FakeReply::empty(500));
    service->later();
    passes();
    EXPECT_EQ(lastPass, 0);
    service->later();
    passes();
    EXPECT_EQ(lastPass, distinctTexts());
}
