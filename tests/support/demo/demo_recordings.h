#pragma once
// The demo's recordings as files: each scripted recording spoken line by line with espeak-ng
// (Mandarin voice), the lines joined with short pauses and encoded as Opus with ffmpeg, the
// way the card stores them. The transcript the demo cloud hands back follows the real
// timing of the speech, so the player lands on the line a scene starts with.
//
// Without espeak-ng or ffmpeg the recordings are stand-ins (no playable audio, timing
// estimated from the text) and `spoken` says so; everything else still works.

#include "core/storage/json.h"
#include "support/demo/demo_script.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace vorela::test {

// One recording made from the script.
struct DemoTake {
    const DemoRecording *script = nullptr;
    QDateTime start;       // local start of the recording
    QList<double> offsets; // seconds from start at which each line begins
    QByteArray opus;       // the file as it lies on the card
    bool spoken = false;   // real speech (false: a stand-in without playable audio)

    QString stem() const { return script->stem(); }
    QString fileName() const { return script->fileName; }
    // Local clock time "HH:mm:ss" of a line.
    QString clockOf(int line) const;
    // The cloud's result for this recording: "start" and "lines" ([clock, text]).
    Json transcript() const;
};

struct DemoVoiceOptions {
    QString workDir;   // where the files are made (must exist)
    bool speak = true; // false: stand-ins even when the tools are there
    int wordsPerMinute = 210;
    double pause = 0.7;   // seconds between lines
    int opusBitrate = 16; // kbit/s
    QDate today;          // the day of recordings made "today"; the current date when null
    QStringList only;     // when not empty: only these stems are spoken, the rest stand in
    // Told what is being made ("正在生成演示录音 2/5") while the work goes on.
    std::function<void(const QString &)> progress;
};

struct DemoTakes {
    QList<DemoTake> takes; // in the order of demoRecordings()
    // Empty when real speech was made; otherwise why not, for the user.
    QString notice;

    const DemoTake *find(const QString &stem) const;
};

// Whether espeak-ng and ffmpeg (with the Opus and AAC encoders) can be run.
bool demoVoiceAvailable();

// Makes every scripted recording. Never fails for want of the tools: it falls back to
// stand-ins and explains why in `notice`.
QCoro::Task<DemoTakes> makeDemoTakes(DemoVoiceOptions options);

// Converts audio with ffmpeg into AAC in an MP4 (.m4a) container; empty on failure.
QCoro::Task<QByteArray> convertToM4a(QByteArray input, QString workDir, QString name);

} // namespace vorela::test
