#include "app/main_window.h"
#include "app/vorela_app.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "ui/home/status_source.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

TEST(VorelaApp, HomeIsTheOnlyPageUnderTheAppTitle) {
    HomeStore data;
    data.addSampleDays();
    StoreStatusSource status(data.store.get());
    FakeAudioPlayer audio;
    auto *root = new VorelaApp(data.store.get(), data.search.get(), &status, &audio);
    EXPECT_EQ(root->windowTitle(), QStringLiteral("阿禾录音卡"));
    ASSERT_NE(root->home(), nullptr);
    EXPECT_TRUE(root->failure().isEmpty());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), K::sage);

    QTemporaryDir dir;
    MainWindow window(
        root,
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("w.ini")), QSettings::IniFormat),
        true);
    root->home()->setTitleInset(MainWindow::kStripLeft);
    window.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    saveShot(&window, QStringLiteral("window"));
    window.resize(900, 700);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(root->home()->wide());
}

TEST(VorelaApp, StartUpFailureIsShownInTheWindow) {
    VorelaApp *root = VorelaApp::failed(QStringLiteral("状态文件读不了：权限不够"));
    std::unique_ptr<VorelaApp> owner(root);
    EXPECT_EQ(root->home(), nullptr);
    EXPECT_EQ(root->failure(), QStringLiteral("状态文件读不了：权限不够"));
    auto *hint = root->findChild<Hint *>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->body(), QStringLiteral("状态文件读不了：权限不够"));
    root->resize(900, 600);
    saveShot(root, QStringLiteral("startup_failure"));
}
