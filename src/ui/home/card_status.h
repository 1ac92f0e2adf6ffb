#pragma once
// The two-line card status of the top bar and the card panel, computed from plain data so
// that it is a pure function. The screens fill a CardStatusInput from the sync engine and
// the store (cardStatusInput in the adapter) and show what cardStatus returns.

#include "core/storage/stages.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vorela {

// What the status needs of one pending record (a record whose stage is not Stage::Done).
struct PendingRecView {
    Stage stage = Stage::Card;
    qint64 size = 0;
    qint64 got = 0;
    int progress = 0;
    QString error; // empty when none
    QString stem;  // the recording's name (the card's file name without ".opus")
};

// How far the pull under way has come (the engine's PullProgress).
struct PullView {
    int index = 0; // the file being pulled, from 1
    int count = 0; // the files this pull downloads
    qint64 done = 0;
    qint64 total = 0;
};

// The card's status as the engine keeps it, and the bound card.
struct CardStatusInput {
    std::optional<QString> boundId; // the "device" setting; none when no card is bound
    QString boundName = QStringLiteral("录音卡");
    bool connected = false;
    bool connecting = false;
    bool hasInfo = false;       // a CardInfo of the connected card is present
    std::optional<int> battery; // its battery percentage; 110 means charging
    QString message;            // last error or notice text
    QString cloud;              // why the last pass could not reach the cloud; empty when it could
    std::optional<QDateTime> lastSync;
    int nearby = 0;                // cards found while no card is bound
    QList<PendingRecView> pending; // in record order
    std::optional<PullView> pull;  // the downloads of the pull under way
    bool noBluetooth = false;      // the last look for the card found no usable Bluetooth
    QString unsaved; // why the state file could not be saved; empty once a save goes through
    // A sync engine's conflict copy of a recording's file, until the user has looked at it:
    // what to say, and where the copy lies (empty when there is none).
    QString conflict;
    QString conflictPath;
    bool ownAsr = false; // recordings go to the user's own transcription service
};

// (title line, detail line).
std::pair<QString, QString> cardStatus(const CardStatusInput &in);

// True while the card is connected or work is pending: the mascot stands and the dot is
// the live colour.
bool _live(const CardStatusInput &in);

// True when the user must choose among several nearby cards ("选卡" / "选你的卡").
bool needsCardChoice(const CardStatusInput &in);

// True while the model refuses the key: the recordings wait until it is changed in the
// settings, which the status offers to open.
bool keyRefused(const CardStatusInput &in);

// The line a recording still on its way shows in its day's list, in the status's words
// ("正在转写…"), and the line under it (its problem, or its name); none for a record that
// shows no row (one whose transcription failed for good: the status line tells of it).
struct PendingLine {
    QString title;
    QString note;
};
std::optional<PendingLine> pendingLine(const PendingRecView &rec);

} // namespace vorela
