#include "core/storage/scene_cache.h"

#include "core/base/errors.h"
#include "core/storage/files.h"
#include "core/storage/json_scan.h"
#include "core/storage/mapped_file.h"
#include "core/storage/store.h"
#include "core/storage/transcripts.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace vorela {

namespace {

constexpr quint64 kMagic = 0x564f52454c415343ull; // "VORELASC"
// Raise whenever what an entry holds or means changes: an older cache is then rebuilt.
constexpr quint32 kFormat = 3;
constexpr quint32 kEndMark = 0x454e4421; // "END!"
// Transcripts shorter than this stay in the map: reading them back would cost more than
// they hold.
constexpr qint64 kMinElided = 64;

// The span of the "text" value of the object at the scan's place (the last one, as the
// parser keeps the last of a repeated key), or -1, -1.
bool textSpanOfObject(JsonScan &s, std::pair<qint64, qint64> &span) {
    span = {-1, -1};
    s.advance(); // '{'
    s.spaces();
    if (s.peek() == '}') {
        s.advance();
        return true;
    }
    for (;;) {
        std::string_view name;
        if (!s.key(name))
            return false;
        const qint64 from = s.offset();
        if (!s.value())
            return false;
        if (name == "text")
            span = {from, s.offset() - from};
        bool ok = false;
        if (!s.next('}', ok)) {
            if (!ok)
                return false;
            s.advance();
            return true;
        }
    }
}

bool isLines(const Json &v) {
    if (!v.is_array())
        return false;
    for (const Json &line : v) {
        if (!line.is_array())
            return false;
        for (const Json &part : line)
            if (!part.is_string())
                return false;
    }
    return true;
}

// The spans as bytes: a count read from a damaged file never decides an allocation (byte
// arrays are read a block at a time, and only as far as the file goes).
QByteArray spanBytes(const QList<std::pair<qint64, qint64>> &spans) {
    QByteArray out(spans.size() * 16, Qt::Uninitialized);
    char *d = out.data();
    for (const auto &[offset, length] : spans) {
        qToLittleEndian(offset, d);
        qToLittleEndian(length, d + 8);
        d += 16;
    }
    return out;
}

std::optional<QList<std::pair<qint64, qint64>>> spansOf(const QByteArray &bytes) {
    if (bytes.size() % 16 != 0)
        return std::nullopt;
    QList<std::pair<qint64, qint64>> out;
    out.reserve(bytes.size() / 16);
    for (const char *d = bytes.constData(); d < bytes.constEnd(); d += 16)
        out.append({qFromLittleEndian<qint64>(d), qFromLittleEndian<qint64>(d + 8)});
    return out;
}

// A check of an entry's bytes that catches a damaged file; eight bytes a step, so that it
// costs little next to the parse (qChecksum's CRC-16 goes a byte at a time).
quint64 checksumOf(const QByteArray &spans, const QByteArray &scenes) {
    quint64 h = 0x9E3779B97F4A7C15ull;
    const auto mix = [&h](QByteArrayView bytes) {
        h ^= quint64(bytes.size()) * 0xC2B2AE3D27D4EB4Full;
        const char *p = bytes.data();
        const char *end = p + bytes.size();
        for (; end - p >= 8; p += 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h = (std::rotl(h ^ (w * 0x87C37B91114253D5ull), 31)) * 0x4CF5AD432745937Full;
        }
        quint64 tail = 0;
        std::memcpy(&tail, p, size_t(end - p));
        h = (std::rotl(h ^ (tail * 0x87C37B91114253D5ull), 31)) * 0x4CF5AD432745937Full;
    };
    mix(spans);
    mix(scenes);
    return h ^ (h >> 29);
}

} // namespace

std::optional<QList<std::pair<qint64, qint64>>> sceneTextSpans(const QByteArray &bytes) {
    JsonScan s(bytes.constBegin(), bytes.constEnd());
    s.bom();
    s.spaces();
    if (s.peek() != '{')
        return std::nullopt;
    s.advance();
    qint64 scenesAt = -1;
    s.spaces();
    if (s.peek() != '}') {
        for (;;) {
            std::string_view name;
            if (!s.key(name))
                return std::nullopt;
            const qint64 from = s.offset();
            if (!s.value())
                return std::nullopt;
            if (name == "scenes")
                scenesAt = from;
            bool ok = false;
            if (!s.next('}', ok)) {
                if (!ok)
                    return std::nullopt;
                break;
            }
        }
    }
    s.advance();
    s.spaces();
    if (!s.done())
        return std::nullopt;
    QList<std::pair<qint64, qint64>> spans;
    if (scenesAt < 0)
        return spans;
    JsonScan a(bytes.constBegin() + scenesAt, bytes.constEnd());
    if (a.peek() != '[')
        return spans; // null, or another type the reader turns down
    a.advance();
    a.spaces();
    if (a.peek() == ']')
        return spans;
    for (;;) {
        a.spaces();
        std::pair<qint64, qint64> span{-1, -1};
        if (a.peek() == '{') {
            if (!textSpanOfObject(a, span))
                return std::nullopt;
        } else if (!a.value()) {
            return std::nullopt;
        }
        if (span.first >= 0)
            span.first += scenesAt;
        spans.append(span);
        bool ok = false;
        if (!a.next(']', ok)) {
            if (!ok)
                return std::nullopt;
            return spans;
        }
    }
}

QString newestDay(const QList<Scene> &scenes) {
    QString day;
    for (const Scene &s : scenes) {
        try {
            day = std::max(day, s.dayKey());
        } catch (const std::exception &) {
            // A start of the wrong type says no day.
        }
    }
    return day;
}

QString sceneCacheFile(const QString &dataDir) {
    return dataDir + QStringLiteral("/scenes.cache");
}

qint64 fileStamp(const QFileInfo &info) {
#ifdef Q_OS_UNIX
    // Straight from stat: a QDateTime in local time costs a time-zone lookup per file, which
    // adds up over a library's thousands of result files at every start.
    struct stat st {};
    if (::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0)
        return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
#endif
    return info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

namespace {

// Reads what writeSceneCache wrote through QDataStream (Qt 6.0 format: numbers big-endian, a
// string or byte array as its 32-bit length then its bytes), straight from the file's bytes:
// thousands of entries read through a stream's device cost a big library's start-up dearly.
class CacheReader {
public:
    explicit CacheReader(const QByteArray &bytes)
        : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }
    const char *at() const { return m_p; }

    template <typename T> T number() {
        if (!take(sizeof(T)))
            return T{};
        return qFromBigEndian<T>(m_p - sizeof(T));
    }
    // A byte array's bytes (a null one reads as empty).
    QByteArrayView bytes() {
        const quint32 n = number<quint32>();
        if (!m_ok || n == 0xFFFFFFFFu)
            return {};
        if (!take(n))
            return {};
        return QByteArrayView(m_p - n, qsizetype(n));
    }
    QString string() {
        const QByteArrayView b = bytes();
        if (!m_ok || b.size() % 2 != 0) {
            m_ok = false;
            return {};
        }
        QString out(b.size() / 2, Qt::Uninitialized);
        char16_t *d = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < out.size(); ++i)
            d[i] = qFromBigEndian<char16_t>(b.data() + 2 * i);
        return out;
    }

private:
    bool take(size_t n) {
        if (!m_ok || size_t(m_end - m_p) < n) {
            m_ok = false;
            return false;
        }
        m_p += n;
        return true;
    }
    const char *m_p;
    const char *m_end;
    bool m_ok = true;
};

} // namespace

SceneCacheEntries readSceneCache(const QString &path, const QString &hiddenDir) {
    SceneCacheEntries out;
    // Mapped rather than read: no copy, and only the pages an entry's check touches are read
    // in (mapped_file.h says why the mapped bytes stay as they are, and why any thread may let
    // go of them). A cache that cannot be mapped is as good as none: it is made again.
    const std::shared_ptr<const MappedFile> mapped = MappedFile::open(path);
    if (!mapped)
        return out;
    const QByteArray bytes = mapped->bytes();
    const std::shared_ptr<const void> backing = mapped;
    CacheReader in(bytes);
    if (in.number<quint64>() != kMagic || in.number<quint32>() != kFormat || !in.ok())
        return out;
    const QString dir = in.string();
    const qint32 count = in.number<qint32>();
    if (!in.ok() || dir != hiddenDir || count < 0)
        return out;
    out.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        const QString stem = in.string();
        CachedResult e;
        e.size = in.number<qint64>();
        e.mtime = in.number<qint64>();
        e.day = in.string();
        const QByteArrayView spans = in.bytes();
        // The scenes' text stays in the file's bytes, kept by the entry.
        const QByteArrayView scenes = in.bytes();
        const quint64 sum = in.number<quint64>();
        if (!in.ok() || out.contains(stem))
            return {};
        e.scenes = QByteArray::fromRawData(scenes.data(), scenes.size());
        e.backing = backing;
        const QByteArray spanBytes = QByteArray::fromRawData(spans.data(), spans.size());
        if (sum != checksumOf(spanBytes, e.scenes))
            return {};
        auto decoded = spansOf(spanBytes);
        if (!decoded)
            return {};
        e.spans = std::move(*decoded);
        out.insert(stem, std::move(e));
    }
    if (in.number<quint32>() != kEndMark || !in.ok() || !in.atEnd())
        return {};
    return out;
}

void writeSceneCache(const QString &path, const QString &hiddenDir,
                     const SceneCacheEntries &entries) {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kFormat << hiddenDir << qint32(entries.size());
        QStringList stems = entries.keys();
        std::sort(stems.begin(), stems.end());
        for (const QString &stem : stems) {
            const CachedResult &e = entries[stem];
            const QByteArray spans = spanBytes(e.spans);
            out << stem << e.size << e.mtime << e.day << spans << e.scenes
                << checksumOf(spans, e.scenes);
        }
        out << kEndMark;
    }
    writeFileAtomic(path, bytes);
}

std::pair<CachedResult, QList<Scene>> readResultEntry(const QString &file, const QString &stem,
                                                      qint64 size, qint64 mtime) {
    const QByteArray bytes = readFileBytes(file);
    QList<Scene> scenes = readResultScenes(bytes, stem);
    CachedResult entry;
    entry.size = size;
    entry.mtime = mtime;
    std::optional<QList<std::pair<qint64, qint64>>> spans = sceneTextSpans(bytes);
    if (!spans || spans->size() != scenes.size())
        spans = QList<std::pair<qint64, qint64>>(scenes.size(), {-1, -1});
    // The transcripts leave the maps for the cache's text (null at their place) and come back
    // as placeholders, so that a listed map keeps the file's key order.
    Json maps = Json::array();
    QList<qsizetype> elided;
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        Json &map = *scenes[i].data;
        auto &span = (*spans)[i];
        const auto text = map.find("text");
        if (span.first < 0 || span.second < kMinElided || text == map.end() || !isLines(*text))
            span = {-1, -1};
        else {
            *text = nullptr;
            elided << i;
        }
        maps.push_back(map);
    }
    entry.scenes = dumpCompact(maps);
    entry.spans = std::move(*spans);
    entry.day = newestDay(scenes);
    for (qsizetype i : elided) {
        const auto &[offset, length] = entry.spans[i];
        (*scenes[i].data)["text"] =
            transcriptPlaceholder({file, size, mtime, offset, length, int(i)});
    }
    return {std::move(entry), std::move(scenes)};
}

QList<Scene> cachedScenes(const CachedResult &entry, const QString &file, const QString &stem) {
    Json maps = Json::parse(entry.scenes.constBegin(), entry.scenes.constEnd(), nullptr, false);
    if (!maps.is_array() || qsizetype(maps.size()) != entry.spans.size())
        throw FormatError(QStringLiteral("场景缓存的内容不对"));
    QList<Scene> out;
    out.reserve(entry.spans.size());
    for (qsizetype i = 0; i < entry.spans.size(); ++i) {
        Json &map = maps[size_t(i)];
        if (!map.is_object())
            throw FormatError(QStringLiteral("场景缓存的内容不对"));
        const auto &[offset, length] = entry.spans[i];
        if (offset >= 0)
            map["text"] =
                transcriptPlaceholder({file, entry.size, entry.mtime, offset, length, int(i)});
        shrinkToFit(map);
        out.append(Scene(std::move(map), stem));
    }
    return out;
}

} // namespace vorela
