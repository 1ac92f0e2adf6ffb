#pragma once
// The program's whole main(), shared by PemmoVorela and the test programs that run the real
// program under other platform services: one app per data folder (a second start hands over
// to the first and ends), the platform services, the start-up sequence, the main window and
// the event loop.

#include "app/startup.h"

#include <functional>

class QApplication;

namespace vorela {

class Appearance;

struct ProgramSetup {
    // Makes the platform services once the application object exists and returns the
    // start-up options with them (otherwise the defaults for the real program).
    std::function<StartupOptions(QApplication &app)> start;
    // Told after a later start on the same data folder asked this one to show itself.
    std::function<void()> handedOver;
    // Makes the desktop's appearance service (owned by the application); none: always light.
    std::function<Appearance *(QApplication &app)> appearance;
};

// Runs the program and returns its exit code.
int programMain(int argc, char **argv, ProgramSetup setup);

} // namespace vorela
