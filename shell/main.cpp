// PemmoVorela: the desktop program. Registers the platform services, then runs the program's
// main: one app per data folder, the start-up sequence and the main window with the root
// view.
#include "app/program_main.h"
#include "core/ports/audio_player.h"
#include "core/ports/ble_central.h"
#include "core/ports/credential_store.h"
#include "core/ports/desktop.h"
#include "core/ports/notifier.h"
#include "platform/qt/freedesktop_notifier.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/portal_appearance.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_ble_central.h"
#include "platform/qt/qt_desktop.h"

#include <QApplication>

using namespace vorela;

namespace {

// The platform services, in their fixed order: the audio player, the share sheet, the
// preferences store, the BLE central, and the opener of links, folders and files. One
// desktop service covers the share sheet and the opener; QSettings (under the names set
// here) is the preferences store. The credential store (system keyring) comes last.
void registerPlatformServices(QObject *owner) {
    AudioPlayer::setInstance(new QtAudioPlayer(owner));
    auto *desktop = new QtDesktop(owner);
    Desktop::setInstance(desktop);
    QCoreApplication::setOrganizationName(QStringLiteral("Vorela"));
    QCoreApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    BleCentral::setInstance(new QtBleCentral(owner));
    CredentialStore::setInstance(new KeychainCredentialStore(owner));
    // Desktop notifications (not one of the fixed services above).
    Notifier::setInstance(new FreedesktopNotifier(QDBusConnection::sessionBus(), owner));
}

} // namespace

int main(int argc, char **argv) {
    ProgramSetup setup;
    setup.start = [](QApplication &app) {
        registerPlatformServices(&app);
        return StartupOptions{};
    };
    setup.appearance = [](QApplication &app) -> Appearance * {
        return new PortalAppearance(QDBusConnection::sessionBus(), &app);
    };
    return programMain(argc, argv, std::move(setup));
}
