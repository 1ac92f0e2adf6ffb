#include "core/sync/asr.h"

#include "core/base/text.h"

#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>
#include <cmath>

namespace vorela {

namespace {

// Segment times beyond this many seconds (ten days) are a service gone wrong; they are held
// here so that a clock time can always be computed from them.
constexpr double kLongestSeconds = 10.0 * 24 * 3600;

QString textIn(const Json &object, const char *key) {
    const Json *v = findMember(object, key);
    return v ? textOrEmpty(*v) : QString();
}

QString baseOf(const Json &settings) {
    QString base = textIn(settings, "base");
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// A reply body parsed as a JSON object, or none when it is anything else.
std::optional<Json> objectOf(const QByteArray &body) {
    if (body.isEmpty() || jsonShape(body) != JsonShape::Fine)
        return std::nullopt;
    try {
        strictUtf8(body, QString());
        Json j = Json::parse(body.constBegin(), body.constEnd());
        if (j.is_object())
            return j;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The service's words in an error reply: OpenAI's {"error": {"message"}}, speaches' and
// FastAPI's {"detail": …} (a text, or a list of {"msg"}), LocalAI's {"error": {"message"}};
// redacted and cut.
QString reasonOf(const QByteArray &body, const QString &key) {
    const std::optional<Json> object = objectOf(body);
    return object ? serviceReason(errorWords(*object), {key}) : QString();
}

double secondsIn(const Json &segment, const char *key, bool required) {
    const Json *v = findMember(segment, key);
    if (!v || v->is_null()) {
        if (required)
            throw FormatError(QStringLiteral("转写服务的回复里有一段没有时间，稍后自动再试"));
        return 0;
    }
    if (!v->is_number())
        throw FormatError(QStringLiteral("转写服务的回复里有一段的时间不是数字，稍后自动再试"));
    const double s = v->get<double>();
    if (!(s > 0))
        return 0;
    return std::min(s, kLongestSeconds);
}

QString speakerOf(const Json &segment) {
    const Json *v = findMember(segment, "speaker");
    if (!v)
        return {};
    if (v->is_string())
        return trim(fromStd(v->get_ref<const std::string &>()));
    if (v->is_number_integer())
        return QString::number(v->get<qint64>());
    return {};
}

// A form field's name or file name inside its quotes: quotes and line breaks percent-encoded,
// as browsers send them.
QByteArray quoted(const QString &text) {
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

QByteArray newBoundary() {
    QByteArray boundary = "----VorelaForm";
    for (int i = 0; i < 4; ++i)
        boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return boundary;
}

// The form's fields before and after the file's bytes.
QByteArray formHead(const QByteArray &boundary, const QString &stem) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           quoted(stem + QStringLiteral(".ogg")) + "\"\r\nContent-Type: audio/ogg\r\n\r\n";
}

QByteArray formTail(const QByteArray &boundary, const QString &model, const QString &language) {
    QByteArray tail = "\r\n";
    const auto field = [&](const char *name, const QString &value) {
        tail += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    };
    field("model", model);
    if (!language.isEmpty())
        field("language", language);
    field("response_format", QStringLiteral("verbose_json"));
    field("timestamp_granularities[]", QStringLiteral("segment"));
    tail += "--" + boundary + "--\r\n";
    return tail;
}

bool retryStatus(int status) {
    return status >= 500 || status == 408 || status == 429;
}

} // namespace

std::chrono::milliseconds AsrLimits::total(double seconds, qint64 bytes) const {
    auto limit = base;
    if (seconds > 0)
        limit += std::chrono::milliseconds(qint64(
            std::ceil(std::min(seconds, kLongestSeconds) / 60.0 * double(perMinute.count()))));
    if (bytes > 0 && bytesPerSecond > 0)
        limit += std::chrono::milliseconds(bytes * 1000 / bytesPerSecond);
    return limit;
}

QString RecordingStart::ruleName() const {
    switch (rule) {
    case Rule::File:
        return QStringLiteral("file");
    case Rule::CardTag:
        return QStringLiteral("card");
    case Rule::Download:
        break;
    }
    return QStringLiteral("download");
}

RecordingStart recordingStart(const OpusInfo &info, quint32 cardTag,
                              const QDateTime &downloadEnded) {
    if (const std::optional<QDateTime> tagged = info.taggedStart())
        return {*tagged, RecordingStart::Rule::File};
    const qint64 length = qint64(std::ceil(std::min(info.seconds(), kLongestSeconds)));
    const QDateTime latest = downloadEnded.addSecs(60 - length);
    const QDateTime earliest(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime tag = QDateTime::fromSecsSinceEpoch(qint64(cardTag), Qt::UTC);
    if (cardTag != 0 && tag >= earliest && tag <= latest)
        return {tag.toLocalTime(), RecordingStart::Rule::CardTag};
    return {downloadEnded.addSecs(-length), RecordingStart::Rule::Download};
}

QByteArray asrForm(const QByteArray &boundary, const QString &stem, const QByteArray &stream,
                   const QString &model, const QString &language) {
    QByteArray body = formHead(boundary, stem);
    const QByteArray tail = formTail(boundary, model, language);
    body.reserve(body.size() + stream.size() + tail.size());
    body += stream;
    body += tail;
    return body;
}

Asr::Asr(Settings settings, AsrLimits limits, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_limits(std::move(limits)),
      m_net(new QNetworkAccessManager(this)) {}

Asr::~Asr() = default;

QString Asr::keyRefusedText() {
    return QStringLiteral("转写服务的 API key 不对，去设置里换一个");
}

QString Asr::missingBaseText() {
    return QStringLiteral("你选了用自己的转写服务，还缺地址，请在设置里填上（不会改用阿禾云端）");
}

QString Asr::retryPrefix() {
    return QStringLiteral("转写没成功，稍后自动再试：");
}

bool Asr::refusedKey(const std::exception &e) {
    const auto *cloud = dynamic_cast<const CloudError *>(&e);
    return cloud && (cloud->code() == 401 || cloud->code() == 403) &&
           cloud->message() == keyRefusedText();
}

bool Asr::retryable(const std::exception &e) {
    if (dynamic_cast<const NetError *>(&e))
        return true;
    if (dynamic_cast<const OpusFormatError *>(&e))
        return false;
    if (dynamic_cast<const FormatError *>(&e))
        return true;
    const auto *cloud = dynamic_cast<const CloudError *>(&e);
    return cloud && retryStatus(cloud->code());
}

bool Asr::waitsForSettings(const std::exception &e) {
    const auto *cloud = dynamic_cast<const CloudError *>(&e);
    return cloud && !retryStatus(cloud->code());
}

QList<AsrSegment> Asr::segmentsOf(const QByteArray &body) {
    const QString notVerbose =
        QStringLiteral("转写服务的回复不是带分段时间的 verbose_json，稍后自动再试"
                       "（看看这个服务是否支持 response_format=verbose_json）");
    strictUtf8(body, QStringLiteral("转写服务的回复不是有效的文字，稍后自动再试"));
    switch (jsonShape(body)) {
    case JsonShape::Fine:
        break;
    case JsonShape::TooDeep:
        throw FormatError(QStringLiteral("转写服务的回复嵌套太深，不是认得的格式，稍后自动再试"));
    case JsonShape::TooManyMembers:
        throw FormatError(
            QStringLiteral("转写服务的回复里条目多得不正常，不是认得的格式，稍后自动再试"));
    }
    Json reply;
    try {
        reply = Json::parse(body.constBegin(), body.constEnd());
    } catch (const Json::exception &) {
        throw FormatError(notVerbose);
    }
    const Json *segments = findMember(reply, "segments");
    if (!segments || !segments->is_array())
        throw FormatError(notVerbose);
    QList<AsrSegment> out;
    for (const Json &segment : *segments) {
        if (!segment.is_object())
            throw FormatError(notVerbose);
        AsrSegment s;
        s.start = secondsIn(segment, "start", true);
        s.end = std::max(s.start, secondsIn(segment, "end", false));
        s.text = trim(textIn(segment, "text"));
        if (s.text.isEmpty())
            continue;
        s.speaker = speakerOf(segment);
        out << std::move(s);
    }
    return out;
}

Json Asr::linesOf(const QList<AsrSegment> &segments, const QDateTime &start) {
    Json lines = Json::array();
    for (const AsrSegment &s : segments) {
        const QDateTime at = start.addMSecs(qint64(std::floor(s.start)) * 1000);
        Json line = Json::array({jstr(at.time().toString(u"HH:mm:ss"_qs)), jstr(s.text)});
        if (!s.speaker.isEmpty())
            line.push_back(jstr(s.speaker));
        lines.push_back(std::move(line));
    }
    return lines;
}

QCoro::Task<HttpReply> Asr::_post(QString base, QString key, QByteArray boundary, QByteArray body,
                                  std::chrono::milliseconds total) {
    QNetworkRequest request{QUrl(base + QStringLiteral("/audio/transcriptions"))};
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (!key.isEmpty())
        request.setRawHeader("Authorization", QByteArray("Bearer ") + key.toUtf8());
    HttpLimits limits;
    limits.total = total;
    limits.timeoutMessage = QStringLiteral("转写服务太久没有回音");
    limits.totalMessage = QStringLiteral("转写服务回得太慢，这次先不等了");
    limits.maxBytes = m_limits.replyBytes;
    limits.tooLargeMessage =
        QStringLiteral("转写服务的回复太大（超过 %1 MB），没有收下，稍后自动再试")
            .arg(m_limits.replyBytes / (1024 * 1024));
    try {
        co_return co_await httpExchange(m_net, "POST", std::move(request), std::move(body),
                                        std::move(limits));
    } catch (const NetError &e) {
        throw NetError(retryPrefix() + e.message(), e.timedOut());
    }
}

QCoro::Task<QList<AsrSegment>> Asr::transcribePiece(QString stem, QByteArray stream,
                                                    double seconds) {
    // Named first: g++ 12 mishandles a braced temporary inside a co_await expression.
    PieceSource source{std::move(stream), std::nullopt, {}};
    Json settings = m_settings ? m_settings() : Json::object();
    co_return co_await _piece(std::move(settings), std::move(stem), std::move(source), seconds);
}

QCoro::Task<QList<AsrSegment>> Asr::_piece(Json settings, QString stem, PieceSource source,
                                           double seconds) {
    const QString base = baseOf(settings);
    if (base.isEmpty())
        throw CloudError(missingBaseText(), 0);
    httpUrl(base, QStringLiteral("转写服务的地址不对，要以 http:// 或 https:// 开头"));
    const QString key = textIn(settings, "key");

    // The form is built around the piece in one buffer (a piece of a long recording is tens
    // of MB); a boundary the file happens to hold is drawn again.
    QByteArray boundary, body;
    for (;;) {
        boundary = newBoundary();
        body = formHead(boundary, stem);
        const qsizetype file = body.size();
        // Room for the tail too: growing a buffer this size would copy it.
        body.reserve(file + (source.info ? source.cut.bytes : source.bytes.size()) + 4096);
        if (source.info)
            appendOpusPiece(body, source.bytes, *source.info, source.cut);
        else
            body += source.bytes;
        if (!QByteArrayView(body).sliced(file).contains(boundary))
            break;
    }
    body += formTail(boundary, textIn(settings, "model"), textIn(settings, "language"));
    source = PieceSource{};
    const std::chrono::milliseconds total = m_limits.total(seconds, body.size());
    const HttpReply reply = co_await _post(base, key, boundary, std::move(body), total);

    if (reply.status == 401 || reply.status == 403)
        throw CloudError(keyRefusedText(), reply.status);
    if (reply.status != 200) {
        const QString reason = reasonOf(reply.body, key);
        if (retryStatus(reply.status)) {
            QString text = retryPrefix() + QStringLiteral("转写服务出错（%1）").arg(reply.status);
            if (!reason.isEmpty())
                text += u'：' + reason;
            throw CloudError(text, reply.status);
        }
        QString text = QStringLiteral("转写服务没收下这段录音（%1）").arg(reply.status);
        if (!reason.isEmpty())
            text += u'：' + reason;
        text += QStringLiteral("，看看设置里的地址和模型对不对");
        throw CloudError(text, reply.status);
    }
    co_return segmentsOf(reply.body);
}

AsrPlan AsrPlan::of(QByteArray opus, qint64 pieceBytes) {
    AsrPlan plan;
    plan.info = readOpus(opus);
    plan.cuts = planOpusPieces(opus, plan.info, pieceBytes);
    plan.opus = std::move(opus);
    return plan;
}

bool Asr::configured() const {
    return !baseOf(m_settings ? m_settings() : Json::object()).isEmpty();
}

QCoro::Task<AsrTranscript> Asr::transcribe(QString stem, QByteArray opus, QDateTime start) {
    // Named first: g++ 12 can destroy a temporary inside a co_await expression twice.
    AsrPlan plan = AsrPlan::of(std::move(opus), m_limits.pieceBytes);
    co_return co_await transcribePlanned(std::move(stem), std::move(plan), std::move(start));
}

QCoro::Task<AsrTranscript> Asr::transcribePlanned(QString stem, AsrPlan plan, QDateTime start) {
    const QByteArray opus = std::move(plan.opus);
    const OpusInfo info = std::move(plan.info);
    const QList<OpusCut> cuts = std::move(plan.cuts);
    const Json settings = m_settings ? m_settings() : Json::object();

    AsrTranscript out;
    out.pieces = int(cuts.size());
    out.seconds = info.seconds();
    out.base = baseOf(settings);
    out.model = textIn(settings, "model");
    for (const OpusCut &cut : cuts) {
        // The last request's reply (which shares its form) is deleted once the event loop
        // runs: let it, so two forms of tens of MB are never held at once.
        if (&cut != &cuts.front())
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        PieceSource source{opus, info, cut};
        QList<AsrSegment> segments =
            co_await _piece(settings, stem, std::move(source), cut.seconds);
        for (AsrSegment &s : segments) {
            s.start += cut.offset;
            s.end += cut.offset;
            out.segments << std::move(s);
        }
    }
    out.lines = linesOf(out.segments, start);
    co_return out;
}

} // namespace vorela
