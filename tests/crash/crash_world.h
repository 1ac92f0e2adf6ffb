#pragma once
// The world outside the program under test: the cloud service and the user's own model on
// 127.0.0.1, and the recordings of a run (four on the card, one dropped into the inbox).
// It lives in the crash test's own process, so it outlives every kill of the program.
//
// Everything is derived from what is sent, never from the clock or the order of calls: a
// transcript and its converted audio from the uploaded bytes, a model answer from its
// prompt (the demo's scripted model). So every run that finishes ends with the same library.

#include "core/storage/json.h"
#include "support/demo/demo_model.h"
#include "support/demo/demo_script.h"
#include "support/servers/fake_asr_server.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vorela::test {

// One recording of the run: on the card, or handed in through the inbox.
struct CrashRecording {
    const DemoRecording *script = nullptr;
    QByteArray bytes; // the file on the card (unused for the inbox one)
    QString stem() const { return script->stem(); }
    QString fileName() const { return script->fileName; }
};

// The day every recording of a run belongs to (or counts back from).
QDate crashDay();
// The recordings on the card, in list order.
QList<CrashRecording> cardRecordings();
// The recording handed in through the inbox.
CrashRecording inboxRecording();
// The cloud's result for a recording: "start", "lines" ([clock, text]) and "lang".
Json transcriptOf(const DemoRecording &recording);
// The converted audio for a recording's bytes.
QByteArray audioOf(const QByteArray &bytes);

// What the cloud saw of a run.
struct CloudTally {
    int uploads = 0;
    QHash<QString, int> uploadsByStem;
    QStringList unknown;   // uploads that are no recording of the run
    QStringList forgotten; // jobs polled (the program knew their id) and never deleted
    QStringList abandoned; // jobs never polled nor deleted: the upload's answer never arrived
    QStringList tokens;    // every token handed out
};

class CrashWorld : public QObject {
    Q_OBJECT
public:
    // modelKey: the user's API key for the own model; the model refuses any other.
    // ownAsr: the recordings go to the user's own transcription service (its key is
    // asrKey()), never to the cloud.
    explicit CrashWorld(QString modelKey, bool ownAsr = false, QObject *parent = nullptr);

    QString cloudUrl() const { return m_cloud.url(); }
    QString modelBase() const { return m_model.base(); }
    QString modelKey() const { return m_key; }
    bool ownAsr() const { return m_ownAsr; }
    QString asrBase() const { return m_asr.base(); }
    QString asrKey() const { return m_key + QStringLiteral("-asr"); }
    // The recordings the own transcription service was sent, by stem (none that is not a
    // recording of the run is counted; those are in `unknown`).
    QHash<QString, int> asrRequests(QStringList *unknown) const;
    CloudTally tally();

private:
    QString m_key;
    bool m_ownAsr = false;
    FakeCloudServer m_cloud;
    FakeAsrServer m_asr;
    FakeLlmServer m_model;
    DemoModel m_answers;
};

} // namespace vorela::test
