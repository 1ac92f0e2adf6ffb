#include "support/demo/demo_own.h"

namespace vorela::test {

DemoOwnServices::DemoOwnServices(const DemoTakes *takes, QObject *parent)
    : QObject(parent), m_takes(takes), m_asr(new FakeAsrServer(this)),
      m_model(new FakeLlmServer(this)) {
    m_asr->setKey(kAsrKey);
    m_asr->setShape(FakeAsrServer::Shape::WhisperCpp);
    m_asr->setAnswerer([this](const AsrUpload &upload, int) {
        QList<FakeSegment> segments;
        const FormField *file = upload.field("file");
        QString stem = file && file->fileName ? QString::fromUtf8(*file->fileName) : QString();
        if (stem.endsWith(u".ogg"_qs))
            stem.chop(4);
        const DemoTake *take = m_takes ? m_takes->find(stem) : nullptr;
        if (!take)
            return segments;
        const QStringList &lines = take->script->lines;
        for (int i = 0; i < lines.size(); ++i) {
            const double start = take->offsets.value(i);
            const double end = i + 1 < lines.size() ? take->offsets.value(i + 1) : start + 2;
            segments.append({start, end, lines[i], {}});
        }
        return segments;
    });
    m_model->setKey(kModelKey);
    m_model->chat().setAnswerer([this](const Json &request) { return m_script.answer(request); });
}

Json DemoOwnServices::asrSettings() const {
    return Json{{"own", true},
                {"base", toStd(m_asr->base())},
                {"model", "ggml-large-v3-turbo"},
                {"language", "zh"}};
}

Json DemoOwnServices::llmSettings() const {
    return Json{{"own", true},
                {"provider", "自定义"},
                {"base", toStd(m_model->base())},
                {"model", "qwen2.5-7b-instruct"}};
}

} // namespace vorela::test
