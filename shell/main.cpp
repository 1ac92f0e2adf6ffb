// PemmoVorela: the desktop program. Registers the platform services, loads the store and
// opens the main window with the root view.
#include "app/main_window.h"
#include "app/startup.h"
#include "app/vorela_app.h"
#include "core/errors.h"
#include "core/store.h"
#include "platform/audio_player.h"
#include "platform/credential_store.h"
#include "platform/desktop.h"
#include "platform/qt/keychain_credential_store.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_desktop.h"
#include "ui/status_source.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QSettings>

#include <QCoro/QCoroTask>

using namespace vorela;

namespace {

// The platform services, in their fixed order: the audio player, the share sheet, the
// preferences store, the BLE central, and the opener of links, folders and files. The
// desktop service covers sharing and opening; QSettings is the preferences store.
void registerPlatformServices(QObject *owner) {
    AudioPlayer::setInstance(new QtAudioPlayer(owner));
    auto *desktop = new QtDesktop(owner);
    Desktop::setInstance(desktop); // share sheet, clipboard
    QCoreApplication::setOrganizationName(QStringLiteral("Vorela"));
    QCoreApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    // The BLE central is registered by the start-up wiring of the sync engine.
    CredentialStore::setInstance(new KeychainCredentialStore(owner));
}

struct Started {
    std::unique_ptr<Store> store;
    std::unique_ptr<StoreStatusSource> status;
    QString error;
};

// Store first; a failure becomes a message for the window.
QCoro::Task<> startStore(Started *out) {
    try {
        QDir().mkpath(dataDir());
        auto store = std::make_unique<Store>(dataDir());
        co_await store->load();
        out->status = std::make_unique<StoreStatusSource>(store.get());
        out->store = std::move(store);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    const QPixmap icon(QStringLiteral(":/assets/AppIcon.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(true);
    registerPlatformServices(&app);

    Started started;
    QCoro::waitFor(startStore(&started));
    VorelaApp *root = started.store ? new VorelaApp(started.store.get(), started.status.get())
                                    : VorelaApp::failed(started.error);
    MainWindow window(root);
    if (root->home())
        root->home()->setTitleInset(window.frameless() ? MainWindow::kStripLeft : 0);
    window.show();
    return app.exec();
}
