#pragma once
// How the program ends. Every way out takes one path: the tray's "退出", Ctrl+Q, the last
// window closed, the platform's quit request at the session's end, and SIGTERM or SIGINT
// (logout, `systemctl --user stop`, Ctrl+C in a terminal). The window leaves the screen at
// once (its frame kept); then the state file's writes queued so far finish, one last save
// writes the state as it is now, and the event loop ends with 0. main then releases the lock
// and the socket of the data folder.
//
// Qt's own quit first asks every window to close and gives up when one refuses, and the
// window that closes into the tray always refuses: so a quit request is taken here, ahead of
// Qt (an event filter on the application), and never reaches that logic.
//
//   ProgramEnd end;
//   end.catchSignals();
//   end.setStore(store);   // once they exist
//   end.setWindow(window);
//   return app.exec();

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QSocketNotifier;

namespace vorela {

class MainWindow;
class Store;

class ProgramEnd : public QObject {
    Q_OBJECT
public:
    // Takes the application's quit requests from now on.
    explicit ProgramEnd(QObject *parent = nullptr);
    ~ProgramEnd() override;

    // What the end saves, and the window it takes off the screen; either may go away first.
    void setStore(Store *store);
    void setWindow(MainWindow *window);

    // Brings SIGTERM and SIGINT into the event loop: each asks for the end; one more while
    // the end waits for a write ends the event loop at once. Call once, in the main thread.
    // False (and the signals keep their default) when the pipe could not be made.
    bool catchSignals();

    // Starts the end; nothing more once it has started.
    void request();
    bool ending() const { return m_ending; }

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    QCoro::Task<> _end();
    QCoro::Task<> _saveForSession();
    void _onSignal();

    QPointer<Store> m_store;
    QPointer<MainWindow> m_window;
    QSocketNotifier *m_signals = nullptr;
    bool m_ending = false;
};

} // namespace vorela
