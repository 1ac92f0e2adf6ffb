// PemmoVorela: the desktop program. Registers the platform services, runs the start-up
// sequence and opens the main window with the root view.
#include "app/main_window.h"
#include "app/startup.h"
#include "app/vorela_app.h"
#include "platform/audio_player.h"
#include "platform/ble_central.h"
#include "platform/credential_store.h"
#include "platform/desktop.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_ble_central.h"
#include "platform/qt/qt_desktop.h"
#include "ui/status_source.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSettings>

#include <QCoro/QCoroTask>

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
}

struct Shell {
    QPointer<MainWindow> window;
    std::unique_ptr<SyncerStatusSource> status;
    std::unique_ptr<AppCore> core;
};

void showWindow(Shell &shell, VorelaApp *root) {
    shell.window = new MainWindow(root);
    shell.window->setAttribute(Qt::WA_DeleteOnClose);
    if (root->home())
        root->home()->setTitleInset(shell.window->frameless() ? MainWindow::kStripLeft : 0);
    shell.window->show();
}

// Start-up: the core objects, then the root view (before the engine starts). A failure is
// shown in the window instead of the home screen.
QCoro::Task<> start(Shell *shell) {
    StartupOptions options;
    options.showRoot = [shell](Store *store, Syncer *syncer) {
        shell->status = std::make_unique<SyncerStatusSource>(syncer, store);
        showWindow(*shell, new VorelaApp(store, shell->status.get()));
    };
    try {
        shell->core = co_await startApp(options);
    } catch (const std::exception &e) {
        if (!shell->window)
            showWindow(*shell, VorelaApp::failed(QString::fromUtf8(e.what())));
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QPixmap icon(QStringLiteral(":/assets/AppIcon.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(true);
    registerPlatformServices(&app);

    Shell shell;
    start(&shell);
    const int rc = app.exec();
    // The core objects live for the whole process; the window is gone by now.
    shell.core.release();
    shell.status.release();
    return rc;
}
