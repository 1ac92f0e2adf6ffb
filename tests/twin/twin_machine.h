#pragma once
// One of the two computers: a sandbox HOME with the app's private data folder and its
// library (the synced copy), the card's folder and the secrets beside HOME, and the real
// program (vorela-crash-app) run on it. Also what the machine shows: the window's scenes
// (the program writes them with --scenes-out) and vorela-mcp's answer.

#include "crash_sandbox.h"
#include "twin_world.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

namespace vorela::test {

// A scene as a screen lists it.
struct ListedScene {
    QString day, start, title;
};

struct Programs {
    QString app; // vorela-crash-app
    QString mcp; // vorela-mcp
    QString cacheDir;
    int passIntervalMs = 600;
};

class Machine {
public:
    Machine(QString name, int index, QString root, Programs programs);
    ~Machine();

    QString name() const { return m_name; }
    const Sandbox &box() const { return m_box; }
    QString library() const { return m_library; }

    // The HOME, the card's folder and the state file with the settings (the cloud, the own
    // model with its key in the secrets file).
    void make(const TwinWorld &world);
    // Puts this machine's recordings of `round` on its card.
    void putOnCard(int round);
    // Recordings handed to this machine's card so far, and the rounds they came in.
    int handedIn() const { return m_handedIn; }
    int roundsHandedIn() const { return m_rounds; }

    void start();
    void stop();
    bool running() const;
    // Runs the event loop until every recording handed in is done, the card is empty and the
    // state file was saved since the start, at most limitMs; `tick` runs every round.
    // Returns why not, or empty.
    QString waitDone(int limitMs, const std::function<void()> &tick);
    // Lets a program with nothing new to do have a few passes.
    void idlePasses(int passes, const std::function<void()> &tick);

    // Marks a recording for a new analysis, as the detail view's "重新分析" does (the
    // program must be stopped): its record goes back to "transcribed".
    void markForAnalysis(const QString &stem);
    // Moves the library folder to `to` and points the settings there (program stopped).
    void moveLibrary(const QString &to);

    // The window's scenes as last written by the program.
    QList<ListedScene> windowScenes() const;
    // vorela-mcp's list_days over the two days. Throws when it did not answer.
    QList<ListedScene> mcpScenes(const QString &from, const QString &to) const;
    QString logTail() const;

private:
    QString scenesFile() const { return m_box.root + QStringLiteral("/window-scenes.json"); }
    Json readState() const;
    void writeState(const Json &state) const;

    QString m_name;
    int m_index;
    Sandbox m_box;
    Programs m_programs;
    QString m_library;
    int m_handedIn = 0;
    int m_rounds = 0;
    int m_launches = 0;
    std::unique_ptr<QProcess> m_process;
    qint64 m_startedMs = 0;
};

} // namespace vorela::test
