#pragma once
// An OpenAI-compatible transcription endpoint on 127.0.0.1 ("POST /v1/audio/transcriptions"),
// answering in the reply shapes of the servers users run: OpenAI's own, whisper.cpp's server
// (language as a name, words inside segments, no "seek"), speaches (errors as {"detail"}) and
// LocalAI with speakers. Every request's multipart form is parsed and kept.
//
//   FakeAsrServer asr;
//   settings = {"base": asr.base(), "model": "whisper-1", "language": "zh", "key": "sk-test"};
//   asr.setSegments({{0.0, 2.5, u"你好"_qs}, {2.5, 4.0, u"开会了"_qs, u"SPEAKER_01"_qs}});
//   asr.http().script("POST", FakeAsrServer::kPath, FakeAsrServer::error(Shape::Speaches, 500));
//   ... asr.uploads() holds the forms that were sent.

#include "support/servers/fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vorela::test {

// One part of a multipart/form-data body.
struct FormField {
    QByteArray name;
    std::optional<QByteArray> fileName;    // from Content-Disposition, as sent
    std::optional<QByteArray> contentType; // the part's own Content-Type
    QList<QByteArray> headerLines;         // the part's header lines, as sent
    QByteArray value;
};

// A request to the endpoint, its form parsed.
struct AsrUpload {
    HttpRequest request;
    QList<FormField> fields; // in the order sent
    bool wellFormed = false; // the body parsed as the Content-Type's multipart form

    // The first field of that name, or none.
    const FormField *field(const QByteArray &name) const;
    // The names of the fields, in order.
    QList<QByteArray> names() const;
};

// The parts of a multipart/form-data body for a Content-Type header value; none when the
// header names no boundary or the body is not a well-formed form.
std::optional<QList<FormField>> parseForm(const QByteArray &contentType, const QByteArray &body);

struct FakeSegment {
    double start = 0;
    double end = 0;
    QString text;
    QString speaker; // written only when not empty
};

class FakeAsrServer : public QObject {
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/v1/audio/transcriptions");

    enum class Shape { OpenAi, WhisperCpp, Speaches, LocalAi };

    explicit FakeAsrServer(QObject *parent = nullptr);

    FakeHttpServer &http() { return *m_http; }
    QString url() const { return m_http->url(); }
    // What the "base" setting holds for this service: url() + "/v1".
    QString base() const { return url() + QStringLiteral("/v1"); }

    // When set, a request whose Authorization is not "Bearer " + key gets the shape's 401.
    void setKey(QString key) { m_key = std::move(key); }
    void setShape(Shape shape) { m_shape = shape; }
    // The segments of every reply (the default: one segment "你好" from 0 to 1 s).
    void setSegments(QList<FakeSegment> segments);
    // Or segments made for each upload (for example from the piece's number).
    using Answerer = std::function<QList<FakeSegment>(const AsrUpload &upload, int index)>;
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }

    // Every request to the endpoint so far, parsed.
    QList<AsrUpload> uploads() const;

    // A verbose_json reply in a server's shape.
    static Json verboseJson(Shape shape, const QList<FakeSegment> &segments, double duration);
    // An error reply in a server's shape: OpenAI's and LocalAI's {"error": {"message", …}},
    // whisper.cpp's {"error": message}, speaches' {"detail": message}.
    static FakeReply error(Shape shape, int status, const QString &message = {});

private:
    FakeHttpServer *m_http;
    QString m_key;
    Shape m_shape = Shape::OpenAi;
    Answerer m_answerer;
    int m_count = 0;
};

} // namespace vorela::test
