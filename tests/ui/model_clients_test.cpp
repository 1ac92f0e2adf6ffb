// The model clients of the window and of the settings dialog's connection test, at the same
// time, over the program's start-up wiring: the ask panel and the note redo ask the engine's
// own model, the test asks the model on the dialog's fields (an own provider, or the relay of
// the cloud service), and each finishes with its own answer. The test's client lives only as
// long as the test; nothing the window started holds it. (The ASan tree of scripts/test runs
// these: a client used after it is gone stops them there.)

#include "app/home_wiring.h"
#include "app/startup.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "home_fixture.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_credential_store.h"
#include "support/platform/fake_desktop.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"
#include "ui/ask/ask_box.h"
#include "ui/detail/note_card.h"
#include "ui/detail/scene_detail.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/home.h"
#include "ui/home/status_source.h"

#include "support/qt_print.h"
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using test::FakeCloudServer;
using test::FakeLlmServer;
using test::FakeReply;
using test::HttpRequest;

// The engine's own model answers everything a moment later; the model on the dialog's
// fields answers its connection test at once and anything else (which it should never be
// asked) later still, so the connection test is over while the other call still waits.
const QString kEngineAnswer = QStringLiteral("## 要点\n- 阿禾用自己的模型答的");
const QString kTestAnswer = QStringLiteral("好的");
const QString kStrayAnswer = QStringLiteral("## 要点\n- 试用的模型答的");

QString lastUserText(const HttpRequest &request) {
    return textOrEmpty(request.json()["messages"].back()["content"]);
}

enum class Call { Ask, Redo };

struct Case {
    const char *name;
    Call call;
    // The connection test goes to the relay (whose device token it registers first), not to
    // an own provider.
    bool relay;
};

class ModelClientsTest : public ::testing::TestWithParam<Case> {
protected:
    ModelClientsTest() {
        engine.http().route("POST", FakeLlmServer::kCompletions, [](const HttpRequest &) {
            return FakeReply::json(FakeLlmServer::completion(toStd(kEngineAnswer))).after(150ms);
        });
        tried.http().route("POST", FakeLlmServer::kCompletions, [](const HttpRequest &r) {
            if (lastUserText(r) == u"试一下"_qs)
                return FakeReply::json(FakeLlmServer::completion(toStd(kTestAnswer)));
            return FakeReply::json(FakeLlmServer::completion(toStd(kStrayAnswer))).after(400ms);
        });
        // The relay's first registration is answered at once, a second one late.
        cloud.http().script("POST", FakeCloudServer::kRegister,
                            FakeReply::json(Json{{"token", "tok-1"}}));
        cloud.http().script("POST", FakeCloudServer::kRegister,
                            FakeReply::json(Json{{"token", "tok-2"}}).after(400ms));

        makeDirs(home.file(u"lib"_qs)); // picked in the settings, and so made, before
        const Json settings{{"library", toStd(home.file(u"lib"_qs))},
                            {"cloud", toStd(cloud.url())}};
        home.write(u"data/state.json"_qs,
                   dumpCompact(Json{{"settings", settings}, {"recs", Json::array()}}));
        StartupOptions options;
        options.dataDir = home.file(u"data"_qs);
        options.startSync = false;
        options.services.credentials = &credentials;
        options.services.desktop = &desktop;
        options.services.audio = &audio;
        options.showRoot = [this](Store *store, Syncer *syncer, SearchService *search,
                                  EmbeddingService *) {
            status = std::make_unique<StoreStatusSource>(store);
            window = std::make_unique<Home>(store, search, status.get(), &audio,
                                            appHomeParts(store, syncer, &desktop));
        };
        core = test::run(startApp(options));
        store()->settings().setLlm(Json{{"own", true},
                                        {"provider", "自定义"},
                                        {"base", toStd(engine.base())},
                                        {"key", "sk-engine"},
                                        {"model", "m"}});
        // A scene with enough said for a note (the redo asks the model only then).
        Json meeting = test::sceneJson({"d1", "2026-05-02T10:00:00", "开会", "周会排期"});
        meeting["text"] = Json::array({Json::array({"10:00:05", toStd(QString(200, u'说'))})});
        test::run(store()->putResult(
            u"R4"_qs, Json{{"lines", Json::array()}, {"scenes", Json::array({meeting})}}));
        window->resize(1280, 800);
        window->show();
        settle();
    }
    ~ModelClientsTest() override {
        window.reset();
        core.reset();
    }
    Store *store() const { return core->store.get(); }
    void settle() {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // The settings dialog with its connection test started on the model of its fields.
    SettingsDialog *startConnectionTest(bool relay) {
        SettingsDialog *d = showSettings(window.get(), store(), core->syncer.get(), &desktop);
        settle();
        d->setOwn(!relay);
        if (!relay) {
            d->chooseProvider(u"自定义"_qs);
            d->baseField()->setText(tried.base());
            d->keyField()->setText(u"sk-tried"_qs);
            d->modelField()->setText(u"m"_qs);
        }
        d->test();
        EXPECT_TRUE(d->testing());
        return d;
    }
    Scene pickedScene() {
        std::optional<Scene> meeting;
        for (const Scene &s : store()->scenes())
            if (s.id() == u"d1"_qs)
                meeting = s;
        EXPECT_TRUE(meeting);
        window->pickScene(*meeting);
        settle();
        return *meeting;
    }
    QString noteOf(const QString &id) const {
        for (const Scene &s : store()->scenes())
            if (s.id() == id)
                return s.body();
        return {};
    }

    test::TempHome home;
    test::FakeCredentialStore credentials;
    test::FakeDesktop desktop;
    test::FakeAudioPlayer audio;
    FakeLlmServer engine;
    FakeLlmServer tried;
    FakeCloudServer cloud;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<StoreStatusSource> status;
    std::unique_ptr<Home> window;
};

TEST_P(ModelClientsTest, ConnectionTestAndAWindowCallEachFinishWithTheirOwnAnswer) {
    const Case c = GetParam();
    QPointer<AskBox> box = window->findChild<AskBox *>();
    ASSERT_TRUE(box);
    const Scene scene = pickedScene();
    auto *detail = qobject_cast<SceneDetail *>(window->detailPane());
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(detail->noteCard(), nullptr);

    QPointer<SettingsDialog> d = startConnectionTest(c.relay);
    if (c.call == Call::Ask) {
        box->inputField()->setText(u"这周我答应了谁什么？"_qs);
        box->state()->ask();
        ASSERT_TRUE(box->state()->busy());
    } else {
        detail->noteCard()->redoButton()->click();
    }

    const auto callDone = [&] {
        return c.call == Call::Ask ? box && !box->state()->busy()
                                   : noteOf(scene.id()) == kEngineAnswer;
    };
    ASSERT_TRUE(test::spinUntil([&] { return d && !d->testing() && callDone(); }, 5000));
    EXPECT_EQ(d->testResult(), SettingsDialog::kPassedMark + u" 通了："_qs + kTestAnswer);
    if (c.call == Call::Ask) {
        ASSERT_EQ(box->state()->msgs().size(), 2);
        EXPECT_FALSE(box->state()->msgs().back()->failed)
            << box->state()->msgs().back()->text.toStdString();
        EXPECT_EQ(box->state()->msgs().back()->content, kEngineAnswer);
    }
    EXPECT_EQ(noteOf(scene.id()), c.call == Call::Redo ? kEngineAnswer : scene.body());

    // Each model was asked once, with its own key: the one tested only by the test.
    const QList<HttpRequest> relayed = cloud.http().requests("POST", FakeCloudServer::kLlm);
    const QList<HttpRequest> tested = c.relay ? relayed : tried.http().requests();
    ASSERT_EQ(tested.size(), 1);
    EXPECT_EQ(lastUserText(tested[0]), u"试一下"_qs);
    if (c.relay) {
        EXPECT_TRUE(tried.http().requests().isEmpty());
    } else {
        EXPECT_EQ(tested[0].header("Authorization"), QByteArray("Bearer sk-tried"));
        EXPECT_TRUE(relayed.isEmpty());
    }
    ASSERT_EQ(engine.http().requests().size(), 1);
    EXPECT_EQ(engine.http().requests()[0].header("Authorization"), QByteArray("Bearer sk-engine"));
    // Nothing was saved by testing.
    EXPECT_EQ(store()->settings().llmKey(), u"sk-engine"_qs);
    d->reject();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Calls, ModelClientsTest,
                         ::testing::Values(Case{"AskWhileTestingAnOwnModel", Call::Ask, false},
                                           Case{"RedoWhileTestingAnOwnModel", Call::Redo, false},
                                           Case{"AskWhileTestingTheRelay", Call::Ask, true},
                                           Case{"RedoWhileTestingTheRelay", Call::Redo, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorela
