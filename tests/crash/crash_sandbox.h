#pragma once
// One run's sandbox, made afresh for every run: a HOME for the program (its data folder, the
// library with a recording dropped into the inbox, a state file with the cloud and model
// settings as the settings dialog leaves them), and beside HOME the card's folder, the
// secrets file (the keyring's stand-in) and a TMPDIR. Also what a run looks like from
// outside: its progress, read from the state file and the card's folder.

#include "core/storage/json.h"
#include "core/storage/store.h"
#include "crash_world.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorela::test {

// A folder tree: path relative to the folder -> bytes.
using Tree = QMap<QString, QByteArray>;
Tree readTree(const QString &dir);

struct Sandbox {
    QString root;

    QString home() const { return root + QStringLiteral("/home"); }
    QString card() const { return root + QStringLiteral("/card"); }
    QString secrets() const { return root + QStringLiteral("/secrets.json"); }
    QString tmp() const { return root + QStringLiteral("/tmp"); }
    QString runtime() const { return root + QStringLiteral("/tmp/runtime"); }
    QString dataDir() const { return home() + QStringLiteral("/.local/share/vorela"); }
    QString stateFile() const { return dataDir() + QStringLiteral("/state.json"); }
    QString library() const { return home() + QStringLiteral("/Documents/阿禾录音卡"); }
    QString inbox() const { return library() + QStringLiteral("/.pemmo/inbox"); }

    // Makes the sandbox under root (which must not exist yet) for a run against world.
    // Throws FileError when a file cannot be written.
    static Sandbox make(const QString &root, const CrashWorld &world);
    // The program's environment: HOME and the XDG folders inside the sandbox, a fixed time
    // zone and UTF-8 locale, the offscreen platform. cacheDir is shared by every run (font
    // caches), so it is not part of what a run leaves.
    QProcessEnvironment environment(const QString &cacheDir) const;
};

// Every stem a run must finish: the card's recordings and the inbox one.
QStringList expectedStems();

// Where a run stands, from outside.
struct Progress {
    bool stateReadable = false;
    QMap<QString, Rec> recs; // stem -> record, from the state file
    int cardFiles = 0;       // still on the card
    int inboxFiles = 0;      // still in the inbox
    // Every expected recording is "done", the card is empty (the program deletes finished
    // recordings from it) and the inbox is empty.
    bool done() const;
    // "REC0001 done, REC0002 processing, …; card 2, inbox 0"
    QString summary() const;
};
Progress progressOf(const Sandbox &sandbox);

} // namespace vorela::test
