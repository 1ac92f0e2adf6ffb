#pragma once
// What a finished run must look like, checked from outside once the program has stopped:
// the state file whole and compact with every recording done once, the library identical
// to an undisturbed run's, no temporary file left, no secret in any file, and the cloud
// with no job the program knew of and forgot.

#include "crash_sandbox.h"
#include "crash_world.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vorela::test {

// Kinds of failure, as the summary groups them.
namespace fault {
inline const QString kStuck = QStringLiteral("stuck");     // not finished in time
inline const QString kExited = QStringLiteral("exited");   // the program ended on its own
inline const QString kState = QStringLiteral("state");     // state file not whole / compact
inline const QString kRecords = QStringLiteral("records"); // not every recording done once
inline const QString kLost = QStringLiteral("lost");       // a library file missing
inline const QString kDiffers = QStringLiteral("differs"); // a library file with other bytes
inline const QString kExtra = QStringLiteral("extra");     // a file an undisturbed run lacks
inline const QString kTemp = QStringLiteral("temp");       // a temporary file left behind
inline const QString kSecret = QStringLiteral("secret");   // a secret in a file
inline const QString kCloud = QStringLiteral("cloud");     // a job known and never deleted
inline const QString kTwice = QStringLiteral("two-apps");  // a second start ran on
} // namespace fault

struct Finding {
    QString kind;
    QString detail;
};

// What an undisturbed run leaves (the world's addresses replaced by placeholders).
struct Reference {
    Tree library;
    Json settings;
    QHash<QString, Json> recs; // by stem
};
Reference referenceOf(const Sandbox &sandbox, const CrashWorld &world);

// Everything wrong with a run that reached its end. Notes that are no failure (a recording
// uploaded twice because the program was killed while its upload was on the way) go to
// notes.
QList<Finding> checkRun(const Sandbox &sandbox, const Reference &reference, CrashWorld &world,
                        QStringList *notes);

// The library of a run, the own transcription service's address (which differs from run to
// run and is named in every result) replaced by a placeholder.
Tree libraryOf(const Sandbox &sandbox, const CrashWorld &world);

// The differences between two library trees (for the harness's own determinism check).
QStringList treeDifferences(const Tree &expected, const Tree &actual);

} // namespace vorela::test
