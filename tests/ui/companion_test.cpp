// The desktop companion: the tray's words for the engine's state, the notice after a pass
// that finished recordings (sent over D-Bus to a fake notification service on a private
// session bus, clicked back), problems told once, closing into the tray, ending the program
// from the tray, and the login entry.
#include "app/companion.h"
#include "app/main_window.h"
#include "app/program_end.h"
#include "app/vorela_app.h"
#include "integration/sync_fixture.h"
#include "platform/qt/freedesktop_notifier.h"
#include "platform/xdg_autostart.h"
#include "shots.h"
#include "support/card/private_system_bus.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "support/platform/fake_notifications.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/status_source.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QMenu>
#include <QScrollArea>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace vorela;
using namespace vorela::test;

// --- what the tray and the notices say -------------------------------------------------------

TEST(CompanionText, TrayFollowsTheCardStatus) {
    struct Case {
        const char *what;
        CardStatusInput in;
        TrayState state;
        const char *line;
    };
    CardStatusInput idle;
    idle.boundId = u"AA"_qs;
    idle.boundName = u"我的卡"_qs;
    idle.lastSync = QDateTime(QDate(2026, 12, 15), QTime(9, 5));
    CardStatusInput pulling = idle;
    pulling.connected = true;
    pulling.pending = {PendingRecView{Stage::Pulling, 1000, 400, 0, {}, {}}};
    CardStatusInput organising = idle;
    organising.pending = {PendingRecView{Stage::Analyzing, 10, 10, 35, {}, {}}};
    CardStatusInput searching = idle;
    searching.connecting = true;
    CardStatusInput failed = idle;
    failed.pending = {
        PendingRecView{Stage::Transcribed, 10, 10, 0, u"整理没成功，稍后自动再试：x"_qs, {}}};
    CardStatusInput offline = idle;
    offline.cloud = u"连不上云端，录音先留在本机，稍后自动再试：y"_qs;
    const Case cases[] = {
        {"idle", idle, TrayState::Idle, "上次同步 09:05"},
        {"pulling", pulling, TrayState::Busy, "正在拉录音 40%"},
        {"organising", organising, TrayState::Busy, "正在按类别整理 35%"},
        {"searching", searching, TrayState::Busy, "正在找…"},
        {"record error", failed, TrayState::Problem, "整理没成功，稍后自动再试：x"},
        {"cloud down", offline, TrayState::Problem, "连不上云端，录音先留在本机，稍后自动再试：y"},
    };
    for (const Case &c : cases) {
        const TrayLook look = trayLook(c.in);
        EXPECT_EQ(look.state, c.state) << c.what;
        EXPECT_EQ(look.line, QString::fromUtf8(c.line)) << c.what;
        EXPECT_EQ(look.tooltip, u"阿禾录音卡\n我的卡 · "_qs + QString::fromUtf8(c.line)) << c.what;
    }
}

// At most two titles are listed, in order, and the ellipsis appears when the count is larger than
// the titles shown. With three scenes of which one has a title, one is named and the dots stand
// for the other two. With no title at all, the colon and the dots both go.
TEST(CompanionText, ScenesNoticeNamesTheFirstTwoTitles) {
    EXPECT_EQ(scenesNoticeText(3, {u"周会"_qs, u"和甲公司谈续约"_qs, u"午饭"_qs}),
              u"整理好 3 段：周会、和甲公司谈续约…"_qs);
    EXPECT_EQ(scenesNoticeText(2, {u"周会"_qs, u"午饭"_qs}), u"整理好 2 段：周会、午饭"_qs);
    EXPECT_EQ(scenesNoticeText(1, {u"周会"_qs}), u"整理好 1 段：周会"_qs);
    // Untitled scenes are counted, not listed.
    EXPECT_EQ(scenesNoticeText(3, {QString(), u"周会"_qs, QString()}), u"整理好 3 段：周会…"_qs);
    EXPECT_EQ(scenesNoticeText(2, {QString(), QString()}), u"整理好 2 段"_qs);
}

TEST(CompanionText, ProblemsThatNeedTheUser) {
    const qint64 now = 1'800'000'000'000;
    const qint64 hour = 3'600'000;
    CardStatusInput in;
    in.boundId = u"AA"_qs;
    in.boundName = u"我的卡"_qs;
    EXPECT_FALSE(userProblem(in, now, now - 23 * hour));
    const auto away = userProblem(in, now, now - 25 * hour);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->kind, u"card"_qs);
    EXPECT_EQ(away->title, u"我的卡一天多没连上了"_qs);
    // The card seen an hour ago (this run's last sync) is not away.
    in.lastSync = QDateTime::fromMSecsSinceEpoch(now - hour);
    EXPECT_FALSE(userProblem(in, now, now - 25 * hour));
    in.lastSync.reset();
    in.connected = true;
    EXPECT_FALSE(userProblem(in, now, now - 25 * hour));
    // No card bound: nothing to miss.
    in = CardStatusInput{};
    EXPECT_FALSE(userProblem(in, now, now - 25 * hour));

    // The model refuses the key (or it is missing); a passing failure is not the user's.
    for (const QString &error :
         {u"整理没成功，稍后自动再试："_qs + Llm::missingKeyText(), Llm::keyRefusedText()}) {
        in.pending = {PendingRecView{Stage::Transcribed, 1, 1, 0, error, {}}};
        const auto key = userProblem(in, now, now);
        ASSERT_TRUE(key) << error.toStdString();
        EXPECT_EQ(key->kind, u"key"_qs);
        EXPECT_EQ(key->body, error);
    }
    in.pending = {
        PendingRecView{Stage::Transcribed, 1, 1, 0, u"你的模型没回好（500）：busy"_qs, {}}};
    EXPECT_FALSE(userProblem(in, now, now));
}

// --- the companion over a real engine ---------------------------------------------------------

namespace {

class Companion : public SyncEnd {
public:
    void SetUp() override {
        SyncEnd::SetUp();
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.file(u"cfg"_qs).toUtf8());
        bus = std::make_unique<PrivateBus>();
        if (bus->address().isEmpty())
            GTEST_SKIP() << bus->error().toStdString();
        server = std::make_unique<FakeNotificationServer>(bus->address());
        ASSERT_TRUE(server->ok());
        static int n = 0;
        m_client = u"companion-notifier-%1"_qs.arg(++n);
        notifier = std::make_unique<FreedesktopNotifier>(
            QDBusConnection::connectToBus(bus->address(), m_client));
        status = std::make_unique<SyncerStatusSource>(syncer.get(), store.get());
    }
    void TearDown() override {
        companion.reset();
        delete window;
        search.reset();
        status.reset();
        notifier.reset();
        server.reset();
        if (!m_client.isEmpty())
            QDBusConnection::disconnectFromBus(m_client);
        bus.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        QApplication::setQuitOnLastWindowClosed(true);
        SyncEnd::TearDown();
    }

    void makeCompanion(bool tray, HomeParts parts = HomeParts::defaults()) {
        CompanionOptions options;
        options.trayAvailable = [tray] { return tray; };
        options.now = [this] { return clockMs; };
        companion =
            std::make_unique<DesktopCompanion>(store.get(), syncer.get(), status.get(),
                                               notifier.get(), &loginItem, std::move(options));
        search = std::make_unique<SearchService>(store.get());
        auto *root =
            new VorelaApp(store.get(), search.get(), status.get(), &audio, std::move(parts));
        window = new MainWindow(
            root, std::make_unique<QSettings>(home.file(u"frame.ini"_qs), QSettings::IniFormat));
        window->setAttribute(Qt::WA_DeleteOnClose);
        companion->attachWindow(window);
        window->show();
    }
    // A transcript in the inbox whose text the model cuts into one titled scene ("看工厂"
    // when it mentions 调研, else "想通了" plus a noise scene).
    void drop(const QString &stem, const QString &what) {
        const QString inbox = store->library()->path() + u"/.pemmo/inbox/"_qs;
        makeDirs(inbox);
        writeFileAtomic(inbox + stem + u".json"_qs, dumpCompact(resultFor(what)));
    }
    // Waits until the service has taken every notice sent so far: a marker notice goes the
    // same way after them.
    void flushNotices() {
        const qsizetype before = server->shown().size();
        notifier->show({u"marker"_qs, u"marker"_qs, QString()});
        ASSERT_TRUE(spinUntil([this, before] {
            return server->shown().size() > before &&
                   server->shown().last().summary == u"marker"_qs;
        }));
    }
    QList<ShownNotice> notices() const {
        QList<ShownNotice> out;
        for (const ShownNotice &n : server->shown())
            if (n.summary != u"marker"_qs)
                out << n;
        return out;
    }
    QAction *menuAction(const char *name) const {
        return companion->trayMenu()->findChild<QAction *>(QString::fromLatin1(name));
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
    XdgAutostart loginItem{DesktopCompanion::kAppId, u"/usr/bin/PemmoVorela"_qs};
    FakeDesktop desktop;
    FakeAudioPlayer audio;
    std::unique_ptr<SyncerStatusSource> status;
    std::unique_ptr<SearchService> search;
    std::unique_ptr<DesktopCompanion> companion;
    QPointer<MainWindow> window;

private:
    QByteArray m_oldConfig;
    QString m_client;
};

} // namespace

TEST_F(Companion, APassThatFinishedRecordingsSendsOneNoticeAndItsClickOpensTheNewestScene) {
    makeCompanion(false);
    drop(u"rec-a"_qs, u"去调研"_qs);
    drop(u"rec-b"_qs, u"路上"_qs);
    pass(false);
    ASSERT_EQ(rec(u"rec-a"_qs).stage, Stage::Done);
    ASSERT_EQ(rec(u"rec-b"_qs).stage, Stage::Done);
    flushNotices();
    QList<ShownNotice> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].appName, u"阿禾录音卡"_qs);
    EXPECT_EQ(shown[0].summary, u"阿禾录音卡"_qs);
    // The noise scene of rec-b is neither counted nor named.
    EXPECT_EQ(shown[0].body, u"整理好 2 段：看工厂、想通了"_qs);
    EXPECT_EQ(shown[0].icon, DesktopCompanion::kAppId);
    EXPECT_TRUE(shown[0].actions.contains(u"default"_qs));

    // A pass that finishes nothing says nothing.
    pass(false);
    flushNotices();
    EXPECT_EQ(notices().size(), 1);

    // The next finished recording replaces the unread notice.
    drop(u"rec-c"_qs, u"又去调研"_qs);
    pass(false);
    flushNotices();
    shown = notices();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].body, u"整理好 1 段：看工厂"_qs);
    EXPECT_EQ(shown[1].replacesId, shown[0].id);

    // Clicked while the window is hidden: it comes back showing rec-c's scene.
    window->hide();
    server->click(shown[1].id);
    ASSERT_TRUE(spinUntil([this] { return window->isVisible(); }));
    auto *root = qobject_cast<VorelaApp *>(window->content());
    ASSERT_TRUE(root && root->home());
    const QList<Scene> *scenes = store->byStem().find(u"rec-c"_qs);
    ASSERT_TRUE(scenes && !scenes->isEmpty());
    EXPECT_EQ(root->home()->pickedSceneId(), std::optional<QString>(scenes->first().id()));
}

TEST_F(Companion, AProblemIsToldOnceWhileItLastsAndAgainWhenItComesBack) {
    FakeLlmServer provider;
    useOwnModel(provider, /*withKey=*/false);
    makeCompanion(false);
    drop(u"rec-a"_qs, u"路上"_qs);
    for (int i = 0; i < 3; ++i)
        pass(false);
    ASSERT_TRUE(rec(u"rec-a"_qs).error.value_or(QString()).contains(Llm::missingKeyText()));
    flushNotices();
    QList<ShownNotice> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].summary, u"阿禾没法整理录音"_qs);
    EXPECT_TRUE(shown[0].body.contains(Llm::missingKeyText()));

    // The key is given; the retried analysis works and the problem is over.
    store->settings().setLlmKey(u"sk-own"_qs);
    clockMs += 200'000;
    pass(false);
    ASSERT_EQ(rec(u"rec-a"_qs).stage, Stage::Done);
    // A bound card out of reach for a day is a new problem, told once too.
    store->settings().setDevice(u"AA:BB"_qs);
    clockMs += kCardAwayMs;
    pass(false);
    pass(false);
    flushNotices();
    shown = notices();
    ASSERT_EQ(shown.size(), 3); // the problem, the finished recording, the card
    EXPECT_EQ(shown[1].body, u"整理好 1 段：想通了"_qs);
    EXPECT_EQ(shown[2].summary, u"录音卡一天多没连上了"_qs);
}

// A refused key is told in words (never the service's JSON), and its notice opens the
// settings, where the key is changed.
TEST_F(Companion, TheNoticeOfARefusedKeyOpensTheSettings) {
    FakeLlmServer provider;
    useOwnModel(provider);
    provider.setKey(u"sk-another"_qs); // "sk-own" is refused with the provider's JSON
    HomeParts parts = HomeParts::defaults();
    int opened = 0;
    parts.showSettings = [&opened](QWidget *) { ++opened; };
    makeCompanion(false, std::move(parts));
    drop(u"rec-a"_qs, u"路上"_qs);
    pass(false);
    flushNotices();
    const QList<ShownNotice> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].summary, u"阿禾没法整理录音"_qs);
    EXPECT_EQ(shown[0].body, Llm::keyRefusedText());
    EXPECT_FALSE(companion->trayLook().tooltip.contains(u'{'));
    EXPECT_TRUE(companion->trayLook().tooltip.contains(Llm::keyRefusedText()));

    window->hide();
    server->click(shown[0].id);
    ASSERT_TRUE(spinUntil([&opened] { return opened == 1; }));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Companion, NoNoticesWhenSwitchedOff) {
    store->settings().setNotify(false);
    makeCompanion(false);
    drop(u"rec-a"_qs, u"路上"_qs);
    pass(false);
    ASSERT_EQ(rec(u"rec-a"_qs).stage, Stage::Done);
    flushNotices();
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(Companion, WithBackgroundSyncingClosingHidesTheWindowAndPassesGoOn) {
    store->settings().setBackground(true);
    makeCompanion(true);
    ASSERT_TRUE(companion->keepsRunning());
    QMenu *menu = companion->trayMenu();
    QStringList words;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            words << a->text();
    EXPECT_EQ(words.mid(1), (QStringList{u"打开窗口"_qs, u"立即同步"_qs, u"退出"_qs}));
    EXPECT_EQ(words[0], companion->trayLook().line.left(32));
    EXPECT_TRUE(companion->tray()->toolTip().startsWith(u"阿禾录音卡\n录音卡 · "_qs));
    saveShot(menu, u"tray_menu"_qs);

    EXPECT_FALSE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window); // hidden, not gone
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // The tray's "立即同步" runs a pass with the window closed.
    drop(u"rec-a"_qs, u"路上"_qs);
    menuAction("sync")->trigger();
    ASSERT_TRUE(
        spinUntil([this] { return !syncer->busy() && rec(u"rec-a"_qs).stage == Stage::Done; }));
    flushNotices();
    ASSERT_EQ(notices().size(), 1);

    menuAction("open")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    // Ctrl+W closes it into the tray as well.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Companion, WithoutTheSettingOrATrayClosingEndsTheWindow) {
    for (const bool tray : {true, false}) {
        store->settings().setBackground(!tray); // on only where no tray could take the window
        makeCompanion(tray);
        EXPECT_FALSE(companion->keepsRunning());
        QApplication::setQuitOnLastWindowClosed(false); // the test's own loop must go on
        EXPECT_TRUE(window->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << tray;
        companion.reset();
    }
}

TEST_F(Companion, QuitEndsTheProgramAfterTheLastSaveWhileAPlainCloseGoesToTheTray) {
    store->settings().setBackground(true);
    struct Way {
        const char *what;
        std::function<void(Companion *)> quit;
    };
    const Way ways[] = {
        {"the tray's 退出", [](Companion *t) { t->menuAction("quit")->trigger(); }},
        {"Ctrl+Q in the window",
         [](Companion *t) { QTest::keyClick(t->window, Qt::Key_Q, Qt::ControlModifier); }},
        // The session's end arrives as the platform's quit request.
        {"the platform's quit request", [](Companion *) { QCoreApplication::quit(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        makeCompanion(true);
        ASSERT_TRUE(companion->keepsRunning());
        ProgramEnd end;
        end.setStore(store.get());
        end.setWindow(window);

        // Closing the window still puts it into the tray and ends nothing.
        EXPECT_FALSE(window->close());
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(end.ending());
        companion->openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));

        // Known in memory only: the end's last save writes it.
        store->settings().setRules(fromStd(way.what));
        QTimer::singleShot(0, window, [this, &way] { way.quit(this); });
        // Bounds a run that would not end (the fault this shows); never reached when it ends.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(end.ending());
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(QFileInfo::exists(store->stateFile()));
        const StateContents saved = readStateText(readFileBytes(store->stateFile()));
        EXPECT_EQ(saved.settings["rules"], way.what);

        companion.reset();
        delete window;
    }
}

TEST_F(Companion, TheSettingsRowsSwitchTheLoginEntry) {
    makeCompanion(false);
    const QString entry = home.file(u"cfg/autostart/com.pemmo.Vorela.desktop"_qs);
    SettingsDialog dialog(store.get(), syncer.get(), &desktop);
    EXPECT_FALSE(dialog.backgroundSwitch()->isChecked());
    EXPECT_TRUE(dialog.notifySwitch()->isChecked());
    EXPECT_FALSE(dialog.autostartSwitch()->isChecked());
    dialog.resize(600, 720);
    if (auto *scroll = dialog.findChild<QScrollArea *>()) {
        dialog.show();
        QApplication::processEvents();
        scroll->ensureWidgetVisible(dialog.autostartSwitch(), 0, 200);
    }
    saveShot(&dialog, u"settings_desktop_rows"_qs);

    dialog.autostartSwitch()->setChecked(true);
    dialog.backgroundSwitch()->setChecked(true);
    dialog.notifySwitch()->setChecked(false);
    run(dialog.save());
    EXPECT_EQ(store->settings().autostart(), true);
    EXPECT_EQ(store->settings().background(), true);
    EXPECT_EQ(store->settings().notify(), false);
    companion->applyAutostart();
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(readFileText(entry).contains(u"Exec=/usr/bin/PemmoVorela --hidden\n"_qs));

    // Background off: the login start opens the window.
    store->settings().setBackground(false);
    companion->applyAutostart();
    EXPECT_TRUE(readFileText(entry).contains(u"Exec=/usr/bin/PemmoVorela\n"_qs));

    SettingsDialog again(store.get(), syncer.get(), &desktop);
    EXPECT_TRUE(again.autostartSwitch()->isChecked());
    again.autostartSwitch()->setChecked(false);
    run(again.save());
    companion->applyAutostart();
    EXPECT_FALSE(QFileInfo::exists(entry));

    // A program without a tray (the demo) does not offer background syncing; the saved
    // value stays as it was.
    store->settings().setBackground(true);
    SettingsDialog trayless(store.get(), syncer.get(), &desktop);
    trayless.offerBackgroundSync(false);
    EXPECT_TRUE(trayless.backgroundSwitch()->isHidden());
    EXPECT_FALSE(trayless.notifySwitch()->isHidden());
    run(trayless.save());
    EXPECT_EQ(store->settings().background(), true);
}
