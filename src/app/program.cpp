#include "app/program.h"

#include "app/home_wiring.h"
#include "app/vorela_app.h"
#include "core/ports/appearance.h"
#include "core/retrieval/embedding_service.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/shared/theme.h"

#include <QApplication>

namespace vorela {

namespace {

void makeWindow(Program &program, VorelaApp *root) {
    program.window = new MainWindow(root, program.frameSettings ? program.frameSettings()
                                                                : std::unique_ptr<QSettings>());
    program.window->setAttribute(Qt::WA_DeleteOnClose);
    root->setTitleInset(program.window->frameless() ? MainWindow::kStripLeft : 0);
    root->followAppearance(program.appearance);
    if (program.end)
        program.end->setWindow(program.window);
}

} // namespace

QCoro::Task<> startProgram(Program *program, StartupOptions options) {
    // The first window opens in the desktop's colours (not light, then made again in dark).
    if (program->appearance)
        K::setPalette(program->appearance->prefersDark() ? K::Palette::dark()
                                                         : K::Palette::light());
    const Services services = options.services;
    options.showRoot = [program, services](Store *store, Syncer *syncer, SearchService *search,
                                           EmbeddingService *embeddings) {
        program->status = std::make_unique<SyncerStatusSource>(syncer, store);
        if (program->end)
            program->end->setStore(store);
        HomeParts parts = appHomeParts(store, syncer, services.desktop, embeddings);
        // A saved settings dialog may have switched the login entry.
        parts.showSettings = [program, store, syncer, embeddings,
                              desktop = services.desktop](QWidget *w) {
            SettingsDialog *dialog = showSettings(w, store, syncer, desktop);
            // The vectors may have been turned on, or their model changed.
            if (dialog && embeddings)
                QObject::connect(dialog, &QDialog::accepted, embeddings, &EmbeddingService::later,
                                 Qt::UniqueConnection);
            if (dialog && program->companion)
                QObject::connect(dialog, &QDialog::accepted, program->companion.get(),
                                 &DesktopCompanion::applyAutostart, Qt::UniqueConnection);
        };
        makeWindow(*program, new VorelaApp(store, search, program->status.get(), services.audio,
                                           std::move(parts)));
        program->companion = std::make_unique<DesktopCompanion>(
            store, syncer, program->status.get(), services.notifier, services.loginItem,
            program->companionOptions ? program->companionOptions() : CompanionOptions{});
        program->companion->attachWindow(program->window);
        if (program->startHidden && program->companion->keepsRunning())
            QApplication::setQuitOnLastWindowClosed(false); // until the window is opened
        else
            program->window->show();
    };
    try {
        program->core = co_await startApp(std::move(options));
    } catch (const std::exception &e) {
        if (!program->window) {
            makeWindow(*program, VorelaApp::failed(QString::fromUtf8(e.what())));
            program->window->show();
        }
    }
}

} // namespace vorela
