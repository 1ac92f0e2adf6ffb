// The settings dialog's 转写 section over a real sync engine: the maker's cloud by default,
// the own service's fields, the test that sends one second of silence to the values on
// screen, and saving them (the key as a secret).

#include "core/audio/ogg_opus.h"
#include "core/sync/asr.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_desktop.h"
#include "support/servers/fake_asr_server.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/transcription_section.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using Shape = test::FakeAsrServer::Shape;

class SettingsAsr : public ::testing::Test {
protected:
    SettingsAsr() {
        syncer = std::make_unique<Syncer>(
            hs.store.get(), &cloud,
            [](QString) -> QCoro::Task<std::unique_ptr<BleLink>> {
                co_return std::unique_ptr<BleLink>();
            },
            []() -> QCoro::Task<QList<CardChoice>> { co_return QList<CardChoice>{}; });
        window =
            std::make_unique<test::Stage>(new QLabel(u"（首页）"_qs), QSize(900, 760), K::sage);
        asr.setKey(u"sk-asr"_qs);
    }
    ~SettingsAsr() override { syncer.reset(); }
    SettingsDialog *open() {
        auto *d = showSettings(window.get(), hs.store.get(), syncer.get(), &desktop);
        QApplication::processEvents();
        return d;
    }
    // Scrolls the dialog's column so that the section is in view, for a screenshot.
    void showSection(SettingsDialog *d) {
        auto *scroll = d->findChild<QScrollArea *>();
        scroll->ensureWidgetVisible(d->transcription(), 0, 0);
        QApplication::processEvents();
    }

    test::HomeStore hs;
    test::FakeDesktop desktop;
    Cloud cloud{u"http://127.0.0.1:9"_qs};
    std::unique_ptr<Syncer> syncer;
    std::unique_ptr<test::Stage> window;
    test::FakeAsrServer asr;
};

TEST_F(SettingsAsr, CloudByDefaultThenTheOwnServiceTestedAndSaved) {
    SettingsDialog *d = open();
    TranscriptionSection *t = d->transcription();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->own());
    EXPECT_FALSE(t->ownFields()->isVisible());
    EXPECT_TRUE(t->whereLine().contains(u"阿禾云端"_qs));
    showSection(d);
    test::saveShot(d, u"settings_asr_cloud"_qs);

    t->setOwn(true);
    EXPECT_TRUE(t->ownFields()->isVisible());
    EXPECT_TRUE(t->whereLine().contains(u"不经过阿禾"_qs));
    t->baseField()->setText(u"  "_qs + asr.base() + u"// "_qs);
    t->modelField()->setText(u" whisper-1 "_qs);
    t->keyField()->setText(u"sk-asr"_qs);
    test::run(t->test());
    EXPECT_EQ(t->testResult(), u"✅ 通了，听到：你好"_qs);
    // One second of silence went, as a whole Ogg Opus stream, to the values on screen.
    const QList<test::AsrUpload> uploads = asr.uploads();
    ASSERT_EQ(uploads.size(), 1);
    const test::AsrUpload &u = uploads[0];
    EXPECT_EQ(u.request.header("Authorization"), QByteArray("Bearer sk-asr"));
    EXPECT_EQ(u.field("model")->value, "whisper-1");
    const OpusInfo sent = readOpus(u.field("file")->value);
    EXPECT_NEAR(sent.seconds(), 1.0, 0.01);
    showSection(d);
    test::saveShot(d, u"settings_asr_own_passed"_qs);

    // A silent answer is a pass too; a refused key and a server error say what they are.
    asr.setSegments({});
    test::run(t->test());
    EXPECT_TRUE(t->testResult()->startsWith(u"✅ 通了（"_qs)) << t->testResult()->toStdString();
    t->keyField()->setText(u"sk-wrong"_qs);
    test::run(t->test());
    EXPECT_EQ(t->testResult(), u"❌ 转写服务的 API key 不对，换一个再试"_qs);
    t->keyField()->setText(u"sk-asr"_qs);
    asr.http().script("POST", test::FakeAsrServer::kPath,
                      test::FakeAsrServer::error(Shape::Speaches, 500, u"model not loaded"_qs));
    test::run(t->test());
    EXPECT_EQ(t->testResult(),
              u"❌ 转写没成功，稍后自动再试：转写服务出错（500）：model not loaded"_qs);
    showSection(d);
    test::saveShot(d, u"settings_asr_own_failed"_qs);
    // Nothing is saved by a test.
    EXPECT_FALSE(hs.store->settings().ownAsr());
    EXPECT_FALSE(hs.store->settings().asrKey().has_value());

    test::run(d->save());
    EXPECT_TRUE(hs.store->settings().ownAsr());
    EXPECT_EQ(hs.store->settings().asr(), (Json{{"own", true},
                                                {"base", toStd(asr.base())},
                                                {"model", "whisper-1"},
                                                {"language", "zh"}}));
    EXPECT_EQ(hs.store->settings().asrKey(), u"sk-asr"_qs);

    // Opened again, it shows what was saved; an emptied key removes it.
    d = open();
    t = d->transcription();
    EXPECT_TRUE(t->own());
    EXPECT_EQ(t->baseField()->text(), asr.base());
    EXPECT_EQ(t->keyField()->text(), u"sk-asr"_qs);
    t->keyField()->setText(QString());
    t->setOwn(false);
    test::run(d->save());
    EXPECT_FALSE(hs.store->settings().ownAsr());
    EXPECT_FALSE(hs.store->settings().asrKey().has_value());
    EXPECT_EQ(hs.store->settings().asr()["base"], toStd(asr.base()));
}

} // namespace
} // namespace vorela
