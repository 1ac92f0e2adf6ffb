#pragma once
// The demo's "own" services, for a tour where nothing goes to the maker's cloud: an
// OpenAI-compatible transcription server on 127.0.0.1 that answers each demo recording with
// its scripted lines, timed like the speech, and an OpenAI-compatible chat server that
// answers as the demo's scripted model. The app reaches them as the user's own transcription
// service and model.

#include "support/demo/demo_model.h"
#include "support/demo/demo_recordings.h"
#include "support/servers/fake_asr_server.h"
#include "support/servers/fake_llm_server.h"

#include <QObject>

namespace vorela::test {

class DemoOwnServices : public QObject {
    Q_OBJECT
public:
    static inline const QString kAsrKey = QStringLiteral("sk-demo-asr");
    static inline const QString kModelKey = QStringLiteral("sk-demo-model");

    // takes must outlive the services.
    explicit DemoOwnServices(const DemoTakes *takes, QObject *parent = nullptr);

    FakeAsrServer &asr() { return *m_asr; }
    FakeLlmServer &model() { return *m_model; }

    // The "asr" and "llm" settings that point the app at these services (keys not included:
    // they are secrets, kAsrKey and kModelKey).
    Json asrSettings() const;
    Json llmSettings() const;

private:
    const DemoTakes *m_takes;
    DemoModel m_script;
    FakeAsrServer *m_asr;
    FakeLlmServer *m_model;
};

} // namespace vorela::test
