#include "app/program_main.h"

#include "app/program.h"
#include "app/program_end.h"
#include "app/single_instance.h"
#include "app/vorela_app.h"

#include "core/ports/login_item.h"
#include "core/ports/notifier.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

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

// What the program needs at run time and does not get from the system's libraries: the
// pictures compiled into it and the fonts the theme names. Returns what is missing.
QStringList missingAssets() {
    QStringList missing;
    for (const char *name : {":/assets/AppIcon.png", ":/assets/mascot/stand.png",
                             ":/assets/mascot/sleep.png", ":/assets/mascot/wave.png"})
        if (QPixmap(QString::fromLatin1(name)).isNull())
            missing << QString::fromLatin1(name);
    for (const char *family : {"Noto Sans CJK SC", "Noto Serif CJK SC"})
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
            missing << QStringLiteral("font ") + QString::fromLatin1(family);
    return missing;
}

// The smoke run: once start-up is done and the window has painted a frame, say whether the
// run-time assets were found and end (0 ok, 1 something missing, 2 no window in time).
void smokeExit(Program *program) {
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [program, poll, tries = 0]() mutable {
        const bool ready = program->window && program->window->isVisible() &&
                           (program->core || !program->companion);
        if (!ready) {
            if (++tries > 1000) {
                std::fprintf(stderr, "smoke: no window after start-up\n");
                QCoreApplication::exit(2);
            }
            return;
        }
        poll->stop();
        const bool painted = !program->window->grab().isNull();
        QStringList missing = missingAssets();
        if (!painted)
            missing << QStringLiteral("first frame");
        // The failure page is a window too, but a start-up that failed is no smoke pass.
        if (auto *root = qobject_cast<VorelaApp *>(program->window->content());
            root && !root->failure().isEmpty())
            missing << QStringLiteral("start-up (") + root->failure() + u')';
        if (missing.isEmpty())
            std::printf("smoke: ok\n");
        else
            std::fprintf(stderr, "smoke: missing %s\n", qPrintable(missing.join(u", ")));
        std::fflush(stdout);
        QCoreApplication::exit(missing.isEmpty() ? 0 : 1);
    });
    poll->start(20);
}

} // namespace

int programMain(int argc, char **argv, ProgramSetup setup) {
    QApplication app(argc, argv);
    const QPixmap icon(QStringLiteral(":/assets/AppIcon.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(true);
    StartupOptions options = setup.start ? setup.start(app) : StartupOptions{};
    const QStringList args = QCoreApplication::arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    if (smoke)
        options.startSync = false;

    // From here every way out (the tray, Ctrl+Q, the last window, the session, SIGTERM and
    // SIGINT) ends through `end`, and this returns, releasing the lock and the socket. The
    // signals are caught before the socket exists: whoever sees the socket may send one.
    ProgramEnd end;
    if (!end.catchSignals())
        std::fprintf(stderr, "阿禾录音卡：接不住结束信号，收到时会直接退出，来不及保存\n");

    // Before anything reads the state file: one app per data folder.
    SingleInstance instance(options.dataDir.isEmpty() ? dataDir() : options.dataDir);
    if (instance.claim() == SingleInstance::Claim::Running) {
        if (instance.handOver())
            return 0;
        tellHeld(instance);
        return 1;
    }

    if (!instance.listenError().isEmpty()) {
        std::fprintf(stderr, "阿禾录音卡：%s\n", instance.listenError().toUtf8().constData());
        options.services.notifier->show(
            {QStringLiteral("instance"), QStringLiteral("阿禾录音卡"), instance.listenError()});
    }
    Program program;
    program.end = &end;
    program.startHidden = args.contains(QString::fromLatin1(kHiddenFlag)) && !smoke;
    if (setup.appearance)
        program.appearance = setup.appearance(app);
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&program, &setup] {
        if (program.companion)
            program.companion->openWindow();
        else if (program.window)
            bringToFront(program.window);
        if (setup.handedOver)
            setup.handedOver();
    });
    startProgram(&program, std::move(options));
    if (smoke)
        smokeExit(&program);
    const int rc = app.exec();
    // The core objects live for the whole process. The window (hidden by the end, or gone
    // with its close) goes before the tray and the status it shows.
    delete program.window.data();
    program.companion.reset();
    program.core.release();
    program.status.release();
    return rc;
}

} // namespace vorela
