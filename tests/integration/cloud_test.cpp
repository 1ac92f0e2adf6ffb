// The cloud transcription client against a fake service over real loopback HTTP: what goes
// over the wire, how every reply is judged, and how failures surface.
#include "core/base/http.h"
#include "core/sync/cloud.h"
#include "support/async.h"
#include "support/expect_failure.h"
#include "support/qt_print.h"
#include "support/servers/fake_cloud_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("tok-secret-123");

class CloudTest : public ::testing::Test {
protected:
    FakeCloudServer server;
    Cloud cloud{server.url(), kToken};
};

// A throw-away self-signed certificate for 127.0.0.1, only for the refusal test below.
const char kSelfSignedCert[] = "-----BEGIN CERTIFICATE-----\n"
                               "MIIDHDCCAgSgAwIBAgIUZ3rGYZGd7J3L4LYv+arh1aPYd7UwDQYJKoZIhvcNAQEL\n"
                               "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTA0MDcxNloYDzIxMjYx\n"
                               "MTIxMDQwNzE2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
                               "AQUAA4IBDwAwggEKAoIBAQCuY/F0xvEyw9UCbqoLodD8x1WUXEcmfTeK21bthgq/\n"
                               "AY/MbpO4Y6ntN7wIMKScILixwFm6dpLno/CKOyNlBxSwfdnU4f5g5v1fuBh1vzqQ\n"
                               "heVNFIoWCgzwhcN8qdfSl8kTKmMzBarZAELD11N4fBZ7rzfbkPTPzl/ZF6emLV5K\n"
                               "GN0Fb4Ytb0Ls6ZDsggCN0qvhxW1RvB6qn8XNDyPExyrZih00EmKZ9gL/v+Bu/F5A\n"
                               "16Tzje+agO3xXZZTE9eCpdYJwkV2cmiNif2MdWRyBc89nlXvm43Q/0N3d0knmolX\n"
                               "/hvCD0u2KhiHfNZQ5IAGY/NjNvEhXlUFzwksjOkPVhn1AgMBAAGjZDBiMB0GA1Ud\n"
                               "DgQWBBS4TU819ITs4EQ/RolOiwtaS85VszAfBgNVHSMEGDAWgBS4TU819ITs4EQ/\n"
                               "RolOiwtaS85VszAPBgNVHRMBAf8EBTADAQH/MA8GA1UdEQQIMAaHBH8AAAEwDQYJ\n"
                               "KoZIhvcNAQELBQADggEBAAvgEVcE7KGP5xWptXgxjgAEF8vnMz33ZYCTsb78I/vc\n"
                               "fgDKqaXCP+XZlaOVnpK1z7wTlTRqNIUm3NxsvhNWDxorIC862dmyKf243AYjAHXn\n"
                               "9TxRB6RTnUVYSNX3uMxpMDROeK5TOMmPYgBNSfjZD+LuMWN0/G38qpHmhlWcm3vw\n"
                               "FSTVj6HOu6veMC8TKZmk+Byr7+EIy3wK4iCMhqQ0SlHZv1VMN8HDorNQ2VIXWPcd\n"
                               "F0VuFGNskE4El7n12PC0/etp8S1jvqwPi46dfsmGf3LUR+eyuTNwI7dZGAmMMGWN\n"
                               "h1QMisRfrfS1Oj9uPq704ii4RtCw2ZKF7DmbuIry6Rg=\n"
                               "-----END CERTIFICATE-----\n";
const char kSelfSignedKey[] = "-----BEGIN PRIVATE KEY-----\n"
                              "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQCuY/F0xvEyw9UC\n"
                              "bqoLodD8x1WUXEcmfTeK21bthgq/AY/MbpO4Y6ntN7wIMKScILixwFm6dpLno/CK\n"
                              "OyNlBxSwfdnU4f5g5v1fuBh1vzqQheVNFIoWCgzwhcN8qdfSl8kTKmMzBarZAELD\n"
                              "11N4fBZ7rzfbkPTPzl/ZF6emLV5KGN0Fb4Ytb0Ls6ZDsggCN0qvhxW1RvB6qn8XN\n"
                              "DyPExyrZih00EmKZ9gL/v+Bu/F5A16Tzje+agO3xXZZTE9eCpdYJwkV2cmiNif2M\n"
                              "dWRyBc89nlXvm43Q/0N3d0knmolX/hvCD0u2KhiHfNZQ5IAGY/NjNvEhXlUFzwks\n"
                              "jOkPVhn1AgMBAAECggEAGbful6NxVeRwqSOrRfzkJoC6m8nXdRMuxPaKcDbTpeNe\n"
                              "ktkp8EhuepK80ykNVbiI/y9Cwbo+pGqBN873Q4J9qCEJ+5h6sfgkR4tjEWvAK36R\n"
                              "AxhI3G2OBqN2NuU7dDjjXsViYizEoK0mVjM5gawsiqrGyPBXUmr5Urm82p1ClG2u\n"
                              "ScTfdzOWO0MGKU//Hw7jUY2w6TD+Jt5s/1HGAgOZExYxEc8AKfgDBVGNBGBQWHl8\n"
                              "GEvs7D/sCd89YJ9i0MtMO1MVvUPR0Av01uDU2zkHl1sKvGmGCThzoP/I0VLcakqd\n"
                              "DRTARA3JiTITZ05Bzkp+VvSR3vsXKjWLkA/y6AE1bwKBgQDTvVapcJigTjC5LIZv\n"
                              "Sdt2G9JYAciijIWKJ5DiRdkexOafhCdBOWH8G0iDHeHmQUEr/gCxyS/WJzkbyiyP\n"
                              "+CegJGG7Ga+A7KtFEMhFV5aL2av8fcbNVm57qXeRasKz8aPdxBUZroqHOB9XvAWA\n"
                              "OoOiCBnuAlUo67KeKVfvwm2p4wKBgQDS1/cRT+ak1w/Jt1pEwbh87WbHYdmW2LRv\n"
                              "K5AC0x64CGvPudBaVoxdGTRCjcNG5JbDE0K4Ij9BVdcRjsbLgc1kcGO0NzArfub8\n"
                              "0JWPQ89kt+XPUj418QqozZhV4009OEqEfZZkfg/2Vxiu8NwyjYOJBhoJegu07Ntn\n"
                              "ONjRaZTURwKBgQCVfN47QAgxXSKfCWVcGru7VgcaJSA+SpFZKXfrmD6ir4bW5dlE\n"
                              "/jtEXwrBrw42nqlhYrGg0xZXzldOXF07w4pOUIFDM+4pSm3ck+2grybVU3dOCoqZ\n"
                              "m8Tiv5Fv8/zER/xV7EKtYAHjV2chbNhBYI5gjfGojLMM8eKoMS4pUo5T2wKBgQCm\n"
                              "KDn1s7EA0NcJUWxa6Qt5sCEiGXO/U/IF9h+cikIYJ9LGthmDR9d/+r/bfxqYQMaq\n"
                              "3v/iWmLdG0fM92aktBtn/sYkHKXicTSZoctrRrYnGmGJ27dZDScoVjWp4eJZz4Wy\n"
                              "GcKuWUY9DPBP1VLCqBEzp9JXC440O8C//OWpSnpWOwKBgGETTsTBXp6PBVJGUEV6\n"
                              "eKZUdx2rcnl95WQalSrP102rIsme831CZ1E2+nphllQb1GqFEluqi4ow5k5hGPtU\n"
                              "gBZ3rUHlqm0exVZ0+A1ZQjSF7KXJbGZ4gas3fNztSxscSc/T68XUObd47gX1vhOC\n"
                              "L8nNaxU9QUcR48KCn5dJtyG6\n"
                              "-----END PRIVATE KEY-----\n";

} // namespace

TEST(CloudDefaults, BuiltInAddressIsHttpsOnPort8443) {
    Cloud cloud;
    EXPECT_EQ(cloud.base(), u"https://api.vorela.app:8443"_qs);
    EXPECT_FALSE(cloud.hasToken());
    EXPECT_EQ(cloud.authorization(), QByteArray("Bearer "));
    cloud.setBase(u"http://example.test:8080//"_qs);
    EXPECT_EQ(cloud.base(), u"http://example.test:8080"_qs);
}

TEST_F(CloudTest, RegisterSendsNoHeadersNoBodyAndReportsTheToken) {
    Cloud fresh(server.url());
    QStringList told;
    fresh.setOnToken([&](const QString &t) { told << t; });
    EXPECT_EQ(run(fresh.registerDevice()), u"token-1"_qs);
    EXPECT_EQ(fresh.token(), u"token-1"_qs);
    EXPECT_EQ(told, QStringList{u"token-1"_qs});

    ASSERT_EQ(server.http().requests().size(), 1);
    const HttpRequest &r = server.http().requests().first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/v1/register"));
    EXPECT_TRUE(r.rawQuery.isEmpty());
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_FALSE(r.header("Content-Type"));
    EXPECT_TRUE(r.body.isEmpty());

    // Without a callback the token is only stored and returned.
    Cloud silent(server.url());
    EXPECT_EQ(run(silent.registerDevice()), u"token-2"_qs);
    EXPECT_EQ(silent.token(), u"token-2"_qs);
}

TEST_F(CloudTest, RegisterRefusesAReplyWithoutTextToken) {
    server.http().script("POST", FakeCloudServer::kRegister, FakeReply::json(Json{{"token", 7}}));
    failureOf<FormatError>(cloud.registerDevice());
    EXPECT_EQ(cloud.token(), kToken);
    server.http().script("POST", FakeCloudServer::kRegister, FakeReply::empty(503));
    EXPECT_EQ(failureOf<CloudError>(cloud.registerDevice()).code(), 503);
}

TEST_F(CloudTest, UploadSendsOrderedEncodedQueryHeadersAndRawBytes) {
    const QByteArray bytes("Opus\0\x01\xff raw", 11);
    const QString id = run(cloud.upload(u"晨会 a+b/c&d=e."_qs, bytes, u"America/New_York"_qs));
    EXPECT_EQ(id, u"job-1"_qs);

    const HttpRequest r = server.http().requests().last();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/v1/recordings"));
    EXPECT_EQ(r.rawQuery, QByteArray("name=%E6%99%A8%E4%BC%9A%20a%2Bb%2Fc%26d%3De."
                                     "&tz=America%2FNew_York&asr=1"));
    const QList<QPair<QString, QString>> query = {{u"name"_qs, u"晨会 a+b/c&d=e."_qs},
                                                  {u"tz"_qs, u"America/New_York"_qs},
                                                  {u"asr"_qs, u"1"_qs}};
    EXPECT_EQ(r.query, query);
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-secret-123"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/octet-stream"));
    const QList<QByteArray> names = r.headerNames();
    EXPECT_LT(names.indexOf("Authorization"), names.indexOf("Content-Type"));
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(server.job(id)->bytes, bytes);
}

TEST_F(CloudTest, UploadRefusesAReplyWithoutTextId) {
    server.http().script("POST", FakeCloudServer::kRecordings, FakeReply::json(Json{{"id", 5}}));
    failureOf<FormatError>(cloud.upload(u"a."_qs, "x", u"UTC"_qs));
}

TEST_F(CloudTest, WithoutTokenEveryAuthorisedCallSendsBareBearer) {
    Cloud anonymous(server.url());
    run(anonymous.upload(u"a."_qs, "x", u"UTC"_qs));
    server.finish(u"job-1"_qs, Json::object());
    run(anonymous.job(u"job-1"_qs));
    run(anonymous.audio(u"job-1"_qs));
    run(anonymous.deleteJob(u"job-1"_qs));
    ASSERT_EQ(server.http().requests().size(), 4);
    for (const HttpRequest &r : server.http().requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer ")) << r.method.constData();
}

TEST_F(CloudTest, JobIdIsOnePercentEncodedPathSegment) {
    struct Case {
        QString id;
        QByteArray segment;
    } cases[] = {
        {u"job-1"_qs, "job-1"},
        {u"a/b"_qs, "a%2Fb"},
        {u"../../v1/register"_qs, "..%2F..%2Fv1%2Fregister"},
        {u"x?admin=1"_qs, "x%3Fadmin%3D1"},
        {u"frag#ment"_qs, "frag%23ment"},
        {u"sp ace%2F"_qs, "sp%20ace%252F"},
        {u"录音"_qs, "%E5%BD%95%E9%9F%B3"},
    };
    for (const Case &c : cases) {
        server.http().clearRequests();
        server.http().script("GET", FakeCloudServer::kJob, FakeReply::json(Json{{"status", "x"}}));
        server.http().script("GET", FakeCloudServer::kAudio, FakeReply::text("aud", 200));
        server.http().script("DELETE", FakeCloudServer::kJob, FakeReply::empty(200));
        run(cloud.job(c.id));
        run(cloud.audio(c.id));
        run(cloud.deleteJob(c.id));
        const auto &reqs = server.http().requests();
        ASSERT_EQ(reqs.size(), 3) << c.id.toStdString();
        EXPECT_EQ(reqs[0].path, "/v1/recordings/" + c.segment);
        EXPECT_EQ(reqs[1].path, "/v1/recordings/" + c.segment + "/audio");
        EXPECT_EQ(reqs[2].path, "/v1/recordings/" + c.segment);
        EXPECT_EQ(reqs[2].method, QByteArray("DELETE"));
        for (const HttpRequest &r : reqs) {
            EXPECT_TRUE(r.rawQuery.isEmpty());
            EXPECT_EQ(r.args.value(0), c.id);
        }
    }
}

TEST_F(CloudTest, DotSegmentIdsAreRefusedWithoutARequest) {
    for (const QString &id : {QString(), u"."_qs, u".."_qs}) {
        EXPECT_EQ(failureOf<CloudError>(cloud.job(id)).message(), u"转写任务编号不对"_qs);
        failureOf<CloudError>(cloud.audio(id));
        failureOf<CloudError>(cloud.deleteJob(id));
    }
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(CloudTest, JobReplyRules) {
    struct Case {
        const char *name;
        FakeReply reply;
        QString message; // empty: the call succeeds
        int code;
    } cases[] = {
        {"200 object", FakeReply::json(Json{{"status", "done"}, {"progress", 42.5}}), {}, 0},
        {"200 empty body", FakeReply::empty(200), {}, 0},
        {"201 counts as failure", FakeReply::json(Json{{"id", "x"}}, 201), u"云端出错（201）"_qs,
         201},
        {"204 counts as failure", FakeReply::empty(204), u"云端出错（204）"_qs, 204},
        {"500 empty body", FakeReply::empty(500), u"云端出错（500）"_qs, 500},
        {"403 error text", FakeReply::json(Json{{"error", "设备已停用"}}, 403), u"设备已停用"_qs,
         403},
        {"400 null error", FakeReply::json(Json{{"error", nullptr}}, 400), u"云端出错（400）"_qs,
         400},
        // The service's words, never its JSON.
        {"422 object error without words", FakeReply::json(Json{{"error", {{"why", 7}}}}, 422),
         u"云端出错（422）"_qs, 422},
        {"422 object error", FakeReply::json(Json{{"error", {{"message", "文件太大"}}}}, 422),
         u"文件太大"_qs, 422},
        {"401 plain text", FakeReply::text("Unauthorized", 401), u"云端出错（401）"_qs, 401},
        {"502 html page", FakeReply::text("<html>bad gateway</html>", 502, "text/html"),
         u"云端出错（502）"_qs, 502},
        {"token in error text",
         FakeReply::json(Json{{"error", "token tok-secret-123 revoked"}}, 403),
         u"token *** revoked"_qs, 403},
        {"token escaped twice",
         FakeReply::text(R"({"error":"token tok\\u002dsecret\\u002d123 revoked"})", 403),
         u"token *** revoked"_qs, 403},
        {"token percent-encoded",
         FakeReply::json(Json{{"error", "token tok%2Dsecret%2D123 revoked"}}, 403),
         u"token *** revoked"_qs, 403},
        {"blank error text", FakeReply::json(Json{{"error", " \n "}}, 400), u"云端出错（400）"_qs,
         400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.http().script("GET", FakeCloudServer::kJob, c.reply);
        if (c.message.isEmpty()) {
            const Json j = run(cloud.job(u"job-1"_qs));
            EXPECT_TRUE(j.is_object());
            if (!c.reply.body.isEmpty()) {
                EXPECT_EQ(dumpCompact(j), c.reply.body);
            }
        } else {
            const CloudError e = failureOf<CloudError>(cloud.job(u"job-1"_qs));
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

TEST_F(CloudTest, A200BodyThatIsNotAJsonObjectFails) {
    for (const QByteArray &body : {QByteArray("[1,2]"), QByteArray("not json"),
                                   QByteArray("\"text\""), QByteArray("{\"a\":\"\xff\xfe\"}")}) {
        server.http().script("GET", FakeCloudServer::kJob, FakeReply::text(body, 200));
        failureOf<FormatError>(cloud.job(u"job-1"_qs));
    }
}

TEST_F(CloudTest, RedirectsAreNotFollowed) {
    FakeReply moved = FakeReply::empty(302);
    server.http().script("GET", FakeCloudServer::kJob, moved);
    // The fake writes no Location header, so a redirect could only be followed blindly;
    // what matters is the status coming back as a failure after exactly one request.
    EXPECT_EQ(failureOf<CloudError>(cloud.job(u"job-1"_qs)).message(), u"云端出错（302）"_qs);
    EXPECT_EQ(server.http().requests().size(), 1);
}

TEST_F(CloudTest, AudioReturnsBytesOnlyFor200) {
    run(cloud.upload(u"a."_qs, "x", u"UTC"_qs));
    EXPECT_EQ(failureOf<CloudError>(cloud.audio(u"job-1"_qs)).message(), u"音频还没好"_qs);
    server.finish(u"job-1"_qs, Json::object(), QByteArray("m4a\0bytes", 9));
    EXPECT_EQ(run(cloud.audio(u"job-1"_qs)), QByteArray("m4a\0bytes", 9));

    for (int status : {201, 404, 500}) {
        server.http().script("GET", FakeCloudServer::kAudio, FakeReply::text("body", status));
        const CloudError e = failureOf<CloudError>(cloud.audio(u"job-1"_qs));
        EXPECT_EQ(e.message(), u"音频还没好"_qs);
        EXPECT_EQ(e.code(), 0);
    }
}

TEST_F(CloudTest, DeleteIgnoresTheReply) {
    for (FakeReply reply : {FakeReply::empty(500), FakeReply::text("garbage", 404),
                            FakeReply::json(Json{{"error", "x"}}, 403)}) {
        server.http().script("DELETE", FakeCloudServer::kJob, reply);
        run(cloud.deleteJob(u"job-9"_qs));
    }
    EXPECT_EQ(server.http().requests("DELETE", FakeCloudServer::kJob).size(), 3);
}

TEST_F(CloudTest, FullJobLifecycleAgainstTheFake) {
    server.setRequireToken(true);
    Cloud fresh(server.url());
    run(fresh.registerDevice());
    const QString id = run(fresh.upload(u"20250101-0900."_qs, "opus", u"Asia/Shanghai"_qs));
    EXPECT_EQ(server.job(id)->name, u"20250101-0900."_qs);
    EXPECT_EQ(server.job(id)->tz, u"Asia/Shanghai"_qs);
    server.setProgress(id, 37.9);
    Json j = run(fresh.job(id));
    EXPECT_EQ(j["status"], "processing");
    EXPECT_EQ(j["progress"].get<double>(), 37.9);

    const Json result = FakeCloudServer::transcript(u"2025-01-01T09:00:00"_qs,
                                                    {{0.0, u"早上好"_qs}, {2.5, u"开会"_qs}});
    server.finish(id, result);
    j = run(fresh.job(id));
    EXPECT_EQ(j["status"], "done");
    EXPECT_EQ(j["result"], result);
    EXPECT_EQ(run(fresh.audio(id)), QByteArray("fake-m4a-audio"));
    run(fresh.deleteJob(id));
    EXPECT_TRUE(server.job(id)->deleted);

    // A revoked token is rejected with 401, which callers repair by registering again.
    server.revokeTokens();
    EXPECT_EQ(failureOf<CloudError>(fresh.job(id)).code(), 401);
    run(fresh.registerDevice());
    EXPECT_EQ(run(fresh.job(id))["status"], "done");
}

TEST_F(CloudTest, AutoFinishAdvancesJobsPollByPoll) {
    server.setAutoFinish(3, [](const FakeCloudServer::Job &job) {
        return FakeCloudServer::transcript(u"2025-01-01T09:00:00"_qs, {{0.0, job.name}});
    });
    const QString id = run(cloud.upload(u"rec."_qs, "x", u"UTC"_qs));
    EXPECT_EQ(run(cloud.job(id))["status"], "processing");
    EXPECT_EQ(run(cloud.job(id))["status"], "processing");
    const Json done = run(cloud.job(id));
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["result"]["lines"][0][1], "rec.");
    server.fail(id, u"转写失败"_qs);
    EXPECT_EQ(run(cloud.job(id))["error"], "转写失败");
}

TEST(CloudTransport, RefusedConnectionSurfacesAsNetError) {
    Cloud cloud(QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort()), kToken);
    for (int i = 0; i < 2; ++i) {
        const NetError e = i == 0 ? failureOf<NetError>(cloud.job(u"job-1"_qs))
                                  : failureOf<NetError>(cloud.deleteJob(u"job-1"_qs));
        EXPECT_FALSE(e.timedOut());
        EXPECT_TRUE(e.message().contains(u"拒绝连接"_qs)) << e.what();
        EXPECT_FALSE(e.message().contains(kToken));
    }
}

TEST(CloudTransport, SilentServerHitsTheIdleLimit) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    CloudLimits limits;
    limits.idle = 150ms;
    cloud.setLimits(limits);
    FakeReply never;
    never.silent = true;
    server.http().script("GET", FakeCloudServer::kJob, never);
    const NetError e = failureOf<NetError>(cloud.job(u"job-1"_qs));
    EXPECT_TRUE(e.timedOut());
    EXPECT_EQ(e.message(), u"云端太久没有回音，稍后再试"_qs);

    // A reply slower than the limit is abandoned; a later request still works.
    server.http().script("GET", FakeCloudServer::kJob,
                         FakeReply::json(Json{{"status", "late"}}).after(2s));
    EXPECT_TRUE(failureOf<NetError>(cloud.job(u"job-1"_qs)).timedOut());
    cloud.setLimits(CloudLimits{});
    server.http().script("GET", FakeCloudServer::kJob, FakeReply::json(Json{{"status", "ok"}}));
    EXPECT_EQ(run(cloud.job(u"job-1"_qs))["status"], "ok");
}

namespace {

// A service that is never quite silent: a byte every 10 ms resets the idle limit for ever.
// Only the total limit ends such a request, and it ends it as "no cloud" (NetError).
CloudLimits dripLimits() {
    CloudLimits limits;
    limits.idle = 5s;
    limits.exchange = 200ms;
    limits.bytesPerSecond = 100 * 1024;
    return limits;
}

// A reply that would take about 4 s to trickle in.
FakeReply slowReply() {
    return FakeReply::json(Json{{"pad", std::string(400, 'x')}}).dripping(10ms);
}

struct DripCase {
    const char *name;
    QByteArray method;
    QString route;
    std::function<QCoro::Task<>(Cloud &)> call;
};

void PrintTo(const DripCase &c, std::ostream *os) {
    *os << c.name;
}

} // namespace

class CloudDrip : public ::testing::TestWithParam<DripCase> {};

TEST_P(CloudDrip, EndsAtItsTotalLimitAsNoCloud) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    cloud.setLimits(dripLimits());
    server.http().script(GetParam().method, GetParam().route, slowReply());
    const NetError e = failureOf<NetError>(GetParam().call(cloud));
    EXPECT_TRUE(e.timedOut());
    EXPECT_EQ(e.message(), u"云端回得太慢，这次先不等了"_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloudDrip,
    ::testing::Values(
        DripCase{"register", "POST", FakeCloudServer::kRegister,
                 [](Cloud &c) -> QCoro::Task<> { co_await c.registerDevice(); }},
        DripCase{"upload", "POST", FakeCloudServer::kRecordings,
                 [](Cloud &c) -> QCoro::Task<> { co_await c.upload(u"rec."_qs, "x", u"UTC"_qs); }},
        DripCase{"job", "GET", FakeCloudServer::kJob,
                 [](Cloud &c) -> QCoro::Task<> { co_await c.job(u"job-1"_qs); }},
        DripCase{"audio", "GET", FakeCloudServer::kAudio,
                 [](Cloud &c) -> QCoro::Task<> { co_await c.audio(u"job-1"_qs, 1000); }},
        DripCase{"delete", "DELETE", FakeCloudServer::kJob,
                 [](Cloud &c) -> QCoro::Task<> { co_await c.deleteJob(u"job-1"_qs); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CloudTransport, ASilenceEndedByTheTotalLimitIsNoAnswerNotASlowOne) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    cloud.setLimits(dripLimits());
    FakeReply never;
    never.silent = true;
    server.http().script("POST", FakeCloudServer::kRegister, never);
    const NetError e = failureOf<NetError>(cloud.registerDevice());
    EXPECT_TRUE(e.timedOut());
    EXPECT_EQ(e.message(), u"云端太久没有回音，稍后再试"_qs);
}

TEST(CloudTransport, TransfersGetTimeInProportionToTheirSize) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    cloud.setLimits(dripLimits());
    // About 0.4 s to trickle in: longer than a small exchange may take, well inside what
    // 200 KiB at 100 KiB/s are given (2.2 s).
    const FakeReply upload = FakeReply::json(Json{{"id", "job-7"}, {"pad", "0123456789012345"}});
    const FakeReply audio = FakeReply::text(QByteArray(40, 'a'), 200, "audio/mp4");
    const QByteArray big(200 * 1024, 'o');

    server.http().script("POST", FakeCloudServer::kRecordings, upload.dripping(10ms));
    EXPECT_TRUE(failureOf<NetError>(cloud.upload(u"a."_qs, "x", u"UTC"_qs)).timedOut());
    server.http().script("POST", FakeCloudServer::kRecordings, upload.dripping(10ms));
    EXPECT_EQ(run(cloud.upload(u"a."_qs, big, u"UTC"_qs)), u"job-7"_qs);

    // The converted audio is sized by the recording it was made from (up to 4 times it).
    server.http().script("GET", FakeCloudServer::kAudio, audio.dripping(10ms));
    EXPECT_TRUE(failureOf<NetError>(cloud.audio(u"job-7"_qs, 0)).timedOut());
    server.http().script("GET", FakeCloudServer::kAudio, audio.dripping(10ms));
    EXPECT_EQ(run(cloud.audio(u"job-7"_qs, 50 * 1024)), QByteArray(40, 'a'));
}

TEST(CloudTransport, AddressThatIsNotHttpFailsClearlyWithoutARequest) {
    for (const QString &base : {u"ftp://127.0.0.1:21"_qs, u"api.vorela.app:8443"_qs,
                                u"file:///etc"_qs, u"http://"_qs, QString()}) {
        Cloud cloud(base, kToken);
        const CloudError e = failureOf<CloudError>(cloud.job(u"job-1"_qs));
        EXPECT_EQ(e.message(), u"云端地址不对，要以 http:// 或 https:// 开头"_qs)
            << base.toStdString();
        EXPECT_EQ(e.code(), 0);
        failureOf<CloudError>(cloud.registerDevice());
    }
}

TEST(CloudTransport, UntrustedCertificateIsRefused) {
    QSslServer tls;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QSslCertificate cert(QByteArray{kSelfSignedCert});
    const QSslKey key(QByteArray{kSelfSignedKey}, QSsl::Rsa);
    ASSERT_FALSE(cert.isNull());
    ASSERT_FALSE(key.isNull());
    config.setLocalCertificate(cert);
    config.setPrivateKey(key);
    tls.setSslConfiguration(config);
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&tls, &QSslServer::pendingConnectionAvailable, &tls, [&] {
        while (QTcpSocket *s = tls.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] { received += s->readAll(); });
    });

    Cloud cloud(QStringLiteral("https://127.0.0.1:%1").arg(tls.serverPort()), kToken);
    const NetError e = failureOf<NetError>(cloud.upload(u"a."_qs, "secret audio", u"UTC"_qs));
    EXPECT_TRUE(e.message().contains(u"证书不可信"_qs)) << e.what();
    EXPECT_TRUE(received.isEmpty()); // nothing, not even the request line, went out

    // Control: the server does speak TLS to a client that trusts its certificate.
    QSslSocket trusting;
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates({cert});
    trusting.setSslConfiguration(trust);
    trusting.connectToHostEncrypted(u"127.0.0.1"_qs, tls.serverPort());
    EXPECT_TRUE(spinUntil([&] { return trusting.isEncrypted(); }, 5000));
}

TEST(CloudTransport, HangUpSurfacesAsNetError) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    FakeReply hangUp;
    hangUp.hangUp = true;
    // Qt may resend an idempotent request once on a fresh connection; hang up on both.
    server.http().script("GET", FakeCloudServer::kJob, hangUp);
    server.http().script("GET", FakeCloudServer::kJob, hangUp);
    const NetError e = failureOf<NetError>(cloud.job(u"job-1"_qs));
    EXPECT_FALSE(e.timedOut());
    EXPECT_FALSE(e.message().contains(kToken));
}

TEST(CloudTransport, OverlappingRequestsEachGetTheirOwnReply) {
    FakeCloudServer server;
    Cloud cloud(server.url(), kToken);
    server.http().route("GET", FakeCloudServer::kJob, [](const HttpRequest &r) {
        FakeReply reply = FakeReply::json(Json{{"status", toStd(r.args.value(0))}});
        // The first request answers last.
        return r.args.value(0) == u"slow"_qs ? reply.after(100ms) : reply;
    });
    auto all = [&]() -> QCoro::Task<QStringList> {
        auto slow = cloud.job(u"slow"_qs);
        auto fast = cloud.job(u"fast"_qs);
        auto other = cloud.job(u"other"_qs);
        QStringList out;
        for (auto *task : {&slow, &fast, &other})
            out << textOf(co_await std::move(*task), "status");
        co_return out;
    };
    EXPECT_EQ(run(all()), (QStringList{u"slow"_qs, u"fast"_qs, u"other"_qs}));
}
