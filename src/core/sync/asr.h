#pragma once
// The client of the user's own transcription service: any server that speaks OpenAI's audio
// transcription API (whisper.cpp's server, speaches, LocalAI, Groq, OpenAI itself). A
// recording goes as it lies on the card, an Ogg Opus stream, to base + "/audio/transcriptions"
// and comes back as timed segments, which become the transcript's lines.
//
// The request is multipart/form-data with, in this order: "file" (named <stem>.ogg, typed
// audio/ogg), "model", "language" (only when the setting is not empty), "response_format" =
// "verbose_json" and "timestamp_granularities[]" = "segment"; "Authorization: Bearer <key>"
// only when a key is set. Of the reply only segments[].start, .end, .text and .speaker are
// read, so the servers' other keys (whisper.cpp's words and language names, LocalAI's
// speakers, OpenAI's tokens and log-probabilities) are carried past untouched.
//
// A recording larger than the piece limit is cut at Ogg page boundaries into whole streams
// (core/audio/ogg_opus.h), sent one after another; each piece's segment times are moved by
// where the piece starts in the recording.
//
// Failures (texts for the user; the key never appears in one):
//  - CloudError(keyRefusedText(), 401 or 403): the service refused the key. Not worth trying
//    again until the key or the address changes (refusedKey()).
//  - CloudError("转写没成功，稍后自动再试：…", status): a 5xx, 408 or 429 reply (retryable()).
//  - CloudError("转写服务没收下这段录音（status）…", status): any other error status (a wrong
//    address or model name, a format the server does not take); like a refused key, it waits
//    for the settings to change (waitsForSettings()).
//  - CloudError(missingBaseText(), 0), CloudError(invalid address, 0): nothing was sent.
//  - NetError("转写没成功，稍后自动再试：…"): no reply, refused, reset, or the time limit ran
//    out (timedOut()); retryable.
//  - FormatError: a 200 reply that is not a verbose_json object with segments, one too large
//    or nested too deep, or a recording that is not a readable Ogg Opus stream. A bad reply is
//    retryable; a bad recording stays bad (the message says which it is).

#include "core/audio/ogg_opus.h"
#include "core/base/http.h"
#include "core/storage/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vorela {

// The time limits and sizes of the client, with their defaults; tests shorten them.
struct AsrLimits {
    // A piece's request gets this much, plus `perMinute` for each minute of audio it holds
    // (a server on the user's own machine may transcribe no faster than the audio plays),
    // plus its size at `bytesPerSecond` (the upload on a slow line).
    std::chrono::milliseconds base{std::chrono::seconds(120)};
    std::chrono::milliseconds perMinute{std::chrono::seconds(60)};
    qint64 bytesPerSecond = 64 * 1024;
    // The largest piece of a recording sent at once, header pages included.
    qint64 pieceBytes = kOpusPieceLimit;
    // The largest reply taken (a verbose_json of hours of speech with every word is a few MB).
    qint64 replyBytes = kJsonReplyLimit;

    // The whole limit of the request for a piece of that length and size.
    std::chrono::milliseconds total(double seconds, qint64 bytes) const;
};

// One segment of a reply, its times in seconds from the start of the recording.
struct AsrSegment {
    double start = 0;
    double end = 0;
    QString text;    // trimmed, never empty
    QString speaker; // empty when the service named none

    bool operator==(const AsrSegment &) const = default;
};

struct AsrTranscript {
    QList<AsrSegment> segments;
    // The transcript's lines, as the cloud's result has them: [clock "HH:mm:ss", text] or,
    // when the segment names a speaker, [clock, text, speaker].
    Json lines = Json::array();
    int pieces = 1;     // how many requests it took
    double seconds = 0; // the recording's length
    QString base;       // the service's address and model it came from
    QString model;
};

// A recording read and cut for sending (readOpus, then planOpusPieces): pure work on the
// bytes, which a caller may do on a worker thread for a long recording.
struct AsrPlan {
    QByteArray opus;
    OpusInfo info;
    QList<OpusCut> cuts;

    // Throws OpusFormatError for a stream that is not a readable Ogg Opus recording.
    static AsrPlan of(QByteArray opus, qint64 pieceBytes = kOpusPieceLimit);
};

class Asr : public QObject {
    Q_OBJECT
public:
    // The current "asr" settings with the key: "base", "model", "language" (texts) and "key"
    // (the secret "asr.key"). Absent texts count as empty; "own" is not read here.
    using Settings = std::function<Json()>;

    // This Asr must outlive every call made through it (start-up owns it for the process).
    explicit Asr(Settings settings, AsrLimits limits = {}, QObject *parent = nullptr);
    ~Asr() override;

    const AsrLimits &limits() const { return m_limits; }
    void setLimits(AsrLimits limits) { m_limits = std::move(limits); }

    // Transcribes a whole recording (an Ogg Opus stream) that began at `start` (local time):
    // cut into pieces when it is larger than the piece limit, each piece sent in turn.
    QCoro::Task<AsrTranscript> transcribe(QString stem, QByteArray opus, QDateTime start);
    // The same for a recording already read and cut (with this client's piece limit).
    QCoro::Task<AsrTranscript> transcribePlanned(QString stem, AsrPlan plan, QDateTime start);
    // Whether a service is set: the settings give an address.
    bool configured() const;

    // One request: the stream as it is, `seconds` long (which sizes the time limit). The
    // segments' times count from the stream's own start.
    QCoro::Task<QList<AsrSegment>> transcribePiece(QString stem, QByteArray stream, double seconds);

    // The segments of a 200 reply's body; FormatError when it is not a verbose_json object.
    static QList<AsrSegment> segmentsOf(const QByteArray &body);
    // The lines of segments of a recording that began at `start`.
    static Json linesOf(const QList<AsrSegment> &segments, const QDateTime &start);

    static QString keyRefusedText();
    static QString missingBaseText();
    // The start of every failure that is tried again at a later pass.
    static QString retryPrefix();
    static bool refusedKey(const std::exception &e);
    // Whether a failure may pass if the same recording is sent again later.
    static bool retryable(const std::exception &e);
    // Whether a failure stays until the key, the address or the model changes.
    static bool waitsForSettings(const std::exception &e);

private:
    // One request with the settings read at the start of the call (every piece of a recording
    // goes to the same service).
    // What one request carries: a stream as it is, or (info set) a cut of a recording.
    struct PieceSource {
        QByteArray bytes;
        std::optional<OpusInfo> info;
        OpusCut cut;
    };
    QCoro::Task<QList<AsrSegment>> _piece(Json settings, QString stem, PieceSource source,
                                          double seconds);
    QCoro::Task<HttpReply> _post(QString base, QString key, QByteArray boundary, QByteArray body,
                                 std::chrono::milliseconds total);

    Settings m_settings;
    AsrLimits m_limits;
    QNetworkAccessManager *m_net;
};

// When a recording began, and by which rule that was found (the result file names it).
struct RecordingStart {
    enum class Rule { File, CardTag, Download };
    QDateTime at; // local time
    Rule rule = Rule::Download;

    // "file", "card" or "download".
    QString ruleName() const;
};

// The first rule that gives a time: the file's own date (an OpusTags comment, see
// OpusInfo::taggedStart); the card listing's tag read as Unix seconds when that is a
// plausible start (from 2020 on, and no later than the download ended less the recording's
// length, with a minute's slack); else the moment the download ended less the recording's
// length.
RecordingStart recordingStart(const OpusInfo &info, quint32 cardTag,
                              const QDateTime &downloadEnded);

// The form of one request: the fields in the order the wire takes them, between `boundary`
// lines (which the caller picked so that the file does not hold it).
QByteArray asrForm(const QByteArray &boundary, const QString &stem, const QByteArray &stream,
                   const QString &model, const QString &language);

} // namespace vorela
