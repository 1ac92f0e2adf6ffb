#pragma once
// The program's start, shared by PemmoVorela and the start-up benchmark: the core objects
// through startApp, the root view with the real home parts in the main window, and the
// failure page in that window when start-up fails.

#include "app/companion.h"
#include "app/main_window.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "ui/home/status_source.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace vorela {

class Appearance;

struct Program {
    QPointer<MainWindow> window;
    std::unique_ptr<SyncerStatusSource> status;
    std::unique_ptr<AppCore> core;
    // Makes the window's frame store; the user's settings when empty.
    std::function<std::unique_ptr<QSettings>()> frameSettings;
    // The tray, notices and login entry; made with the window, from companionOptions.
    std::unique_ptr<DesktopCompanion> companion;
    std::function<CompanionOptions()> companionOptions;
    // Told of the store and the window once they exist (null: none to tell).
    ProgramEnd *end = nullptr;
    // Started with kHiddenFlag: the window stays in the tray when background syncing is on
    // and a tray shows (otherwise it opens as usual).
    bool startHidden = false;
    // The desktop's light or dark preference, followed by the window (null: light).
    Appearance *appearance = nullptr;
};

// Runs start-up and shows the window (closing it deletes it, unless the companion keeps the
// app running in the tray), all on options.services. options.showRoot is set here.
QCoro::Task<> startProgram(Program *program, StartupOptions options);

} // namespace vorela
