#pragma once
// Runs the program on a sandbox and watches it from outside until it is done (then closes
// it as a user would), was killed as planned, ended on its own, or stopped moving.

#include "crash_sandbox.h"

#include <QString>

namespace vorela::test {

// When to kill the program (SIGKILL).
struct KillAt {
    enum class Kind { Never, Time, Call };
    Kind kind = Kind::Never;
    int ms = 0;      // Time: this long after the start
    QString syscall; // Call: on entering the nth call of syscall (under strace)
    int nth = 0;
    QString label; // Call: what that call did in the traced undisturbed run

    static KillAt never() { return {}; }
    static KillAt after(int ms) { return {Kind::Time, ms, {}, 0, {}}; }
    static KillAt before(QString syscall, int nth, QString label) {
        return {Kind::Call, 0, std::move(syscall), nth, std::move(label)};
    }
    QString describe() const;
};

struct RunConfig {
    QString app;      // vorela-crash-app
    QString strace;   // empty: no kills at calls
    QString cacheDir; // XDG_CACHE_HOME shared by every run
    int passIntervalMs = 700;
    int timeLimitMs = 90000; // a run that takes longer is stuck
    int stallMs = 15000;     // so is one whose progress does not move for this long
};

struct Launch {
    enum class End { Done, Killed, Exited, Stuck };
    End end = End::Exited;
    qint64 ms = 0;
    Progress progress; // where it stood at the end
    QString log;       // the end of the program's error output
    QString hit;       // Call kills: the call the program was killed on entering
    // A second start on the same sandbox while this one ran (when asked for): how it went,
    // empty when it handed over and ended as it should.
    QString secondStart;
    bool checkedSecondStart = false;
};

class Runner {
public:
    explicit Runner(RunConfig config) : m_config(std::move(config)) {}
    const RunConfig &config() const { return m_config; }
    void setStallMs(int ms) { m_config.stallMs = ms; }

    // Runs the program once. traceFile: run under strace, listing the file operations there
    // (required for Call kills). secondStart: once the first recording shows in the state
    // file, start the program a second time on the same sandbox and check that it hands
    // over and ends.
    Launch launch(const Sandbox &sandbox, const KillAt &kill, const QString &traceFile = {},
                  bool secondStart = false);

private:
    QStringList appArgs(const Sandbox &sandbox) const;
    QString checkSecondStart(const Sandbox &sandbox);

    RunConfig m_config;
    int m_launches = 0;
};

// Spins the event loop (the world's servers answer meanwhile) for ms milliseconds.
void pump(int ms);

} // namespace vorela::test
