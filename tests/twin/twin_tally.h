#pragma once
// What the two libraries look like after the scenario, counted the way a user would find
// it: one row per way a synced library goes wrong, zero when it did not.

#include "twin_machine.h"
#include "twin_syncthing.h"
#include "twin_world.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace vorela::test {

// The paragraph the user types into the subject file by hand, outside the app's sections.
inline const QString kUserParagraph =
    QStringLiteral("我自己记一笔：甲公司的王总下个月退休，续约要找新的负责人。");

struct TallyRow {
    QString what;
    int bad = 0; // 0 when the library is as it should be
    QString result;
};

// What a screen listed at one moment, and the scenes (titles) it should have shown then.
struct Shown {
    QString where;
    QList<ListedScene> scenes;
    QSet<QString> expected; // empty: phantoms only, nothing counted as missing
};

struct TallyInput {
    QList<const Machine *> machines;
    QList<Shown> shown;               // windows while running, windows at the end, vorela-mcp
    QList<const Syncthing *> engines; // per machine
    QHash<QString, int> uploads;      // "A REC0007" -> uploads to the cloud
    int conflictSubjectPrompts = 0;
    QStringList conflictSubjectSamples;
};

QList<TallyRow> tally(const TallyInput &in);
// The rows as a Markdown table.
QString tableOf(const QList<TallyRow> &rows);

} // namespace vorela::test
