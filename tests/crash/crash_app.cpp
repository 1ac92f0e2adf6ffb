// vorela-crash-app: the real program (the program's main: one app per data folder, start-up,
// store, sync engine, window) as the crash test runs it. Only the platform services differ:
// the card is a simulated one whose files live in a folder (--card), the secrets live in a
// file outside HOME (--secrets) as the keyring would keep them, and nothing plays sound or
// opens files. The cloud and model addresses come from the state file, as the settings
// dialog leaves them. --scenes-out names a file where the window's scenes are written after
// every change of the store, so a test outside can see what the user sees (the two-machine
// test counts phantom scenes there). SIGTERM ends it as the program's main ends it (the last save,
// then the lock and the socket released); SIGKILL is the crash being tested.
#include "app/companion.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "app/vorela_app.h"
#include "core/card/ble_link.h"
#include "core/storage/file_credential_store.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "folder_card.h"
#include "platform/xdg_autostart.h"
#include "support/card/fake_ble_central.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "support/platform/fake_notifier.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono;

namespace {

QCommandLineOption option(const char *name, const char *description, const char *value,
                          const char *fallback = nullptr) {
    QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(description),
                         QString::fromLatin1(value));
    if (fallback)
        o.setDefaultValue(QString::fromLatin1(fallback));
    return o;
}

// The window's scenes by day, as the store lists them: [{"day", "scenes": [{"id", "start",
// "title"}]}]; written only when they change.
QByteArray scenesOf(const Store &store) {
    Json days = Json::array();
    for (const auto &[day, scenes] : store.days()) {
        Json list = Json::array();
        for (const Scene &s : scenes)
            list.push_back(Json{{"id", toStd(s.id())},
                                {"start", toStd(s.startText())},
                                {"title", toStd(s.title())}});
        days.push_back(Json{{"day", toStd(day)}, {"scenes", std::move(list)}});
    }
    return dumpIndent1(days);
}

// Looks for the window every few tenths of a second (it is made after start-up, and made
// again when the program is shown again) and writes its scenes to `file` when they changed.
void writeScenesFrom(QApplication &app, QString file) {
    auto *timer = new QTimer(&app);
    auto last = std::make_shared<QByteArray>();
    QObject::connect(timer, &QTimer::timeout, &app, [file, last] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            VorelaApp *root = qobject_cast<VorelaApp *>(w);
            if (!root)
                root = w->findChild<VorelaApp *>();
            if (!root || !root->store())
                continue;
            const QByteArray bytes = scenesOf(*root->store());
            if (bytes != *last) {
                try {
                    writeFileAtomic(file, bytes);
                    *last = bytes;
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "vorela-crash-app: %s\n", e.what());
                }
            }
            return;
        }
    });
    timer->start(200);
}

StartupOptions start(QApplication &app) {
    QCoreApplication::setOrganizationName(QStringLiteral("Vorela"));
    QCoreApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("崩溃测试跑的阿禾录音卡：模拟的卡，钥匙存在文件里。"));
    args.addHelpOption();
    const auto card = option("card", "卡上的文件所在的文件夹", "DIR");
    const auto cardId = option("card-id", "卡的蓝牙地址", "ID", "C0:FF:EE:00:9C:3F");
    const auto cardName = option("card-name", "卡的名字", "NAME", "录音卡");
    const auto burst = option("card-burst", "卡每轮发几个通知", "N", "8");
    const auto pace = option("card-pace", "卡每轮之间等多久（毫秒）", "MS", "10");
    const auto secrets = option("secrets", "存钥匙的文件", "FILE");
    const auto passEvery = option("pass-interval", "多久同步一次（毫秒）", "MS", "1000");
    const auto scanFor = option("scan-for", "找卡找多久（毫秒）", "MS", "300");
    const auto scenesOut = option("scenes-out", "把窗口里的场景写到这个文件", "FILE");
    for (const auto &o :
         {card, cardId, cardName, burst, pace, secrets, passEvery, scanFor, scenesOut})
        args.addOption(o);
    args.process(app);
    if (!args.isSet(card) || !args.isSet(secrets)) {
        std::fprintf(stderr, "vorela-crash-app: 要给 --card 和 --secrets\n");
        std::exit(2);
    }

    // The services live as long as the process (the card before the central it talks to is
    // never torn down, so neither is). The login entry is the program's own XDG entry, as
    // in the real program.
    StartupOptions options;
    Services &services = options.services;
    services.audio = new FakeAudioPlayer(&app);
    services.desktop = new FakeDesktop(&app);
    services.notifier = new FakeNotifier(&app);
    services.loginItem =
        new XdgAutostart(DesktopCompanion::kAppId, QCoreApplication::applicationFilePath());
    auto *central = new FakeBleCentral;
    services.ble = central;
    auto *simulated =
        new FolderCard(central, args.value(card), args.value(cardId), args.value(cardName));
    simulated->setBurst(args.value(burst).toInt());
    simulated->setPace(milliseconds(args.value(pace).toInt()));
    services.credentials = new FileCredentialStore(args.value(secrets), &app);

    if (args.isSet(scenesOut))
        writeScenesFrom(app, args.value(scenesOut));

    options.limits.passInterval = milliseconds(args.value(passEvery).toInt());
    options.link.scanFor = milliseconds(args.value(scanFor).toInt());
    options.link.scanCheck = std::min(options.link.scanCheck, options.link.scanFor);
    return options;
}

} // namespace

int main(int argc, char **argv) {
    ProgramSetup setup;
    setup.start = start;
    setup.handedOver = [] {
        std::fprintf(stderr, "vorela-crash-app: shown again by a later start\n");
    };
    return programMain(argc, argv, std::move(setup));
}
