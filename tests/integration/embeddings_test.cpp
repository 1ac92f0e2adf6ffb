// Finding scenes by meaning against a fake OpenAI-compatible "/embeddings" endpoint over
// loopback HTTP: the request, the replies a provider may send, the vectors kept in the private
// data folder (embedded once, again only for a changed text) and their place in recall.

#include "core/analysis/llm.h"
#include "core/retrieval/embeddings.h"
#include "core/retrieval/recall.h"
#include "support/async.h"
#include "support/expect_failure.h"
#include "support/library/fixture_scenes.h"
#include "support/library/temp_home.h"
#include "support/qt_print.h"
#include "support/servers/fake_llm_server.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

const QString kPath = QStringLiteral("/v1/embeddings");

// A vector that says which characters a text holds (folded into 64 places): texts that share
// characters are close, which is all a test of the code path needs.
Json bagOf(const QString &text) {
    Json v = Json::array();
    std::vector<double> bag(64, 0.0);
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            bag[c.unicode() % 64] += 1;
    for (const double x : bag)
        v.push_back(x);
    return v;
}

class EmbeddingsTest : public ::testing::Test {
protected:
    EmbeddingsTest() {
        provider.http().route("POST", kPath, [this](const HttpRequest &request) {
            ++calls;
            const Json body = request.json();
            Json data = Json::array();
            const Json &input = body["input"];
            // Out of order on purpose: the items are placed by their index.
            for (size_t i = input.size(); i-- > 0;)
                data.push_back(Json{{"object", "embedding"},
                                    {"index", i},
                                    {"embedding", bagOf(fromStd(input[i].get<std::string>()))}});
            return FakeReply::json(Json{{"object", "list"}, {"data", data}});
        });
    }
    FakeLlmServer provider;
    Cloud cloud{QStringLiteral("http://127.0.0.1:9")};
    Json settings{
        {"own", true}, {"base", toStd(provider.base())}, {"key", "sk-e"}, {"model", "chat"}};
    std::shared_ptr<Llm> llm = std::make_shared<Llm>(&cloud, [this] { return settings; });
    int calls = 0;
};

} // namespace

TEST_F(EmbeddingsTest, RequestAndVectorsInTheOrderOfTheInputs) {
    const QList<QList<float>> got = run(llm->embeddings({u"报价"_qs, u"工厂"_qs}, u"emb-1"_qs));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].size(), 64);
    const std::vector<float> want = bagOf(u"报价"_qs).get<std::vector<float>>();
    EXPECT_EQ(got[0], QList<float>(want.begin(), want.end()));
    const HttpRequest &sent = provider.http().requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-e"));
    EXPECT_EQ(sent.json(), (Json{{"model", "emb-1"}, {"input", Json::array({"报价", "工厂"})}}));

    EXPECT_EQ(EmbedSetting::of(Json{{"embed", {{"own", true}, {"model", " emb "}}}}).model,
              u"emb"_qs);
    EXPECT_TRUE(EmbedSetting::of(Json{{"embed", {{"own", true}, {"model", "emb"}}}}).on());
    EXPECT_FALSE(EmbedSetting::of(Json{{"embed", {{"own", "yes"}, {"model", "emb"}}}}).on());
    EXPECT_FALSE(EmbedSetting::of(Json{{"embed", {{"own", true}, {"model", ""}}}}).on());
    EXPECT_FALSE(EmbedSetting::of(Json::object()).on());
}

TEST_F(EmbeddingsTest, RepliesThatAreNotOneVectorPerInputFailClearly) {
    const struct {
        Json reply;
        const char *says;
    } cases[] = {
        {Json{{"data", Json::array({{{"index", 0}, {"embedding", {1, 2}}}})}}, "向量格式不对"},
        {Json{{"data", Json::array({{{"index", 0}, {"embedding", {1, 2}}},
                                    {{"index", 1}, {"embedding", {1, 2, 3}}}})}},
         "向量格式不对"},
        {Json{{"data", Json::array({{{"index", 0}, {"embedding", {1, 2}}},
                                    {{"index", 0}, {"embedding", {1, 2}}}})}},
         "向量格式不对"},
        {Json{{"data", Json::array({{{"index", 0}, {"embedding", {1, "x"}}},
                                    {{"index", 1}, {"embedding", {1, 2}}}})}},
         "向量格式不对"},
        {Json::array(), "向量格式不对"},
    };
    for (const auto &c : cases) {
        provider.http().script("POST", kPath, FakeReply::json(c.reply));
        const FormatError e = failureOf<FormatError>(llm->embeddings({u"a"_qs, u"b"_qs}, u"m"_qs));
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << c.reply.dump();
    }
    provider.http().script("POST", kPath,
                           FakeReply::json(Json{{"error", {{"message", "no"}}}}, 401));
    EXPECT_EQ(failureOf<CloudError>(llm->embeddings({u"a"_qs}, u"m"_qs)).message(),
              Llm::keyRefusedText());
    // Never through the relay.
    settings["own"] = false;
    EXPECT_TRUE(failureOf<CloudError>(llm->embeddings({u"a"_qs}, u"m"_qs))
                    .message()
                    .contains(u"自己的模型服务"_qs));
}

TEST_F(EmbeddingsTest, EachTextIsEmbeddedOnceKeptInTheDataFolderAndFoundByMeaning) {
    TempHome home;
    const QString file = SceneVectors::fileName(home.path());
    QList<Scene> scenes;
    for (const Scene &s : fixtureScenes(QDate(2026, 12, 29)))
        if (!s.noise())
            scenes << s;
    auto vectors = std::make_shared<SceneVectors>();
    EXPECT_EQ(run(fillVectors(llm, u"emb"_qs, vectors, scenes)), scenes.size());
    EXPECT_EQ(calls, 1); // fewer scenes than a batch
    vectors->save(file);

    // Read back: nothing to embed again, the same ranking.
    auto again = std::make_shared<SceneVectors>(SceneVectors::load(file));
    EXPECT_EQ(again->size(), scenes.size());
    EXPECT_EQ(run(fillVectors(llm, u"emb"_qs, again, scenes)), 0);
    EXPECT_EQ(calls, 1);
    const QList<float> question = run(llm->embeddings({u"安全库存和牛鞭效应"_qs}, u"emb"_qs))[0];
    const QList<Scene> ranked = again->rank(question, scenes, u"emb"_qs, 3);
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].title(), u"供应链管理讲座"_qs);
    EXPECT_EQ(vectors->rank(question, scenes, u"emb"_qs, 3)[0].title(), ranked[0].title());

    // A scene whose text changed is embedded again; another model needs its own vectors.
    scenes[0] = Scene(Json(scenes[0].map()), scenes[0].stem);
    scenes[0].set("title", "改过的标题");
    EXPECT_EQ(run(fillVectors(llm, u"emb"_qs, again, scenes)), 1);
    EXPECT_TRUE(again->rank(question, scenes, u"emb-2"_qs, 3).isEmpty());

    // A damaged file is no vectors (they are made again), never a failure.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
    f.close();
    EXPECT_EQ(SceneVectors::load(file).size(), 0);
    EXPECT_EQ(SceneVectors::load(home.file(u"none.bin"_qs)).size(), 0);

    // In recall the closest in meaning are one more list: a question whose words are found
    // nowhere still gets the scenes closest to it.
    RecallInput in;
    in.question = u"库存效应"_qs;
    in.now = QDateTime(QDate(2026, 12, 29), QTime(18, 0));
    in.scenes = scenes;
    in.byMeaning = ranked;
    const QList<Recalled> got = recall(in);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].scene.title(), u"供应链管理讲座"_qs);
    EXPECT_EQ(got[0].why, u"意思相近"_qs);
    in.use.meaning = false;
    EXPECT_TRUE(recall(in).isEmpty());
}
