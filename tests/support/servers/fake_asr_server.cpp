/*
 * Plays a transcription service over HTTP: it checks the key, parses the multipart upload, asks an
 * answerer for segments and renders them as JSON in the shape of the chosen server. The form
 * parser is strict, so a malformed upload gets a 400 instead of a guess. Tests steer the answer
 * through the answerer and later inspect what arrived through uploads(), which parses the recorded
 * requests afresh.
 */
#include "support/servers/fake_asr_server.h"

#include <QRegularExpression>

namespace vorela::test {

namespace {

std::optional<QByteArray> boundaryOf(const QByteArray &contentType) {
    static const QRegularExpression re(
        u"^multipart/form-data;\\s*boundary=(\"([^\"]+)\"|([^;\\s]+))"_qs,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        return std::nullopt;
    // Group 2 holds a quoted boundary without its quotes, group 3 a bare one: boundary="a b" gives
    // a b, boundary=xyz gives xyz.
    return (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toLatin1();
}

std::optional<QByteArray> parameter(const QByteArray &header, const char *name) {
    // The parameter name must directly follow the semicolon and spaces, so looking for name does
    // not match inside filename="a.wav".
    const QRegularExpression re(u";\\s*"_qs + QString::fromLatin1(name) + u"=\"([^\"]*)\""_qs);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(header));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toUtf8();
}

Json segmentJson(FakeAsrServer::Shape shape, int id, const FakeSegment &s) {
    using Shape = FakeAsrServer::Shape;
    Json j = Json::object();
    j["id"] = id;
    if (shape != Shape::WhisperCpp)
        j["seek"] = 0;
    j["start"] = s.start;
    j["end"] = s.end;
    // The padding spaces go into the segment text only; the word entry and the joined text in
    // verboseJson use the text without them.
    j["text"] = toStd(u' ' + s.text + u' ');
    j["tokens"] = Json::array({50364, 12345, 50414});
    j["temperature"] = 0.0;
    j["avg_logprob"] = -0.25;
    if (shape == Shape::WhisperCpp) {
        // The whole segment text is given as a single word that spans the segment's time.
        j["words"] = Json::array({Json{{"word", toStd(s.text)},
                                       {"start", s.start},
                                       {"end", s.end},
                                       {"t_dtw", -1},
                                       {"probability", 0.9}}});
    } else {
        j["compression_ratio"] = 1.2;
        j["no_speech_prob"] = 0.01;
    }
    if (!s.speaker.isEmpty())
        j["speaker"] = toStd(s.speaker);
    return j;
}

} // namespace

// With repeated names the first field wins, while names() lists every occurrence in body order.
// The pointer refers into fields and lasts only as long as that list is unchanged.
const FormField *AsrUpload::field(const QByteArray &name) const {
    for (const FormField &f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

QList<QByteArray> AsrUpload::names() const {
    QList<QByteArray> out;
    for (const FormField &f : fields)
        out << f.name;
    return out;
}

// Walks the body from delimiter to delimiter and returns nothing at the first departure from the
// expected form. With boundary X the delimiter is --X, so at starts at 3; after a part whose value
// is hi, next points at the line break behind hi and at moves 2 + 3 bytes on, just past the
// following --X.
std::optional<QList<FormField>> parseForm(const QByteArray &contentType, const QByteArray &body) {
    const std::optional<QByteArray> boundary = boundaryOf(contentType);
    if (!boundary)
        return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    if (!body.startsWith(delimiter))
        return std::nullopt;
    QList<FormField> fields;
    qsizetype at = delimiter.size();
    for (;;) {
        // The closing dashes and line break must be the very end of the body; anything after them
        // makes the form malformed.
        if (body.mid(at, 4) == "--\r\n" && at + 4 == body.size())
            return fields;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return std::nullopt;
        FormField field;
        field.headerLines = body.mid(at, headEnd - at).split('\n');
        for (QByteArray &line : field.headerLines) {
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // Rejects a header line with no colon or with nothing before it.
            if (colon <= 0)
                return std::nullopt;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                if (!value.startsWith("form-data"))
                    return std::nullopt;
                // A missing name becomes empty and fails the check below, whereas a missing
                // filename stays unset, so a plain field can be told from a file.
                field.name = parameter(value, "name").value_or(QByteArray());
                field.fileName = parameter(value, "filename");
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                field.contentType = value;
            }
        }
        const qsizetype valueStart = headEnd + 4;
        // The line break before the delimiter belongs to the delimiter and not to the value, so
        // binary data keeps its exact bytes and an empty value is accepted.
        const qsizetype next = body.indexOf("\r\n" + delimiter, valueStart);
        if (next < 0 || field.name.isEmpty())
            return std::nullopt;
        field.value = body.mid(valueStart, next - valueStart);
        fields << std::move(field);
        at = next + 2 + delimiter.size();
    }
}

FakeAsrServer::FakeAsrServer(QObject *parent) : QObject(parent), m_http(new FakeHttpServer(this)) {
    setSegments({{0.0, 1.0, QStringLiteral("你好"), {}}});
    m_http->route("POST", kPath, [this](const HttpRequest &request) {
        // Counted before the checks, so rejected requests use up an index too: after one 401, the
        // next good upload reaches the answerer with index 1.
        const int index = m_count++;
        // An empty key switches the check off.
        if (!m_key.isEmpty() &&
            request.header("Authorization") != QByteArray("Bearer ") + m_key.toUtf8())
            return error(m_shape, 401, QStringLiteral("Incorrect API key provided"));
        AsrUpload upload;
        upload.request = request;
        const std::optional<QList<FormField>> fields =
            parseForm(request.header("Content-Type").value_or(QByteArray()), request.body);
        upload.fields = fields.value_or(QList<FormField>());
        upload.wellFormed = fields.has_value();
        const FormField *file = upload.field("file");
        if (!upload.wellFormed || !file)
            return error(m_shape, 400, QStringLiteral("no file in the form"));
        const QList<FakeSegment> segments = m_answerer(upload, index);
        // The duration is the end of the last segment in the list, so segments are expected in
        // time order; no segments give 0.
        const double duration = segments.isEmpty() ? 0.0 : segments.back().end;
        return FakeReply::json(verboseJson(m_shape, segments, duration));
    });
}

void FakeAsrServer::setSegments(QList<FakeSegment> segments) {
    // The lambda owns the list and ignores the upload and index, so each request gets the same
    // segments until the answerer is replaced.
    m_answerer = [segments = std::move(segments)](const AsrUpload &, int) { return segments; };
}

QList<AsrUpload> FakeAsrServer::uploads() const {
    QList<AsrUpload> out;
    for (const HttpRequest &r : m_http->requests("POST", kPath)) {
        AsrUpload upload;
        upload.request = r;
        const std::optional<QList<FormField>> fields =
            parseForm(r.header("Content-Type").value_or(QByteArray()), r.body);
        // Malformed uploads stay in the list, with wellFormed false and no fields.
        upload.wellFormed = fields.has_value();
        upload.fields = fields.value_or(QList<FormField>());
        out << std::move(upload);
    }
    return out;
}

Json FakeAsrServer::verboseJson(Shape shape, const QList<FakeSegment> &segments, double duration) {
    QString text;
    Json list = Json::array();
    for (int i = 0; i < segments.size(); ++i) {
        list.push_back(segmentJson(shape, i, segments[i]));
        text += segments[i].text;
    }
    Json j = Json::object();
    j["task"] = "transcribe";
    // whisper.cpp and OpenAI name the language; speaches and LocalAI give its code.
    j["language"] = shape == Shape::WhisperCpp || shape == Shape::OpenAi ? "chinese" : "zh";
    j["duration"] = duration;
    j["text"] = toStd(text);
    if (shape == Shape::Speaches)
        j["words"] = nullptr;
    j["segments"] = std::move(list);
    if (shape == Shape::WhisperCpp) {
        j["detected_language"] = "chinese";
        j["detected_language_probability"] = 0.97;
    }
    // Adding 0.999 before the cut rounds up to whole seconds: 1.0 stays 1 and 1.2 becomes 2.
    if (shape == Shape::OpenAi)
        j["usage"] = Json{{"type", "duration"}, {"seconds", int(duration + 0.999)}};
    return j;
}

// Each shape wraps the message differently: an error object with type and code, a bare error
// string, or a detail string. An empty message becomes "server error".
FakeReply FakeAsrServer::error(Shape shape, int status, const QString &message) {
    const std::string words = message.isEmpty() ? "server error" : toStd(message);
    switch (shape) {
    case Shape::OpenAi:
    case Shape::LocalAi:
        return FakeReply::json(
            Json{{"error",
                  {{"message", words}, {"type", "invalid_request_error"}, {"code", status}}}},
            status);
    case Shape::WhisperCpp:
        return FakeReply::json(Json{{"error", words}}, status);
    case Shape::Speaches:
        return FakeReply::json(Json{{"detail", words}}, status);
    }
    // Reached only for a shape value that none of the cases handles.
    return FakeReply::empty(status);
}

} // namespace vorela::test
