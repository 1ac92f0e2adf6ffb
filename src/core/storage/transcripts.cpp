#include "core/storage/transcripts.h"

#include "core/base/errors.h"
#include "core/storage/files.h"
#include "core/storage/scene_cache.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace vorela {

namespace {

// The binary subtype that marks a placeholder ('v').
constexpr std::uint64_t kSubtype = 0x76;
constexpr quint32 kVersion = 1;

} // namespace

Json transcriptPlaceholder(const TranscriptSpan &span) {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << kVersion << span.file << span.size << span.mtime << span.offset << span.length
            << qint32(span.scene);
    }
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kSubtype);
}

bool isTranscriptPlaceholder(const Json &v) {
    return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kSubtype;
}

std::optional<TranscriptSpan> placeholderSpan(const Json &v) {
    if (!isTranscriptPlaceholder(v))
        return std::nullopt;
    const auto &raw = v.get_binary();
    const QByteArray bytes(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
    QDataStream in(bytes);
    quint32 version = 0;
    TranscriptSpan span;
    qint32 scene = 0;
    in >> version >> span.file >> span.size >> span.mtime >> span.offset >> span.length >> scene;
    if (in.status() != QDataStream::Ok || version != kVersion)
        return std::nullopt;
    span.scene = scene;
    return span;
}

namespace {

// The last result file read for a range, kept for the next range: the scenes of one
// recording sit side by side in every list, so the search index, going down a list, reads
// each file once. Per thread, so a worker never shares it.
struct LastFile {
    QString path;
    qint64 size = -1;
    qint64 mtime = 0;
    QByteArray bytes;
};

// The value in the span's range, when the file is still the one the range was taken from.
std::optional<Json> fromRange(const TranscriptSpan &span) {
    thread_local LastFile last;
    const QFileInfo info(span.file);
    if (!info.exists() || info.size() != span.size || fileStamp(info) != span.mtime ||
        span.offset < 0 || span.length <= 0 || span.offset + span.length > span.size)
        return std::nullopt;
    if (last.path != span.file || last.size != span.size || last.mtime != span.mtime) {
        last = LastFile{};
        try {
            last.bytes = readFileBytes(span.file);
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (last.bytes.size() != span.size)
            return std::nullopt;
        last.path = span.file;
        last.size = span.size;
        last.mtime = span.mtime;
    }
    const char *from = last.bytes.constData() + span.offset;
    Json v = Json::parse(from, from + span.length, nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

// The "text" of the file's scene with this id (the one at the recorded position first).
Json fromWholeFile(const TranscriptSpan &span, const std::string &id) {
    Json doc;
    try {
        doc = parseJson(readFileBytes(span.file));
    } catch (const std::exception &) {
        return Json();
    }
    if (!doc.is_object())
        return Json();
    const auto scenes = doc.find("scenes");
    if (scenes == doc.end() || !scenes->is_array())
        return Json();
    const auto idOf = [](const Json &s) {
        const auto it = s.find("id");
        return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto textOfScene = [](Json &s) {
        const auto it = s.find("text");
        return it == s.end() ? Json() : std::move(*it);
    };
    if (span.scene >= 0 && size_t(span.scene) < scenes->size()) {
        Json &s = (*scenes)[size_t(span.scene)];
        if (s.is_object() && idOf(s) == id)
            return textOfScene(s);
    }
    for (Json &s : *scenes)
        if (s.is_object() && idOf(s) == id)
            return textOfScene(s);
    return Json();
}

} // namespace

Json loadTranscript(const Json &placeholder, const std::string &sceneId) {
    const std::optional<TranscriptSpan> span = placeholderSpan(placeholder);
    if (!span)
        return Json();
    if (std::optional<Json> v = fromRange(*span))
        return std::move(*v);
    return fromWholeFile(*span, sceneId);
}

Json wholeScene(const Json &map) {
    Json out = map;
    if (!out.is_object())
        return out;
    const auto text = out.find("text");
    if (text != out.end() && isTranscriptPlaceholder(*text)) {
        const auto id = out.find("id");
        *text = loadTranscript(*text, id != out.end() && id->is_string() ? id->get<std::string>()
                                                                         : std::string());
    }
    return out;
}

void makeScenesWhole(Json &result) {
    if (!result.is_object())
        return;
    const auto scenes = result.find("scenes");
    if (scenes == result.end() || !scenes->is_array())
        return;
    for (Json &s : *scenes)
        if (s.is_object())
            if (const auto text = s.find("text"); text != s.end() && isTranscriptPlaceholder(*text))
                s = wholeScene(s);
}

} // namespace vorela
