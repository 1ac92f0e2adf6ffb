// PemmoVorela: the desktop program. Makes the platform services, then runs the program's
// main: one app per data folder, the start-up sequence and the main window with the root
// view.
#include "app/companion.h"
#include "app/main_window.h"
#include "app/program_main.h"
#include "core/ports/services.h"
#include "platform/qt/freedesktop_notifier.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/portal_appearance.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_ble_central.h"
#include "platform/qt/qt_desktop.h"
#include "platform/xdg_autostart.h"

#include <QApplication>

#include <memory>

using namespace vorela;

namespace {

// The platform services, owned by the application, in their fixed order: the audio player,
// the share sheet, the preferences store, the BLE central, and the opener of links, folders
// and files. One desktop service covers the share sheet and the opener; QSettings (under the
// names set here) is the preferences store. The credential store (system keyring) comes
// last. The login entry (this program's XDG autostart entry) is owned by main.
Services makePlatformServices(QApplication &app, LoginItem *loginItem) {
    Services services;
    services.audio = new QtAudioPlayer(&app);
    services.desktop = new QtDesktop(&app);
    QCoreApplication::setOrganizationName(QStringLiteral("Vorela"));
    QCoreApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    services.ble = new QtBleCentral(&app);
    services.credentials = new KeychainCredentialStore(&app);
    // Desktop notifications (not one of the fixed services above).
    services.notifier = new FreedesktopNotifier(QDBusConnection::sessionBus(), &app);
    services.loginItem = loginItem;
    return services;
}

} // namespace

int main(int argc, char **argv) {
    // Made once the application object exists (it names the program's file); outlives it.
    std::unique_ptr<XdgAutostart> loginItem;
    ProgramSetup setup;
    setup.start = [&loginItem](QApplication &app) {
        loginItem = std::make_unique<XdgAutostart>(DesktopCompanion::kAppId,
                                                   QCoreApplication::applicationFilePath());
        StartupOptions options;
        options.services = makePlatformServices(app, loginItem.get());
        return options;
    };
    setup.appearance = [](QApplication &app) -> Appearance * {
        return new PortalAppearance(QDBusConnection::sessionBus(), &app);
    };
    return programMain(argc, argv, std::move(setup));
}
