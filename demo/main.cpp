// vorela-demo: the real app without a recording card. Two simulated cards are near (the
// user's own and a colleague's), their recordings spoken from a scripted day; a local demo
// cloud on 127.0.0.1 transcribes them and a scripted model cuts scenes, writes notes and
// answers questions. Everything lives in a temporary home that is removed when the demo
// ends, so the user's own library, settings and keyring are never touched.
#include "app/home_wiring.h"
#include "app/main_window.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "app/vorela_app.h"
#include "core/card/ble_link.h"
#include "core/ports/services.h"
#include "core/storage/files.h"
#include "core/storage/json.h"
#include "core/storage/store.h"
#include "core/sync/sync.h"
#include "demo_autopilot.h"
#include "platform/qt/portal_appearance.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_ble_central.h"
#include "platform/qt/qt_desktop.h"
#include "support/async.h"
#include "support/card/fake_bluez.h"
#include "support/card/private_system_bus.h"
#include "support/demo/demo_own.h"
#include "support/demo/demo_world.h"
#include "support/library/fixture_library.h"
#include "support/platform/fake_credential_store.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/status_source.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

// The demo runs the road in about a minute: passes every few seconds instead of every 30,
// jobs that take seconds, a model that answers in under a second.
constexpr auto kPassInterval = 4s;
constexpr auto kJobTime = 6s;
constexpr auto kModelDelay = 700ms;
constexpr auto kScanFor = 2s; // the simulated radio answers at once
// About 100 KB/s from the card: each recording's download shows its progress for a moment.
constexpr int kCardBurst = 16;
constexpr auto kCardPace = 30ms;

const QString kDemoTitle = QStringLiteral("阿禾录音卡 · 演示");

void say(const QString &text) {
    std::fprintf(stderr, "vorela-demo: %s\n", text.toUtf8().constData());
}

// Points HOME and the XDG folders into dir; runs before anything asks Qt for a path.
void useHome(const QString &dir) {
    qputenv("HOME", dir.toUtf8());
    qputenv("XDG_DATA_HOME", (dir + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (dir + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (dir + QStringLiteral("/.local/state")).toUtf8());
    for (const char *sub : {"Documents", "Downloads", ".config", ".local/share"})
        QDir().mkpath(dir + u'/' + QString::fromLatin1(sub));
}

// The demo cloud as the saved cloud address, as the settings dialog would leave it; a state
// file already there (a generated library) keeps everything else.
void presetCloud(const QString &url, const DemoOwnServices *own) {
    makeDirs(dataDir());
    const QString file = dataDir() + QStringLiteral("/state.json");
    Json state = Json{{"settings", Json::object()}, {"recs", Json::array()}};
    if (QFile::exists(file))
        state = parseJson(readFileBytes(file));
    state["settings"]["cloud"] = jstr(url);
    // The tour with the user's own transcription service and model (their keys are secrets,
    // in the demo's credential store).
    if (own) {
        state["settings"]["asr"] = own->asrSettings();
        state["settings"]["llm"] = own->llmSettings();
    }
    writeFileAtomic(file, dumpCompact(state));
}

// Weeks of earlier recordings in the library, so there is something to browse from the start.
void writeEarlierDays(const QString &home, int days) {
    FixtureLibraryShape shape;
    shape.days = days;
    shape.lastDay = QDate::currentDate().addDays(-1); // today belongs to the demo's cards
    const FixtureLibrary made =
        run(writeFixtureLibrary(dataDir(), home + QStringLiteral("/Documents/阿禾录音卡"), shape));
    say(QStringLiteral("之前的 %1 天：%2 段录音、%3 个场景")
            .arg(made.days)
            .arg(made.recordings)
            .arg(made.scenes));
}

// A small mark in the window's top strip: this window runs on simulated cards and services.
// It sits right of the window's own buttons.
class DemoBadge : public QLabel {
public:
    explicit DemoBadge(QWidget *window)
        : QLabel(QStringLiteral("演示 · 模拟的卡、云端和模型"), window) {
        setObjectName(QStringLiteral("demoBadge"));
        setAttribute(Qt::WA_TransparentForMouseEvents); // the strip still drags the window
        setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; "
                                     "padding: 2px 10px; font-size: 12px; font-weight: 600; }")
                          .arg(K::coral.name()));
        adjustSize();
        window->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (watched == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
            place();
        return false;
    }

private:
    void place() {
        move(MainWindow::kStripLeft + 4, (MainWindow::kStripHeight - height()) / 2);
        raise();
    }
};

struct Started {
    std::unique_ptr<AppCore> core;
    QString error;
};

QCoro::Task<> startCore(StartupOptions options, Started *out) {
    try {
        out->core = co_await startApp(std::move(options));
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
}

// Makes the recordings while the window shows, then starts the engine; opens the card
// picker once the first pass has found both cards. With bluez, the cards are reached through
// the real Qt Bluetooth stack and a fake BlueZ, which takes over the cards once they hold
// their recordings.
QCoro::Task<> runDemo(DemoWorld *world, Syncer *syncer, QPointer<Home> home, FakeBluez *bluez) {
    const auto notify = [home](const QString &text, int ms) {
        say(text);
        if (home)
            home->notify(text, ms);
    };
    co_await world->prepare();
    QString radioError;
    if (bluez && !bluez->start(&radioError))
        notify(QStringLiteral("模拟的 BlueZ 没能启动：") + radioError, 12000);
    if (!world->notice().isEmpty())
        notify(world->notice(), 12000);
    else
        notify(QStringLiteral("演示录音准备好了：两张卡在旁边，选你的那张就开始同步。"), 6000);

    auto opened = std::make_shared<bool>(false);
    QObject::connect(syncer, &Syncer::changed, syncer, [syncer, home, opened] {
        if (*opened || !home || syncer->boundId() || syncer->state().nearby.size() < 2)
            return;
        *opened = true;
        showCardPicker(home, syncer);
    });
    syncer->start();
}

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vorela-demo-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "vorela-demo: 建不了临时文件夹：%s\n",
                     home.errorString().toUtf8().constData());
        return 1;
    }
    useHome(home.path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorela-demo"));
    QApplication::setApplicationDisplayName(kDemoTitle);
    const QPixmap icon(QStringLiteral(":/assets/AppIcon.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(true);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("阿禾录音卡的演示：模拟的卡、云端和模型。"));
    args.addHelpOption();
    const QCommandLineOption library(QStringLiteral("library"),
                                     QStringLiteral("先在资料里放上之前 N 天的录音"),
                                     QStringLiteral("N"));
    args.addOption(library);
    const QCommandLineOption radioOption(
        QStringLiteral("radio"),
        QStringLiteral("卡走哪条路：sim（直接连模拟的卡，默认）或 bluez（经真的 Qt 蓝牙栈和"
                       "私有总线上模拟的 BlueZ，不碰本机的蓝牙）"),
        QStringLiteral("方式"), QStringLiteral("sim"));
    args.addOption(radioOption);
    const QCommandLineOption ownOption(
        QStringLiteral("own"),
        QStringLiteral("转写和整理都用“自己的”：本机模拟的转写服务和模型，不经过演示云端"));
    args.addOption(ownOption);
    args.process(app);
    const bool ownServices = args.isSet(ownOption);
    const bool viaBluez = args.value(radioOption) == QStringLiteral("bluez");
    if (!viaBluez && args.value(radioOption) != QStringLiteral("sim")) {
        std::fprintf(stderr, "vorela-demo: --radio 只能是 sim 或 bluez\n");
        return 2;
    }
    if (viaBluez) {
        // Before anything in this process talks to the system bus.
        QString busError;
        if (privateSystemBus(&busError).isEmpty()) {
            std::fprintf(stderr, "vorela-demo: 私有的系统总线没能启动：%s\n",
                         busError.toUtf8().constData());
            return 1;
        }
    }
    say(QStringLiteral("演示的临时文件夹：") + home.path() + QStringLiteral("（关掉演示就删掉）"));

    // Platform services: real audio and desktop; secrets stay in memory; the radio is the
    // demo's. The demo has no tray and no login entry; its notices go nowhere.
    Services services;
    services.audio = new QtAudioPlayer(&app);
    services.desktop = new QtDesktop(&app);
    FakeCredentialStore credentials;
    services.credentials = &credentials;

    const QString work = home.path() + QStringLiteral("/.demo");
    QDir().mkpath(work);
    DemoWorldOptions options;
    options.workDir = work;
    options.cloud.jobTime = kJobTime;
    options.cloud.modelDelay = kModelDelay;
    options.cardBurst = kCardBurst;
    options.cardPace = kCardPace;
    options.ownAsr = ownServices;
    options.voice.progress = [](const QString &text) { say(text); };
    DemoWorld world(options);
    // Declared after the world and before the engine: the engine goes first, then the radio,
    // then BlueZ hands the cards back to the world.
    std::unique_ptr<FakeBluez> bluez;
    std::unique_ptr<QtBleCentral> radio;
    if (viaBluez) {
        QList<SimulatedCard *> cards;
        for (int i = 0; i < world.cardCount(); ++i)
            cards.append(&world.card(i));
        bluez = std::make_unique<FakeBluez>(&world.central(), cards);
        radio = std::make_unique<QtBleCentral>();
        services.ble = radio.get();
        say(QStringLiteral("卡经真的 Qt 蓝牙栈连接（模拟的 BlueZ，私有系统总线）"));
    } else {
        services.ble = &world.central();
    }
    say(QStringLiteral("演示云端：") + world.cloud().url());
    std::unique_ptr<DemoOwnServices> own;
    if (ownServices) {
        own = std::make_unique<DemoOwnServices>(&world.takes());
        credentials.values.insert(QStringLiteral("asr.key"), DemoOwnServices::kAsrKey);
        credentials.values.insert(QStringLiteral("llm.key"), DemoOwnServices::kModelKey);
        say(QStringLiteral("自己的转写服务（模拟）：") + own->asr().base() +
            QStringLiteral("；自己的模型（模拟）：") + own->model().base());
    }

    // SIGTERM, SIGINT and closing the window all end through the program's own end: the last
    // save, then the event loop, after which the temporary folder goes with `home`.
    ProgramEnd end;
    if (!end.catchSignals())
        std::fprintf(stderr, "vorela-demo: 接不住结束信号，收到时临时文件夹会留下\n");

    // The desktop's light or dark preference, on the user's own session bus.
    PortalAppearance appearance(QDBusConnection::sessionBus());
    K::setPalette(appearance.prefersDark() ? K::Palette::dark() : K::Palette::light());

    Started started;
    std::unique_ptr<SyncerStatusSource> status;
    VorelaApp *root = nullptr;
    try {
        if (args.isSet(library))
            writeEarlierDays(home.path(), std::clamp(args.value(library).toInt(), 1, 3650));
        presetCloud(world.cloud().url(), own.get());
        StartupOptions startup;
        startup.services = services;
        startup.limits.passInterval = kPassInterval;
        startup.link.scanFor = kScanFor;
        startup.startSync = false; // after the recordings are made
        startup.showRoot = [&](Store *store, Syncer *syncer, SearchService *search,
                               EmbeddingService *embeddings) {
            status = std::make_unique<SyncerStatusSource>(syncer, store);
            end.setStore(store);
            HomeParts parts = appHomeParts(store, syncer, services.desktop, embeddings);
            // The demo has no tray: closing its window ends it.
            parts.showSettings = [store, syncer, desktop = services.desktop](QWidget *w) {
                if (SettingsDialog *dialog = showSettings(w, store, syncer, desktop))
                    dialog->offerBackgroundSync(false);
            };
            root = new VorelaApp(store, search, status.get(), services.audio, std::move(parts));
        };
        QCoro::waitFor(startCore(std::move(startup), &started));
    } catch (const std::exception &e) {
        started.error = QString::fromUtf8(e.what());
    }
    if (!root || !started.core)
        root = VorelaApp::failed(started.error.isEmpty() ? QStringLiteral("演示没能启动")
                                                         : started.error);

    MainWindow window(root);
    end.setWindow(&window);
    window.setWindowTitle(kDemoTitle);
    new DemoBadge(&window);
    root->setTitleInset(window.frameless() ? MainWindow::kStripLeft : 0);
    root->followAppearance(&appearance);
    window.show();

    if (started.core && root->home()) {
        root->home()->notify(
            QStringLiteral("这是演示：卡、云端和模型都是模拟的，数据在临时文件夹里，"
                           "关掉就清空。正在生成演示录音…"),
            8000);
        runDemo(&world, started.core->syncer.get(), root->home(), bluez.get());
    }
    DemoAutopilot autopilot(&window, root, started.core ? started.core->syncer.get() : nullptr);
    // Torn down in reverse: the window before the engine, the engine before the demo world.
    return app.exec();
}
