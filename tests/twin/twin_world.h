#pragma once
// The world of the two-machine test: what was recorded on each machine's card, and the cloud
// service and the user's own model on 127.0.0.1, shared by both machines (one user, one
// account). It lives in the test's own process, so it outlives every restart of the programs.
//
// Ten recordings on two days, five on each machine's card, the second machine's cards handed
// in after the first's: a shared subject of research (甲公司) visited from both machines,
// ideas on both, and a REC0007 on both cards. Everything is derived from what is sent, never
// from the clock: a transcript and its audio from the uploaded bytes, a model answer from its
// prompt (the demo's scripted model over this script).

#include "core/storage/json.h"
#include "support/demo/demo_model.h"
#include "support/demo/demo_script.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vorela::test {

inline const QString kSubject = QStringLiteral("甲公司");

struct TwinRecording {
    DemoRecording script;
    int machine = 0; // 0: A, 1: B
    int round = 0;   // handed to its card in round 0 (the first day) or 1 (the second)
    QDate day;
    QByteArray bytes; // the file on the card
    QByteArray audio; // the converted audio the cloud hands back for it
    QString stem() const { return script.stem(); }
};

// Every recording of the test, in the script's order.
const QList<TwinRecording> &twinRecordings();
// The transcript the cloud returns for a recording: "start", "lines", "lang".
Json twinTranscript(const TwinRecording &r);

class TwinWorld : public QObject {
    Q_OBJECT
public:
    explicit TwinWorld(QString modelKey, QObject *parent = nullptr);

    QString cloudUrl() const { return m_cloud.url(); }
    QString modelBase() const { return m_model.base(); }
    QString modelKey() const { return m_key; }
    // Cutting requests whose list of earlier subjects named a sync engine's file.
    int conflictSubjectPrompts() const { return m_conflictPrompts; }
    QStringList conflictSubjectSamples() const { return m_conflictSamples; }
    // Every request to cut a transcript into scenes so far.
    int cutRequests() const { return m_cutRequests; }
    // Uploads per recording ("A REC0007": the card's bytes tell which; "?": unknown bytes).
    QHash<QString, int> uploads();

private:
    QString answer(const Json &request);

    QString m_key;
    FakeCloudServer m_cloud;
    FakeLlmServer m_model;
    DemoModel m_answers;
    int m_cutRequests = 0;
    int m_conflictPrompts = 0;
    QStringList m_conflictSamples;
};

} // namespace vorela::test
