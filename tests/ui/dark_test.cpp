// The dark appearance: the window follows the desktop's preference, keeps what it shows
// through a switch, and each screen is shot in both palettes for a person to look at.

#include "app/vorela_app.h"
#include "core/library/library.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/async.h"
#include "support/library/fixture_scenes.h"
#include "support/platform/fake_appearance.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/ask/ask_box.h"
#include "ui/detail/scene_detail.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/content_parts.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

// Every test leaves the light palette in use, as the other tests expect it.
struct LightAfter {
    // The palette is set before the theme is applied, since applyTheme is not told which palette
    // to use. Doing this in a destructor means it also happens when a failed ASSERT leaves the
    // test early.
    ~LightAfter() {
        K::setPalette(K::Palette::light());
        applyTheme(*qApp);
    }
};

// Handling one event can post another, for example a layout after a rebuild, so a single round may
// not be enough. The four rounds do not wait for anything slower; the tests use spinUntil for
// that.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// A home screen over the sample days, with the desktop's appearance as given; the root
// follows it only once a test says so.
struct AppearanceScreen {
    // The body runs after all members are made, so the root already exists when the sample days
    // are added to its store.
    explicit AppearanceScreen(bool dark) : appearance(dark) { data.addSampleDays(); }
    // Declared first and so destroyed last: the light palette comes back after the root and its
    // widgets are gone.
    const LightAfter restore;
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAppearance appearance;
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    VorelaApp root{data.store.get(), data.search.get(), &status, &audio,
                   contentParts(&desktop, HomeParts::defaults())};
};

// grab paints the widget into an image, so the colour does not depend on what covers it on the
// screen. The point is in image pixels, which match widget coordinates at a device pixel ratio of
// 1.
QColor pixel(QWidget *w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

} // namespace

TEST(DarkAppearance, TheWindowFollowsTheDesktopAndKeepsWhatItShows) {
    AppearanceScreen screen(false);
    FakeAppearance &appearance = screen.appearance;
    VorelaApp &root = screen.root;
    root.followAppearance(&appearance);
    root.resize(1280, 820);
    root.show();
    settle();
    Home *home = root.home();
    home->pickDay(QStringLiteral("2026-04-30"));
    // The second scene is picked, not the first, so that finding it again after a switch shows
    // that the choice was carried over and not just made anew.
    home->pickScene(home->scenes()[1]);
    home->rebuild();
    settle();
    const QPoint side(6, 600); // the sidebar, below its contents
    EXPECT_EQ(pixel(&root, side), K::Palette::light().sage);

    appearance.setDark(true);
    settle();
    EXPECT_TRUE(K::palette().isDark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), K::Palette::dark().sage);
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), K::Palette::dark().ink);
    // A switch builds a new Home, so from here on the test asks the root for it again and leaves
    // the old pointer alone.
    ASSERT_NE(root.home(), nullptr);
    EXPECT_EQ(pixel(&root, side), K::Palette::dark().sage);
    EXPECT_EQ(root.home()->day(), QStringLiteral("2026-04-30"));
    ASSERT_TRUE(root.home()->scene());
    EXPECT_EQ(root.home()->scene()->id(), QStringLiteral("b2")) << "the picked scene stays";
    auto *panel = root.home()->findChild<QWidget *>(QStringLiteral("mainPanel"));
    ASSERT_NE(panel, nullptr);
    // The sample sits 4 pixels from the right edge and 30 from the bottom, away from the contents:
    // in a panel of 1000 by 800 that is (996, 770).
    EXPECT_EQ(pixel(panel, QPoint(panel->width() - 4, panel->height() - 30)),
              K::Palette::dark().paper);

    appearance.setDark(false);
    settle();
    EXPECT_FALSE(K::palette().isDark);
    EXPECT_EQ(pixel(&root, side), K::Palette::light().sage);
    // The panel belonged to the Home of the dark palette, so it too has to be looked up again.
    panel = root.home()->findChild<QWidget *>(QStringLiteral("mainPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(pixel(panel, QPoint(panel->width() - 4, panel->height() - 30)),
              K::Palette::light().paper);
    EXPECT_EQ(root.home()->scene()->id(), QStringLiteral("b2"));
}

TEST(DarkAppearance, ADarkDesktopAtStartSwitchesOnceAndKeepsTheSearch) {
    AppearanceScreen screen(true);
    FakeAppearance &appearance = screen.appearance;
    VorelaApp &root = screen.root;
    root.resize(1280, 820);
    root.home()->setSearchDelay(0);
    root.home()->typeSearch(QStringLiteral("例会"));
    settle();
    root.followAppearance(&appearance);
    // Checked without settling first: following a desktop that is already dark has to switch
    // within the call.
    EXPECT_TRUE(K::palette().isDark);
    Home *dark = root.home();
    // The zero delay was set on the first Home, so the one that replaced it is given its own.
    dark->setSearchDelay(0);
    settle();
    EXPECT_EQ(dark->searchField()->text(), QStringLiteral("例会"));
    EXPECT_EQ(dark->query(), QStringLiteral("例会"));
    appearance.setDark(true); // no change: nothing is made again
    EXPECT_EQ(root.home(), dark);
}

TEST(DarkAppearance, ASwitchWaitsWhileTheUserTypes) {
    AppearanceScreen screen(false);
    FakeAppearance &appearance = screen.appearance;
    VorelaApp &root = screen.root;
    root.followAppearance(&appearance);
    root.resize(1280, 820);
    root.show();
    root.activateWindow();
    settle();
    Home *home = root.home();
    // A QPointer turns null when its widget is deleted, so the later check can tell that the box
    // survived; a plain pointer would dangle.
    QPointer<AskBox> ask = home->findChild<AskBox *>();
    ASSERT_TRUE(ask);
    ask->inputField()->setFocus();
    // Focus arrives only once the window is active, which can take a while, and the switch is held
    // back only if the field really has it.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == ask->inputField(); }));
    ask->inputField()->setText(QStringLiteral("这天我答应了"));

    appearance.setDark(true);
    settle();
    EXPECT_EQ(root.home(), home) << "the question being typed stays";
    EXPECT_FALSE(K::palette().isDark);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->inputField()->text(), QStringLiteral("这天我答应了"));

    // Leaving the field is what lets the waiting switch go ahead; the typed question is still in
    // it at this point.
    home->searchField()->lineEdit()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return K::palette().isDark; }));
    // The old pointer is compared but not followed, as its Home may be gone by now.
    EXPECT_NE(root.home(), home);

    // With nothing typed the switch is at once.
    appearance.setDark(false);
    settle();
    EXPECT_FALSE(K::palette().isDark);
}

// Each screen in the light and the dark palette, for a person to look at (build/shots).
TEST(DarkAppearance, ScreensInBothPalettes) {
    // Declared before everything else, so that it restores the light palette after the other
    // objects here are destroyed.
    const LightAfter restore;
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("data")));
    store.useLibrary(std::make_shared<Library>(dir.filePath(QStringLiteral("lib"))));
    QMap<QString, QList<Scene>> byStem;
    for (const Scene &s : fixtureScenes())
        byStem[s.stem] << s;
    for (auto it = byStem.begin(); it != byStem.end(); ++it) {
        store.useScenesOf(it.key(), it.value());
        const QString audioFile = store.audio(it.key());
        QDir().mkpath(QFileInfo(audioFile).path());
        QFile f(audioFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    store.useDrafts(fixtureDrafts(store.library()->path()));
    StoreStatusSource status(&store);
    SearchService search(&store);
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    // A loopback address keeps any request on this machine.
    Cloud cloud{QStringLiteral("http://127.0.0.1:9")};
    Syncer syncer(
        &store, &cloud,
        [](QString) -> QCoro::Task<std::unique_ptr<BleLink>> {
            // An empty link stands for a card that could not be reached.
            co_return std::unique_ptr<BleLink>();
        },
        []() -> QCoro::Task<QList<CardChoice>> {
            co_return QList<CardChoice>{
                {QStringLiteral("dev-1"), QStringLiteral("阿禾卡 7F2A"), -52},
                {QStringLiteral("dev-2"), QStringLiteral("阿禾卡 11C0"), -70}};
        });
    // The bound card is the second of the two that the scan returns, so the picker is shot with
    // both a bound and an unbound one.
    store.settings().setDevice(u"dev-2"_qs);
    store.settings().setDeviceName(u"阿禾卡 11C0"_qs);

    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        K::setPalette(dark ? K::Palette::dark() : K::Palette::light());
        applyTheme(*qApp);
        // The Home is made inside the loop, after the palette and theme are set, so that colours
        // read during construction belong to the palette being shot.
        auto home =
            std::make_unique<Home>(&store, &search, &status, &audio, contentParts(&desktop));
        home->resize(1280, 820);
        home->show();
        home->rebuild();
        settle();
        for (const Scene &s : home->scenes())
            if (s.title() == QStringLiteral("和甲公司谈年度报价"))
                home->pickScene(s);
        home->rebuild();
        settle();
        auto *detail = qobject_cast<SceneDetail *>(home->detailPane());
        // The pane is either the detail itself or a holder around it, so both are tried.
        if (!detail)
            detail = home->detailPane()->findChild<SceneDetail *>();
        ASSERT_NE(detail, nullptr);
        detail->play(QStringLiteral("14:12:30"));
        audio.reportDuration(48 * 60 * 1000);
        settle();
        home->rebuild();
        settle();
        saveShot(home.get(), QStringLiteral("appearance_home_day") + suffix);

        home->setMode(true);
        home->pickCat(QStringLiteral("现场调研"));
        home->rebuild();
        settle();
        saveShot(home.get(), QStringLiteral("appearance_home_category") + suffix);

        home->setSearchDelay(0);
        home->typeSearch(QStringLiteral("报价"));
        ASSERT_TRUE(spinUntil([&] { return home->searching(); }));
        home->rebuild();
        settle();
        saveShot(home.get(), QStringLiteral("appearance_home_search") + suffix);
        home->clearSearch();

        // At 700 pixels the home takes its narrow form, and the mode goes back to days because the
        // category view was left on.
        home->resize(700, 820);
        home->setMode(false);
        home->rebuild();
        settle();
        saveShot(home.get(), QStringLiteral("appearance_home_narrow") + suffix);
        home->openNarrow(home->scenes().first());
        settle();
        saveShot(home.get(), QStringLiteral("appearance_scene_page") + suffix);

        test::Stage window(new QLabel(QStringLiteral("（首页）")), QSize(900, 760), K::sage);
        window.show();
        // The call returns while the dialog is still open, which leaves time for the shot before
        // it is rejected.
        SettingsDialog *settings = showSettings(&window, &store, &syncer, &desktop);
        settle();
        saveShot(settings, QStringLiteral("appearance_settings") + suffix);
        settings->reject();
        CardPicker *picker = showCardPicker(&window, &syncer);
        // Both conditions are needed: not scanning could also be true before the scan has begun,
        // and the rows show that it has delivered.
        ASSERT_TRUE(
            spinUntil([picker] { return !picker->scanning() && !picker->rows().isEmpty(); }));
        settle();
        saveShot(picker, QStringLiteral("appearance_card_picker") + suffix);
        // The picker is closed before its parent window goes out of scope at the end of the pass.
        picker->reject();
        settle();
    }
}
