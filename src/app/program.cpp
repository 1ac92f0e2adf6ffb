#include "app/program.h"

#include "app/home_wiring.h"
#include "app/vorela_app.h"

namespace vorela {

namespace {

void showWindow(Program &program, VorelaApp *root) {
    program.window = new MainWindow(root, program.frameSettings ? program.frameSettings()
                                                                : std::unique_ptr<QSettings>());
    program.window->setAttribute(Qt::WA_DeleteOnClose);
    if (root->home())
        root->home()->setTitleInset(program.window->frameless() ? MainWindow::kStripLeft : 0);
    program.window->show();
}

} // namespace

QCoro::Task<> startProgram(Program *program, StartupOptions options) {
    options.showRoot = [program](Store *store, Syncer *syncer) {
        program->status = std::make_unique<SyncerStatusSource>(syncer, store);
        showWindow(*program,
                   new VorelaApp(store, program->status.get(), appHomeParts(store, syncer)));
    };
    try {
        program->core = co_await startApp(std::move(options));
    } catch (const std::exception &e) {
        if (!program->window)
            showWindow(*program, VorelaApp::failed(QString::fromUtf8(e.what())));
    }
}

} // namespace vorela
