#pragma once
// A small, realistic set of scenes for UI tests and screenshots: three days (today, yesterday,
// four days ago), meetings with notes and minutes, a negotiation with to-dos, field visits with
// subjects, a lecture and a noise scene, each with transcript lines.

#include "core/retrieval/draft.h"
#include "core/storage/scene.h"

#include <QDate>
#include <QList>

namespace vorela::test {

// The scenes, newest day first, within a day earliest first (as Store.days lists them).
// Every scene belongs to the recording "<yyyyMMdd>-rec<n>".
QList<Scene> fixtureScenes(QDate today = QDate::currentDate());

// The scenes of one day key, earliest first.
QList<Scene> fixtureDay(const QList<Scene> &all, const QString &day);
// The scenes of one category (through catKey), newest first.
QList<Scene> fixtureCategory(const QList<Scene> &all, const QString &category);
// A scene by title.
Scene fixtureScene(const QList<Scene> &all, const QString &title);

// Two drafts as listed from a library folder at root.
QList<Draft> fixtureDrafts(const QString &root);

} // namespace vorela::test
