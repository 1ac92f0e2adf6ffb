#include "app/program_main.h"

#include "app/program.h"
#include "app/single_instance.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace vorela {

namespace {

void bringToFront(QWidget *window) {
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

// The folder is held by a start that does not answer (still starting, hung, or on another
// machine sharing the folder): say so instead of running a second sync on the same files.
void tellHeld(const SingleInstance &instance) {
    QString text = QStringLiteral("阿禾录音卡已经开着了，可它没有回应。"
                                  "先把开着的那个关掉（或者等它启动完），再打开。");
    if (!instance.holder().isEmpty())
        text += QStringLiteral("\n\n占着资料的是：") + instance.holder();
    QMessageBox box(QMessageBox::Information, QStringLiteral("阿禾录音卡"), text);
    box.exec();
}

} // namespace

int programMain(int argc, char **argv, ProgramSetup setup) {
    QApplication app(argc, argv);
    const QPixmap icon(QStringLiteral(":/assets/AppIcon.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(true);
    StartupOptions options = setup.start ? setup.start(app) : StartupOptions{};

    // Before anything reads the state file: one app per data folder.
    SingleInstance instance(options.dataDir.isEmpty() ? dataDir() : options.dataDir);
    if (instance.claim() == SingleInstance::Claim::Running) {
        if (instance.handOver())
            return 0;
        tellHeld(instance);
        return 1;
    }

    Program program;
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&program, &setup] {
        if (program.window)
            bringToFront(program.window);
        if (setup.handedOver)
            setup.handedOver();
    });
    startProgram(&program, std::move(options));
    const int rc = app.exec();
    // The core objects live for the whole process; the window is gone by now.
    program.core.release();
    program.status.release();
    return rc;
}

} // namespace vorela
