#include "app/program_end.h"

#include "app/main_window.h"
#include "core/storage/store.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace vorela {

namespace {

// The self-pipe of the signal handler: a handler may only write(2), so it writes the signal's
// number here and the event loop reads it. Process-wide by nature; made once.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const char c = char(signal);
    // A full pipe already holds a request; nothing else is safe to do here.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

ProgramEnd::ProgramEnd(QObject *parent) : QObject(parent) {
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
        // The session asks for the data to be kept before it ends the program (which then
        // arrives as a quit request or a SIGTERM).
        if (auto *gui = qobject_cast<QGuiApplication *>(app))
            connect(gui, &QGuiApplication::commitDataRequest, this,
                    [this](QSessionManager &) { _saveForSession(); });
#endif
    }
}

ProgramEnd::~ProgramEnd() {
    if (m_signals) {
        // Back to the default: nothing reads the pipe any more.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

void ProgramEnd::setStore(Store *store) {
    m_store = store;
}

void ProgramEnd::setWindow(MainWindow *window) {
    m_window = window;
}

bool ProgramEnd::catchSignals() {
    if (m_signals)
        return true;
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, &ProgramEnd::_onSignal);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &sa, nullptr);
    return true;
}

void ProgramEnd::_onSignal() {
    char buffer[16];
    bool any = false;
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (!any)
        return;
    if (m_ending) {
        // Asked again while a write is awaited (a keyring that does not answer): go now. The
        // files on disk are whole; only the last save is skipped.
        std::fprintf(stderr, "阿禾录音卡：又收到结束信号，不等最后一次保存了\n");
        QCoreApplication::exit(0);
        return;
    }
    request();
}

bool ProgramEnd::eventFilter(QObject *obj, QEvent *e) {
    if (e->type() == QEvent::Quit && obj == QCoreApplication::instance()) {
        // Declined to the platform (it must not end the process itself); the end follows.
        e->ignore();
        request();
        return true;
    }
    return QObject::eventFilter(obj, e);
}

void ProgramEnd::request() {
    if (m_ending)
        return;
    m_ending = true;
    if (m_window && m_window->isVisible()) {
        m_window->saveFrame();
        m_window->hide();
    }
    _end();
}

QCoro::Task<> ProgramEnd::_end() {
    // Saves are queued in call order, so this one comes after every write already waiting
    // and writes what the state is now.
    if (QPointer<Store> store = m_store) {
        try {
            co_await store->save();
        } catch (const std::exception &e) {
            // What is on disk is whole (every write goes through a rename): the run ends with
            // the last save that got through.
            std::fprintf(stderr, "阿禾录音卡：最后一次保存没成功：%s\n", e.what());
        }
    }
    QCoreApplication::exit(0);
}

QCoro::Task<> ProgramEnd::_saveForSession() {
    if (QPointer<Store> store = m_store) {
        try {
            co_await store->save();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "阿禾录音卡：保存没成功：%s\n", e.what());
        }
    }
}

} // namespace vorela
