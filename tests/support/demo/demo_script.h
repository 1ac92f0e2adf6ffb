#pragma once
// The scripted day of the demo: what was said on each recording of the two demo cards, how
// it falls into scenes, and the note a model would write for each scene. The demo cloud
// turns the spoken lines into transcripts, the demo model cuts them into these scenes and
// answers with these notes; the recordings themselves are spoken from the same lines
// (demo_recordings.h). Tests of the whole road check the library against this script.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

namespace vorela::test {

// A to-do said in a scene: `line` is the index of the line where it was said.
struct DemoTodo {
    QString text;
    QString whoOrWhen; // "who" of an action, "when" of a reminder
    int line = -1;
};

struct DemoScene {
    int firstLine = 0; // the scene runs from this line up to the next scene's first line
    QString category;
    QString title;
    QString event;
    QString place;
    QStringList people;
    QString subject;
    QList<DemoTodo> actions;
    QList<DemoTodo> reminders;
    QString note; // Markdown, from its first "## " section; empty for noise
};

struct DemoRecording {
    QString fileName; // the name on the card, "<stem>.opus"
    int card = 0;     // index into demoCards()
    int daysAgo = 0;  // recorded today (0) or that many days before
    QTime start;      // local clock time of the first moment of the recording
    QStringList lines;
    QList<DemoScene> scenes;

    QString stem() const;
    // The index of the scene a line belongs to.
    int sceneOfLine(int line) const;
    // The lines of one scene.
    QStringList sceneLines(int scene) const;
};

struct DemoCard {
    QString deviceId;
    QString name; // advertised name
    int rssi = -60;
};

// The two cards near the demo machine: the user's own (nearest) and a colleague's.
const QList<DemoCard> &demoCards();
// Every recording of the demo, on both cards, in card list order.
const QList<DemoRecording> &demoRecordings();
// The recording with that stem, or null.
const DemoRecording *demoRecording(const QString &stem);

} // namespace vorela::test
