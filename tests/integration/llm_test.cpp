// The model client against the fake cloud relay and a fake OpenAI-compatible provider over
// real loopback HTTP.
#include "core/analysis/llm.h"
#include "support/async.h"
#include "support/expect_failure.h"
#include "support/qt_print.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

// The shape of both values matters. The dashes are what echoedKeys() and the relay cases rewrite
// into escapes, and the word "secret" is what the direct error test searches for to catch a leak.
// A value without dashes would turn those forms into the plain one.
const QString kKey = QStringLiteral("sk-live-secret-key-42");
const QString kToken = QStringLiteral("tok-secret-123");

// Runs an Llm against two loopback servers, one for the relay and one for the user's own provider.
// A test steers a call by changing settings, scripts or queues a reply on a server, then checks
// the answer or error together with the requests that server recorded. Declaration order matters:
// cloud needs the server's address when it is built, and llm keeps a pointer to cloud, so llm
// comes last and is destroyed first.
class LlmTest : public ::testing::Test {
protected:
    FakeCloudServer cloudServer;
    FakeLlmServer provider;
    Cloud cloud{cloudServer.url(), kToken};
    // An empty object has no "own" field, so a test that leaves it alone goes through the relay.
    Json settings = Json::object();
    // The lambda reads the member through this on each call and returns a copy, so a test can edit
    // settings between calls without building a new Llm.
    Llm llm{&cloud, [this] { return settings; }};

    // Replaces the whole object instead of merging into it, so fields that a test erased or
    // overrode earlier are back afterwards.
    void useProvider(const QString &base) {
        settings = Json{{"own", true},
                        {"provider", "custom"},
                        {"base", toStd(base)},
                        {"key", toStd(kKey)},
                        {"model", "qwen-test"}};
    }
    // The same system and user pair that chat() builds from its two strings, for tests that go
    // through chatMessages() to choose the temperature.
    Json twoMessages() const {
        return Json::array(
            {chatMessage(u"system"_qs, u"你是助手"_qs), chatMessage(u"user"_qs, u"总结一下"_qs)});
    }
};

} // namespace

// The choice hangs on "own" being the JSON boolean true. The string "true" does not count,
// settings that are an array give false, and a missing, blank or mistyped base or key changes
// nothing.
TEST_F(LlmTest, OwnIsTheUsersChoiceAlone) {
    struct Case {
        Json settings;
        bool own;
    } cases[] = {
        {Json::object(), false},
        {Json{{"own", true}, {"base", "http://h/v1"}, {"key", "k"}}, true},
        // Chosen without a key or an address: still the own provider, never the relay.
        {Json{{"own", true}, {"base", "http://h/v1"}, {"key", ""}}, true},
        {Json{{"own", true}, {"base", ""}, {"key", "k"}}, true},
        {Json{{"own", true}, {"key", "k"}}, true},
        {Json{{"own", false}, {"base", "http://h/v1"}, {"key", "k"}}, false},
        {Json{{"own", "true"}, {"base", "http://h/v1"}, {"key", "k"}}, false},
        {Json{{"own", true}, {"base", 5}, {"key", "k"}}, true},
        {Json{{"own", true}, {"base", " "}, {"key", " "}}, true}, // not trimmed here
        {Json::array(), false},
    };
    // The settings are dumped on failure because the cases have no names.
    for (const Case &c : cases) {
        settings = c.settings;
        EXPECT_EQ(llm.own(), c.own) << c.settings.dump();
    }
}

// An unusable own provider must stop the call with a message about what is missing. The relay has
// an answer queued, so a silent fallback would succeed and show up as a missing error.
TEST_F(LlmTest, OwnModelWithoutKeyOrAddressNeverGoesToTheRelay) {
    cloudServer.relayChat().queue(u"来自中转"_qs);
    struct Case {
        const char *name;
        // A null here means that the field is erased from the settings, which is a different case
        // from an empty string.
        Json base, key;
        QString message;
    } cases[] = {
        {"empty key", jstr(provider.base()), "", Llm::missingKeyText()},
        {"no key", jstr(provider.base()), nullptr, Llm::missingKeyText()},
        {"key of the wrong type", jstr(provider.base()), 42, Llm::missingKeyText()},
        {"empty address", "", jstr(kKey), Llm::missingBaseText()},
        {"no address", nullptr, jstr(kKey), Llm::missingBaseText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the full settings first, since the previous case may have erased or spoiled a
        // field.
        useProvider(provider.base());
        if (c.base.is_null())
            settings.erase("base");
        else
            settings["base"] = c.base;
        if (c.key.is_null())
            settings.erase("key");
        else
            settings["key"] = c.key;
        const CloudError e = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
        EXPECT_EQ(e.message(), c.message);
        // The code is 0 because no HTTP exchange took place; a refused request would carry its
        // status here.
        EXPECT_EQ(e.code(), 0);
    }
    // Checked once after the loop, so one request from any of the cases is enough to fail.
    EXPECT_TRUE(cloudServer.http().requests().isEmpty());
    EXPECT_TRUE(provider.http().requests().isEmpty());
}

// The recovery hook runs when the key is empty, and the settings are read again after it. The
// three calls cover a key that comes back, a key already present, and a hook that throws.
TEST_F(LlmTest, AMissingKeyIsLookedForAgainBeforeTheCallFails) {
    useProvider(provider.base());
    settings["key"] = "";
    int asked = 0;
    // The key comes back (a keyring that answers again): the call goes to the provider.
    llm.setKeyRecovery([&]() -> QCoro::Task<> {
        ++asked;
        // The hook returns nothing; writing the settings is how the key reaches the call that is
        // waiting.
        settings["key"] = toStd(kKey);
        co_return;
    });
    // With a key set, the fake provider refuses other keys, so the answer below also proves that
    // the recovered key was sent.
    provider.setKey(kKey);
    provider.chat().queue(u"直连"_qs);
    EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), u"直连"_qs);
    EXPECT_EQ(asked, 1);
    // With a key at hand it is not asked.
    run(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(asked, 1);

    // The key still cannot be read: its error reaches the caller, nothing is sent anywhere.
    settings["key"] = "";
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then stored in the task and comes out when it is awaited, as it would from a
    // real lookup.
    llm.setKeyRecovery([]() -> QCoro::Task<> {
        throw CredentialError(u"系统钥匙串没回话"_qs);
        co_return;
    });
    const CredentialError e = failureOf<CredentialError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(e.message(), u"系统钥匙串没回话"_qs);
    // The two requests are those of the successful calls above; the failed call added none.
    EXPECT_EQ(provider.http().requests().size(), 2);
    EXPECT_TRUE(cloudServer.http().requests().isEmpty());
}

// Pins the relay request down to its bytes, so a change in field order, spacing or escaping of the
// Chinese text fails here even if the JSON means the same.
TEST_F(LlmTest, RelayRequestIsExact) {
    cloudServer.relayChat().queue(u"好的"_qs);
    EXPECT_EQ(run(llm.chat(u"你是助手"_qs, u"总结一下"_qs)), u"好的"_qs);
    const HttpRequest r = cloudServer.http().requests().last();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/v1/llm"));
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-secret-123"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    const QList<QByteArray> names = r.headerNames();
    // The header checks above have shown that both names are present, so indexOf() cannot give -1
    // and the comparison is about order alone.
    EXPECT_LT(names.indexOf("Authorization"), names.indexOf("Content-Type"));
    // The 0.2 comes from chat(), which takes no temperature here; chatMessages() below passes its
    // own.
    EXPECT_EQ(r.body, QByteArray(R"({"messages":[{"role":"system","content":"你是助手"},)"
                                 R"({"role":"user","content":"总结一下"}],"temperature":0.2})"));

    run(llm.chatMessages(twoMessages(), 0.5));
    EXPECT_EQ(cloudServer.http().requests().last().json()["temperature"], 0.5);
}

// An empty token makes the client register before its first model call. The new token must be used
// at once and also handed to the callback, which is told exactly once.
TEST_F(LlmTest, RelayRegistersFirstWhenThereIsNoToken) {
    cloud.setToken(QString());
    QStringList told;
    cloud.setOnToken([&](const QString &t) { told << t; });
    run(llm.chat(u"s"_qs, u"u"_qs));
    const auto &reqs = cloudServer.http().requests();
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(reqs.size(), 2);
    EXPECT_EQ(reqs[0].path, QByteArray("/v1/register"));
    EXPECT_EQ(reqs[1].header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(told, QStringList{u"token-1"_qs});
}

// Order of lookup when the token is empty: first the token source, then registration. A source
// that throws ends the call, because registering then would replace a token that may still exist.
TEST_F(LlmTest, RelayTakesAStoredTokenBeforeRegistering) {
    cloud.setToken(QString());
    // The fake relay did not hand out "tok-found" and would answer it with 401, which would start
    // a registration and spoil the count.
    cloudServer.setRequireToken(false);
    cloud.setTokenSource([]() -> QCoro::Task<QString> { co_return u"tok-found"_qs; });
    run(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(cloudServer.registrations(), 0);
    EXPECT_EQ(cloudServer.http().requests().last().header("Authorization"),
              QByteArray("Bearer tok-found"));

    // A token that cannot be read is not replaced by a new registration.
    cloud.setToken(QString());
    cloud.setTokenSource([]() -> QCoro::Task<QString> {
        throw CredentialError(u"系统钥匙串没回话"_qs);
        co_return QString();
    });
    failureOf<CredentialError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(cloudServer.registrations(), 0);
    // Still the one request of the first call: the failed lookup sent neither a registration nor a
    // model call.
    EXPECT_EQ(cloudServer.http().requests().size(), 1);
}

// Three requests in a fixed order: the refused call, the registration, and the same call with the
// new token. The body must be identical, so the retry loses nothing of the conversation.
TEST_F(LlmTest, RelayRegistersAndRetriesOnceAfter401) {
    cloudServer.setRequireToken(true); // kToken was never handed out: 401
    cloudServer.relayChat().queue(u"第二次"_qs);
    EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), u"第二次"_qs);
    const auto &reqs = cloudServer.http().requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].header("Authorization"), QByteArray("Bearer tok-secret-123"));
    EXPECT_EQ(reqs[1].path, QByteArray("/v1/register"));
    EXPECT_EQ(reqs[2].header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(reqs[2].body, reqs[0].body);
    EXPECT_EQ(cloudServer.registrations(), 1);
}

// Both model calls are scripted to fail while the registration between them succeeds. That gives
// two model requests and one registration, so a relay that keeps refusing cannot cause an endless
// loop.
TEST_F(LlmTest, RelaySecond401IsAnError) {
    cloudServer.http().script("POST", FakeCloudServer::kLlm, FakeReply::empty(401));
    cloudServer.http().script("POST", FakeCloudServer::kLlm, FakeReply::empty(401));
    const CloudError e = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(e.message(), Llm::keyRefusedText());
    EXPECT_EQ(e.code(), 401);
    EXPECT_TRUE(Llm::refusedKey(e));
    EXPECT_EQ(cloudServer.registrations(), 1);
    EXPECT_EQ(cloudServer.http().requests("POST", FakeCloudServer::kLlm).size(), 2);
}

TEST_F(LlmTest, RelayReplyRules) {
    struct Case {
        const char *name;
        FakeReply reply;
        QString message;
        int code;
    } cases[] = {
        {"500 error text", FakeReply::json(Json{{"error", "quota"}}, 500), u"quota"_qs, 500},
        {"500 empty", FakeReply::empty(500), u"整理出错（500）"_qs, 500},
        // The service's words, never its JSON.
        {"429 object error without words", FakeReply::json(Json{{"error", {{"m", 1}}}}, 429),
         u"整理出错（429）"_qs, 429},
        {"429 object error", FakeReply::json(Json{{"error", {{"message", "今天用完了"}}}}, 429),
         u"今天用完了"_qs, 429},
        {"500 JSON inside the text",
         FakeReply::json(Json{{"error", R"({"code":7,"msg":"模型忙"})"}}, 500), u"模型忙"_qs, 500},
        {"500 array", FakeReply::json(Json{{"error", Json::array({1, 2})}}, 500),
         u"整理出错（500）"_qs, 500},
        {"403 refuses, whatever it says", FakeReply::json(Json{{"error", {{"code", 403}}}}, 403),
         Llm::keyRefusedText(), 403},
        {"503 html", FakeReply::text("<html>down</html>", 503, "text/html"), u"整理出错（503）"_qs,
         503},
        {"201 counts as failure", FakeReply::json(Json{{"content", "x"}}, 201),
         u"整理出错（201）"_qs, 201},
        {"token in error", FakeReply::json(Json{{"error", "bad tok-secret-123"}}, 500),
         u"bad ***"_qs, 500},
        {"token escaped twice",
         FakeReply::text(R"({"error":"bad tok\\u002dsecret\\u002d123"})", 500), u"bad ***"_qs, 500},
        {"token percent-encoded", FakeReply::json(Json{{"error", "bad tok%2Dsecret%2D123"}}, 500),
         u"bad ***"_qs, 500},
        {"blank error text", FakeReply::json(Json{{"error", " \n "}}, 500), u"整理出错（500）"_qs,
         500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cloudServer.http().script("POST", FakeCloudServer::kLlm, c.reply);
        const CloudError e = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
    // With status 200, a body without a string in "content" is a FormatError, null included. The
    // own provider differs here: null content there is an empty answer, as DirectContentRules
    // shows.
    for (const QByteArray &body :
         {QByteArray(), QByteArray("{}"), QByteArray("{\"content\":null}"),
          QByteArray("{\"content\":5}"), QByteArray("[]"), QByteArray("nope")}) {
        SCOPED_TRACE(body.constData());
        cloudServer.http().script("POST", FakeCloudServer::kLlm, FakeReply::text(body, 200));
        failureOf<FormatError>(llm.chat(u"s"_qs, u"u"_qs));
    }
}

// The slashes at the end of the address must be dropped before the path is joined, or the request
// would go to "/v1////chat/completions".
TEST_F(LlmTest, DirectRequestIsExact) {
    useProvider(provider.base() + u"///"_qs);
    provider.setKey(kKey);
    provider.chat().queue(u"直连"_qs);
    EXPECT_EQ(run(llm.chatMessages(twoMessages(), 0.5)), u"直连"_qs);
    EXPECT_TRUE(cloudServer.http().requests().isEmpty());

    const HttpRequest r = provider.http().requests().last();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/v1/chat/completions"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer ") + kKey.toUtf8());
    const QList<QByteArray> names = r.headerNames();
    // The reverse of the order on the relay way.
    EXPECT_LT(names.indexOf("Content-Type"), names.indexOf("Authorization"));
    EXPECT_EQ(r.body, QByteArray(R"({"model":"qwen-test","temperature":0.5,"messages":)"
                                 R"([{"role":"system","content":"你是助手"},)"
                                 R"({"role":"user","content":"总结一下"}]})"));

    // A missing model is sent as null and not left out or refused on the client side, so the
    // decision stays with the provider.
    settings.erase("model");
    run(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_TRUE(provider.http().requests().last().body.startsWith(
        R"({"model":null,"temperature":0.2,"messages":)"));
}

// The key as a service may echo it: as it stands, JSON-escaped (one character or all),
// escaped twice, percent-encoded, as character references.
QList<std::pair<const char *, QByteArray>> echoedKeys() {
    QByteArray all;
    for (const QChar c : kKey)
        all += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0')).toLatin1();
    // The dash is an unreserved character that toPercentEncoding() leaves alone, so it is named in
    // the third argument to get %2D. The form escaped twice carries two backslashes, one of which
    // survives the first JSON parse.
    return {{"raw", kKey.toUtf8()},
            {"dash escaped", QString(kKey).replace(u"-"_qs, u"\\u002d"_qs).toUtf8()},
            {"all escaped", all},
            {"escaped twice", QString(kKey).replace(u"-"_qs, u"\\\\u002D"_qs).toUtf8()},
            {"percent-encoded", QUrl::toPercentEncoding(kKey, {}, "-")},
            {"character references", QString(kKey).replace(u"-"_qs, u"&#45;"_qs).toUtf8()}};
}

// An error reply of the own provider is shown as its status and the reason its JSON gives,
// decoded: never the body, and never the key in any form. A refused key (401, 403) says
// what to do instead.
TEST_F(LlmTest, DirectErrorsShowTheStatusAndTheReasonNeverTheBodyOrTheKey) {
    useProvider(provider.base());
    const QString refused = Llm::keyRefusedText();
    for (const auto &[form, key] : echoedKeys()) {
        SCOPED_TRACE(form);
        // Spliced into the bodies as raw bytes, not through a JSON writer, which would escape the
        // backslashes again and change the form under test.
        const QByteArray reason = "Incorrect API key provided: " + key;
        struct Case {
            int status;
            QByteArray body;
            QString message;
        } cases[] = {
            {401, R"({"error":{"message":")" + reason + R"(","type":"invalid_request_error"}})",
             refused},
            {403, reason, refused},
            {400, R"({"error":{"message":")" + reason + R"("}})",
             u"你的模型没回好（400）：Incorrect API key provided: ***"_qs},
            {429, R"({"error":")" + reason + R"("})",
             u"你的模型没回好（429）：Incorrect API key provided: ***"_qs},
            {422, R"({"detail":")" + reason + R"("})",
             u"你的模型没回好（422）：Incorrect API key provided: ***"_qs},
            {500, reason, u"你的模型没回好（500）"_qs}, // not JSON: no reason
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.status);
            provider.http().script("POST", FakeLlmServer::kCompletions,
                                   FakeReply::text(c.body, c.status));
            const CloudError e = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.status);
            // Catches a partly masked key that a comparison with the whole key would miss.
            EXPECT_FALSE(e.message().contains(u"secret"_qs));
        }
    }

    // A long reason is cut to 200 units; line breaks and bidi controls become single spaces.
    const QString longReason = QString(1000, u'x');
    // The reason is also found in a top-level "message", next to "error" and "detail" in the cases
    // above.
    provider.http().script("POST", FakeLlmServer::kCompletions,
                           FakeReply::json(Json{{"message", toStd(longReason)}}, 400));
    // The 200 units count the reason alone; the prefix with the status comes on top.
    EXPECT_EQ(failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs)).message(),
              u"你的模型没回好（400）："_qs + longReason.left(200));
    provider.http().script(
        "POST", FakeLlmServer::kCompletions,
        FakeReply::json(Json{{"error", {{"message", "model\n\r\u202e  not\tfound "}}}}, 404));
    EXPECT_EQ(failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs)).message(),
              u"你的模型没回好（404）：model not found"_qs);

    // A wrong key, as the provider refuses it.
    provider.setKey(u"another-key"_qs);
    const CloudError denied = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(denied.code(), 401);
    EXPECT_EQ(denied.message(), refused);
}

// A choice with a message but without text is an empty answer, while a reply that lacks the choice
// or the message is malformed.
TEST_F(LlmTest, DirectContentRules) {
    useProvider(provider.base());
    struct Case {
        const char *name;
        QByteArray body;
        QString answer; // null: the call fails with FormatError
    } cases[] = {
        {"null content", dumpCompact(FakeLlmServer::completion(nullptr)), u""_qs},
        {"no content", R"({"choices":[{"message":{"role":"assistant"}}]})", u""_qs},
        {"text", dumpCompact(FakeLlmServer::completion("hi")), u"hi"_qs},
        {"no choices", R"({"id":"x"})", {}},
        {"empty choices", R"({"choices":[]})", {}},
        {"no message", R"({"choices":[{"index":0}]})", {}},
        {"not json", "oops", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.http().script("POST", FakeLlmServer::kCompletions, FakeReply::text(c.body, 200));
        // isNull() and not isEmpty(), because an empty string is a valid expected answer in this
        // table.
        if (c.answer.isNull())
            failureOf<FormatError>(llm.chat(u"s"_qs, u"u"_qs));
        else
            EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), c.answer);
    }
}

TEST_F(LlmTest, ReasoningBlocksAreRemovedOnBothWays) {
    // Covers a block with a line break inside, a second block after the text, and a trailing space
    // that must go as well.
    const QString raw = u"<think>先想想\n再想想</think>Hello<think>again</think> "_qs;
    cloudServer.relayChat().queue(raw);
    EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), u"Hello"_qs);
    useProvider(provider.base());
    provider.chat().queue(raw);
    EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), u"Hello"_qs);
}

// "localhost:8080/v1" looks usable but parses as a URL with the scheme "localhost". "///" is not
// empty, so it gets this message and not the one for a missing address.
TEST_F(LlmTest, ProviderAddressThatIsNotHttpFailsClearlyWithoutARequest) {
    for (const QString &base :
         {u"ftp://127.0.0.1/v1"_qs, u"localhost:8080/v1"_qs, u"api.example.com/v1"_qs, u"///"_qs}) {
        useProvider(base);
        const CloudError e = failureOf<CloudError>(llm.chat(u"s"_qs, u"u"_qs));
        EXPECT_EQ(e.message(), u"模型地址不对，要以 http:// 或 https:// 开头"_qs)
            << base.toStdString();
        EXPECT_EQ(e.code(), 0);
    }
    EXPECT_TRUE(provider.http().requests().isEmpty());
    EXPECT_TRUE(cloudServer.http().requests().isEmpty());
}

// The calls go relay, provider, relay, which gives the counts 2 and 1. The last switch changes
// "own" alone, so a complete provider left in the settings must not attract the call.
TEST_F(LlmTest, SettingsAreReadAfreshForEveryCall) {
    run(llm.chat(u"s"_qs, u"u"_qs));
    useProvider(provider.base());
    run(llm.chat(u"s"_qs, u"u"_qs));
    settings["own"] = false;
    run(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_EQ(cloudServer.relayChat().calls(), 2);
    EXPECT_EQ(provider.chat().calls(), 1);
}

TEST_F(LlmTest, SlowRepliesRunIntoTheTimeLimit) {
    // Far below the 3 s delay of the first reply and well above the 20 ms of the last, so neither
    // outcome depends on a close race.
    llm.setTimeLimit(200ms);
    cloudServer.http().script("POST", FakeCloudServer::kLlm,
                              FakeReply::json(Json{{"content", "late"}}).after(3s));
    NetError e = failureOf<NetError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_TRUE(e.timedOut());
    EXPECT_EQ(e.message(), u"模型太久没有回答，稍后再试"_qs);

    useProvider(provider.base());
    // No reply arrives at all, so the limit has to end the wait for the first byte too.
    FakeReply never;
    never.silent = true;
    provider.http().script("POST", FakeLlmServer::kCompletions, never);
    e = failureOf<NetError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_TRUE(e.timedOut());

    // The limit is per exchange: a reply inside it is fine.
    provider.http().script("POST", FakeLlmServer::kCompletions,
                           FakeReply::json(FakeLlmServer::completion("及时")).after(20ms));
    EXPECT_EQ(run(llm.chat(u"s"_qs, u"u"_qs)), u"及时"_qs);
}

TEST_F(LlmTest, TransportFailuresSurfaceWithoutSecrets) {
    // Nothing listens on this port, so the connection is refused at once and the error must not be
    // reported as a timeout.
    useProvider(QStringLiteral("http://127.0.0.1:%1/v1").arg(FakeHttpServer::closedPort()));
    NetError e = failureOf<NetError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_FALSE(e.timedOut());
    EXPECT_FALSE(e.message().contains(kKey));

    // Back to the relay way, whose address is then pointed at a closed port as well; the token
    // must stay out of the message just as the key did.
    settings = Json::object();
    cloud.setBase(QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort()));
    e = failureOf<NetError>(llm.chat(u"s"_qs, u"u"_qs));
    EXPECT_TRUE(e.message().contains(u"拒绝连接"_qs)) << e.what();
    EXPECT_FALSE(e.message().contains(kToken));
}
