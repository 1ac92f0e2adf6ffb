#include "core/retrieval/search_file.h"

#include "core/library/templates.h"

#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the search file is read in place: its numbers and text are little-endian");

namespace vorela {

namespace {

constexpr quint64 kMagic = 0x4953414c45524f56ull; // "VORELASI"
// Raise whenever what the file holds or means changes (the fields, folding, the grams, the
// key): an older file is then made again.
constexpr quint32 kFormat = 1;

struct Header {
    quint64 magic;
    quint32 format;
    quint32 headerSize;
    quint64 checksum; // of every byte after this field
    quint64 fileSize;
    quint64 tableDigest; // of the category table the category fields were made with
    quint64 docs, grams;
    quint64 libraryAt, libraryUnits;
    quint64 docsAt, gramsAt, postingsAt, postingBytes;
    quint64 changedAtAt, changedWasAt, changed;
    quint64 textAt, textUnits;
};
static_assert(sizeof(Header) % 8 == 0);
constexpr qsizetype kChecked = offsetof(Header, checksum) + sizeof(quint64);

struct DocRecord {
    quint64 key;
    quint64 textAt;    // unit offset of field 0's text; the fields follow each other
    quint64 changedAt; // index of field 0's first changed unit; the fields follow each other
    quint32 length[kSearchFields];
    quint32 changed[kSearchFields];
};
static_assert(sizeof(DocRecord) == 88);

struct GramRecord {
    quint64 gram;
    quint64 at; // into the postings
};

// A 64-bit hash eight bytes a step (as the scene cache's check), fed in any number of pieces.
class Hasher {
public:
    void word(quint64 w) {
        m_h = std::rotl(m_h ^ (w * 0x87C37B91114253D5ull), 31) * 0x4CF5AD432745937Full;
    }
    void bytes(const void *data, size_t n) {
        const char *p = static_cast<const char *>(data);
        word(n * 0xC2B2AE3D27D4EB4Full);
        if (n >= 32) {
            // Four lanes side by side: one chain of multiplies would wait on itself at every
            // step (a scene's note is a few kilobytes, and every scene is keyed at start).
            quint64 lane[4] = {m_h, m_h ^ 0x2545F4914F6CDD1Dull, m_h ^ 0x9E3779B97F4A7C15ull,
                               m_h ^ 0xD6E8FEB86659FD93ull};
            for (; n >= 32; p += 32, n -= 32) {
                for (int i = 0; i < 4; ++i) {
                    quint64 w;
                    std::memcpy(&w, p + 8 * i, 8);
                    lane[i] = std::rotl(lane[i] ^ (w * 0x87C37B91114253D5ull), 31) *
                              0x4CF5AD432745937Full;
                }
            }
            for (const quint64 l : lane)
                word(l);
        }
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        quint64 tail = 0;
        std::memcpy(&tail, p, n);
        word(tail);
    }
    quint64 value() const { return m_h ^ (m_h >> 29); }

private:
    quint64 m_h = 0x9E3779B97F4A7C15ull;
};

// The checksum of bytes, 8 at a time with the tail padded: the same whether given whole or
// in pieces that are multiples of 8.
class Checksum {
public:
    void add(const char *p, size_t n) {
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            m_h.word(w);
        }
        if (n > 0) {
            quint64 tail = 0;
            std::memcpy(&tail, p, n);
            m_h.word(tail ^ (quint64(n) << 56));
        }
    }
    quint64 value() const { return m_h.value(); }

private:
    Hasher m_h;
};

void walk(Hasher &h, const Json &v) {
    switch (v.type()) {
    case Json::value_t::string: {
        const std::string &s = v.get_ref<const std::string &>();
        h.word(1);
        h.bytes(s.data(), s.size());
        return;
    }
    case Json::value_t::array:
        h.word(2);
        h.word(v.size());
        for (const Json &e : v)
            walk(h, e);
        return;
    case Json::value_t::binary: {
        const auto &b = v.get_binary();
        h.word(3);
        h.word(b.has_subtype() ? b.subtype() : 0xFFFF);
        h.bytes(b.data(), b.size());
        return;
    }
    case Json::value_t::object:
        h.word(4);
        for (auto it = v.begin(); it != v.end(); ++it) {
            h.bytes(it.key().data(), it.key().size());
            walk(h, it.value());
        }
        return;
    case Json::value_t::boolean:
        h.word(6);
        h.word(v.get<bool>() ? 1 : 0);
        return;
    case Json::value_t::number_integer:
        h.word(7);
        h.word(quint64(v.get<std::int64_t>()));
        return;
    case Json::value_t::number_unsigned:
        h.word(8);
        h.word(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        h.word(9);
        h.word(std::bit_cast<quint64>(v.get<double>()));
        return;
    default: // null, discarded
        h.word(10);
        return;
    }
}

quint64 tableDigest() {
    static const quint64 digest = [] {
        Hasher h;
        const auto text = [&h](const QString &s) { h.bytes(s.utf16(), size_t(s.size()) * 2); };
        for (const Cat &c : cats()) {
            text(c.name);
            text(c.folder);
        }
        for (const auto &[from, to] : catAliases()) {
            text(from);
            text(to);
        }
        text(otherFolder());
        return h.value();
    }();
    return digest;
}

// A section of `count` items of `size` bytes at `at` lies inside a file of `fileSize` bytes.
bool inside(quint64 at, quint64 count, quint64 size, quint64 fileSize, quint64 align) {
    return at % align == 0 && at <= fileSize && count <= (fileSize - at) / size;
}

void putPosting(std::string &out, qint64 &last, quint32 doc, quint8 fields) {
    const bool mixed = fields != kTextBit;
    quint64 v = (quint64(qint64(doc) - last - 1) << 1) | (mixed ? 1 : 0);
    last = doc;
    do {
        quint8 b = v & 0x7F;
        v >>= 7;
        if (v)
            b |= 0x80;
        out.push_back(char(b));
    } while (v);
    if (mixed)
        out.push_back(char(fields));
}

void decodePostings(QByteArrayView list, qsizetype docs, std::vector<Posting> &out) {
    const auto *p = reinterpret_cast<const quint8 *>(list.data());
    const auto *end = p + list.size();
    qint64 last = -1;
    while (p < end) {
        quint64 v = 0;
        for (int shift = 0;; shift += 7) {
            if (p == end || shift > 63)
                return;
            const quint8 b = *p++;
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        quint8 fields = kTextBit;
        if (v & 1) {
            if (p == end || *p == 0)
                return;
            fields = *p++;
        }
        const quint64 gap = v >> 1;
        if (gap >= quint64(docs) || quint64(last + 1) + gap >= quint64(docs))
            return;
        last += qint64(gap) + 1;
        out.push_back({quint32(last), fields});
    }
}

// The grams of the docs folded anew, each with its postings so far.
class GramTable {
public:
    // The slot of a gram, made when new.
    quint32 slot(quint64 gram) {
        if (gram < 0x10000) {
            quint32 &s = m_units[gram];
            if (s == kNone)
                s = make(gram);
            return s;
        }
        if ((m_used + 1) * 2 > m_keys.size())
            grow();
        const size_t mask = m_keys.size() - 1;
        for (size_t i = spot(gram, mask);; i = (i + 1) & mask) {
            if (m_keys[i] == 0) {
                m_keys[i] = gram;
                ++m_used;
                return m_slot[i] = make(gram);
            }
            if (m_keys[i] == gram)
                return m_slot[i];
        }
    }
    void put(quint64 gram, quint32 doc, quint8 bit) {
        const quint32 s = slot(gram);
        if (m_doc[s] != doc) {
            m_doc[s] = doc;
            m_fields[s] = bit;
            m_touched.push_back(s);
        } else {
            m_fields[s] |= bit;
        }
    }
    // Writes the postings of the doc whose grams were put since the last call.
    void endDoc(quint32 doc) {
        for (const quint32 s : m_touched)
            putPosting(m_lists[s], m_last[s], doc, m_fields[s]);
        m_touched.clear();
    }
    // Slots ascending by gram.
    std::vector<quint32> sorted() const {
        std::vector<quint32> out(m_grams.size());
        for (quint32 i = 0; i < out.size(); ++i)
            out[i] = i;
        std::sort(out.begin(), out.end(),
                  [this](quint32 a, quint32 b) { return m_grams[a] < m_grams[b]; });
        return out;
    }
    quint64 gram(quint32 s) const { return m_grams[s]; }
    const std::string &list(quint32 s) const { return m_lists[s]; }

private:
    static constexpr quint32 kNone = 0xFFFFFFFFu;
    static size_t spot(quint64 gram, size_t mask) {
        return size_t((gram * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    }
    quint32 make(quint64 gram) {
        m_grams.push_back(gram);
        m_lists.emplace_back();
        m_last.push_back(-1);
        m_doc.push_back(kNone);
        m_fields.push_back(0);
        return quint32(m_grams.size() - 1);
    }
    void grow() {
        std::vector<quint64> keys(std::max<size_t>(1024, m_keys.size() * 2), 0);
        std::vector<quint32> slotOf(keys.size());
        const size_t mask = keys.size() - 1;
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == 0)
                continue;
            size_t j = spot(m_keys[i], mask);
            while (keys[j] != 0)
                j = (j + 1) & mask;
            keys[j] = m_keys[i];
            slotOf[j] = m_slot[i];
        }
        m_keys = std::move(keys);
        m_slot = std::move(slotOf);
    }

    std::vector<quint32> m_units = std::vector<quint32>(0x10000, kNone);
    std::vector<quint64> m_keys; // pair grams (never 0), open addressing
    std::vector<quint32> m_slot;
    size_t m_used = 0;
    std::vector<quint64> m_grams; // per slot
    std::vector<std::string> m_lists;
    std::vector<qint64> m_last;
    std::vector<quint32> m_doc;
    std::vector<quint8> m_fields;
    std::vector<quint32> m_touched;
};

template <typename T> void append(QByteArray &out, const T *data, size_t count) {
    out.append(reinterpret_cast<const char *>(data), qsizetype(count * sizeof(T)));
}

void align8(QByteArray &out) {
    while (out.size() % 8 != 0)
        out.append('\0');
}

} // namespace

quint64 searchKeyOf(const Scene &scene) {
    // One pass over the map's members (an ordered map finds a key by walking them all), each
    // of the keys the fields are made of kept at its place in field order.
    static const std::string_view kKeys[] = {"body",  "text",   "event",   "title",
                                             "place", "people", "subject", "category"};
    std::array<const Json *, std::size(kKeys)> found{};
    const Json &map = scene.map();
    if (map.is_object()) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            const std::string &key = it.key();
            for (size_t k = 0; k < found.size(); ++k) {
                if (key == kKeys[k]) {
                    found[k] = &it.value();
                    break;
                }
            }
        }
    }
    Hasher h;
    h.bytes(scene.stem.utf16(), size_t(scene.stem.size()) * 2);
    for (const Json *v : found) {
        if (!v)
            h.word(0xA85E17ull);
        else
            walk(h, *v);
    }
    return h.value();
}

QString searchFileName(const QString &dataDir) {
    return dataDir + QStringLiteral("/search.index");
}

std::shared_ptr<const SearchFile> SearchFile::open(const QString &path, const QString &libraryId) {
    std::shared_ptr<const MappedFile> mapped = MappedFile::open(path);
    if (!mapped || mapped->size() < qsizetype(sizeof(Header)))
        return nullptr;
    Header h;
    std::memcpy(&h, mapped->data(), sizeof h);
    if (h.magic != kMagic || h.format != kFormat || h.fileSize != quint64(mapped->size()))
        return nullptr;
    // Checked a slice at a time, each slice let go of once read: the file's pages stay in the
    // page cache, not in this process, until a search needs them.
    constexpr qsizetype kSlice = 4 << 20;
    Checksum sum;
    for (qsizetype at = kChecked; at < mapped->size(); at += kSlice) {
        const qsizetype n = std::min(kSlice, mapped->size() - at);
        sum.add(mapped->data() + at, size_t(n));
        mapped->forget(at, n);
    }
    if (sum.value() != h.checksum)
        return nullptr;
    const QByteArray bytes = mapped->bytes();
    return parse(bytes, mapped, libraryId, true);
}

std::shared_ptr<const SearchFile> SearchFile::fromBytes(const QByteArray &bytes,
                                                        const QString &libraryId) {
    return parse(bytes, nullptr, libraryId, false);
}

std::shared_ptr<const SearchFile> SearchFile::parse(QByteArray bytes,
                                                    std::shared_ptr<const void> backing,
                                                    const QString &libraryId, bool checked) {
    const quint64 n = quint64(bytes.size());
    if (n < sizeof(Header))
        return nullptr;
    Header h;
    std::memcpy(&h, bytes.constData(), sizeof h);
    if (h.magic != kMagic || h.format != kFormat || h.headerSize != sizeof(Header) ||
        h.fileSize != n || h.tableDigest != tableDigest())
        return nullptr;
    if (!checked) {
        Checksum sum;
        sum.add(bytes.constData() + kChecked, size_t(n - kChecked));
        if (sum.value() != h.checksum)
            return nullptr;
    }
    if (!inside(h.libraryAt, h.libraryUnits, 2, n, 2) ||
        !inside(h.docsAt, h.docs, sizeof(DocRecord), n, 8) ||
        h.docs > quint64(std::numeric_limits<qint32>::max()) || h.grams >= (quint64(1) << 40) ||
        !inside(h.gramsAt, h.grams + 1, sizeof(GramRecord), n, 8) ||
        !inside(h.postingsAt, h.postingBytes, 1, n, 1) ||
        !inside(h.changedAtAt, h.changed, 4, n, 4) || !inside(h.changedWasAt, h.changed, 2, n, 2) ||
        !inside(h.textAt, h.textUnits, 2, n, 2))
        return nullptr;
    const QStringView library(reinterpret_cast<const char16_t *>(bytes.constData() + h.libraryAt),
                              qsizetype(h.libraryUnits));
    if (library != libraryId)
        return nullptr;
    std::shared_ptr<SearchFile> f(new SearchFile);
    f->m_bytes = bytes;
    f->m_backing = std::move(backing);
    const char *base = f->m_bytes.constData();
    f->m_docs = qsizetype(h.docs);
    f->m_grams = qsizetype(h.grams);
    f->m_docTable = base + h.docsAt;
    f->m_gramTable = base + h.gramsAt;
    f->m_postings = base + h.postingsAt;
    f->m_postingBytes = h.postingBytes;
    f->m_changedAt = base + h.changedAtAt;
    f->m_changedWas = base + h.changedWasAt;
    f->m_changed = h.changed;
    f->m_text = reinterpret_cast<const char16_t *>(base + h.textAt);
    f->m_textUnits = h.textUnits;
    return f;
}

const char *SearchFile::doc(qsizetype d) const {
    return d >= 0 && d < m_docs ? m_docTable + d * qsizetype(sizeof(DocRecord)) : nullptr;
}

quint64 SearchFile::key(qsizetype d) const {
    const char *p = doc(d);
    quint64 k = 0;
    if (p)
        std::memcpy(&k, p, sizeof k);
    return k;
}

namespace {

// Where field f of a doc lies: its text [at, at + length) and its changed units
// [changedAt, changedAt + changed); false when a damaged record points outside the file.
struct FieldPlace {
    quint64 at = 0, length = 0, changedAt = 0, changed = 0;
};
bool placeOf(const char *record, int f, quint64 textUnits, quint64 changedUnits, FieldPlace &out) {
    DocRecord r;
    std::memcpy(&r, record, sizeof r);
    out.at = r.textAt;
    out.changedAt = r.changedAt;
    for (int k = 0; k < f; ++k) {
        out.at += r.length[k];
        out.changedAt += r.changed[k];
    }
    out.length = r.length[f];
    out.changed = r.changed[f];
    return r.textAt <= textUnits && out.at <= textUnits && out.length <= textUnits - out.at &&
           r.changedAt <= changedUnits && out.changedAt <= changedUnits &&
           out.changed <= changedUnits - out.changedAt;
}

} // namespace

QStringView SearchFile::folded(qsizetype d, int f) const {
    const char *p = doc(d);
    FieldPlace place;
    if (!p || f < 0 || f >= kSearchFields || !placeOf(p, f, m_textUnits, m_changed, place))
        return {};
    return QStringView(m_text + place.at, qsizetype(place.length));
}

std::array<QStringView, kSearchFields> SearchFile::foldedFields(qsizetype d) const {
    std::array<QStringView, kSearchFields> out;
    for (int f = 0; f < kSearchFields; ++f)
        out[size_t(f)] = folded(d, f);
    return out;
}

QString SearchFile::unfolded(qsizetype d, int f, qsizetype from, qsizetype length) const {
    const char *p = doc(d);
    FieldPlace place;
    if (!p || f < 0 || f >= kSearchFields || !placeOf(p, f, m_textUnits, m_changed, place))
        return {};
    QString out =
        QStringView(m_text + place.at, qsizetype(place.length)).mid(from, length).toString();
    if (out.isEmpty())
        return out;
    const auto at = [this, &place](quint64 i) {
        quint32 v;
        std::memcpy(&v, m_changedAt + (place.changedAt + i) * 4, 4);
        return v;
    };
    // First changed unit at or after `from` (ascending within a field).
    quint64 lo = 0, hi = place.changed;
    while (lo < hi) {
        const quint64 mid = (lo + hi) / 2;
        if (qsizetype(at(mid)) < from)
            lo = mid + 1;
        else
            hi = mid;
    }
    char16_t *out16 = reinterpret_cast<char16_t *>(out.data());
    for (quint64 i = lo; i < place.changed; ++i) {
        const qsizetype pos = qsizetype(at(i));
        if (pos >= from + out.size())
            break;
        if (pos < from)
            continue; // a damaged list out of order
        char16_t was;
        std::memcpy(&was, m_changedWas + (place.changedAt + i) * 2, 2);
        out16[pos - from] = was;
    }
    return out;
}

QByteArrayView SearchFile::postings(quint64 gram) const {
    const auto gramAt = [this](qsizetype i) {
        GramRecord r;
        std::memcpy(&r, m_gramTable + i * qsizetype(sizeof(GramRecord)), sizeof r);
        return r;
    };
    qsizetype lo = 0, hi = m_grams;
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (gramAt(mid).gram < gram)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= m_grams)
        return {};
    const GramRecord r = gramAt(lo), next = gramAt(lo + 1);
    if (r.gram != gram || r.at > next.at || next.at > m_postingBytes)
        return {};
    return QByteArrayView(m_postings + r.at, qsizetype(next.at - r.at));
}

std::pair<quint64, QByteArrayView> SearchFile::gramList(qsizetype i) const {
    if (i < 0 || i >= m_grams)
        return {~quint64(0), {}};
    GramRecord r, next;
    std::memcpy(&r, m_gramTable + i * qsizetype(sizeof(GramRecord)), sizeof r);
    std::memcpy(&next, m_gramTable + (i + 1) * qsizetype(sizeof(GramRecord)), sizeof next);
    if (r.at > next.at || next.at > m_postingBytes)
        return {r.gram, {}};
    return {r.gram, QByteArrayView(m_postings + r.at, qsizetype(next.at - r.at))};
}

void SearchFile::changedUnits(qsizetype d, int f, std::vector<quint32> &at,
                              std::vector<quint16> &was) const {
    const char *p = doc(d);
    FieldPlace place;
    if (!p || f < 0 || f >= kSearchFields || !placeOf(p, f, m_textUnits, m_changed, place))
        return;
    quint32 prev = 0;
    for (quint64 i = 0; i < place.changed; ++i) {
        quint32 pos;
        quint16 unit;
        std::memcpy(&pos, m_changedAt + (place.changedAt + i) * 4, 4);
        std::memcpy(&unit, m_changedWas + (place.changedAt + i) * 2, 2);
        if (pos >= place.length || (i > 0 && pos <= prev))
            continue; // damaged: left out, as unfolded() does
        prev = pos;
        at.push_back(pos);
        was.push_back(unit);
    }
}

void SearchFile::decode(QByteArrayView list, std::vector<Posting> &out) const {
    decodePostings(list, m_docs, out);
}

namespace {

constexpr size_t kFoldBatch = 256;

SearchIndex::Fields foldScene(const Scene &scene) {
    try {
        return SearchIndex::Fields::of(_fields(scene));
    } catch (const std::exception &) {
        // A map of another shape has nothing the search could find (the lists leave such
        // scenes out).
        return SearchIndex::Fields::of(QList<std::pair<QString, QString>>(kSearchFields));
    }
}

// Folds scenes on a few threads of its own (the shared pool may be busy reading the library),
// at most half the machine's, so that the UI thread keeps a core.
class FoldPool {
public:
    FoldPool() { m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2 - 1, 0, 7)); }
    std::vector<SearchIndex::Fields> fold(const std::vector<std::pair<quint64, Scene>> &scenes,
                                          size_t from, size_t to) {
        std::vector<SearchIndex::Fields> out(to - from);
        std::atomic<size_t> next{from};
        const auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < to;)
                out[i - from] = foldScene(scenes[i].second);
        };
        for (int t = 0; t < m_pool.maxThreadCount() && size_t(t) + 1 < to - from; ++t)
            m_pool.start(work);
        work();
        m_pool.waitForDone();
        return out;
    }

private:
    QThreadPool m_pool;
};

} // namespace

QByteArray buildSearchFile(const SearchFileInput &input, const std::atomic_bool *cancel) {
    const SearchFile *base = input.base.get();
    std::vector<DocRecord> docs;
    std::vector<char16_t> text;
    std::vector<quint32> changedAt;
    std::vector<quint16> changedWas;
    std::vector<qint32> renumbered(base ? size_t(base->size()) : 0, -1);

    // The kept docs, copied as they are.
    if (base) {
        qint64 prev = -1;
        for (const qint64 d : input.kept) {
            if (d <= prev || d >= base->size())
                continue; // not a doc, or not ascending: it is left out (and folded again later)
            prev = d;
            DocRecord r{};
            r.key = base->key(d);
            r.textAt = text.size();
            r.changedAt = changedAt.size();
            for (int f = 0; f < kSearchFields; ++f) {
                const QStringView folded = base->folded(d, f);
                text.insert(text.end(), folded.utf16(), folded.utf16() + folded.size());
                r.length[f] = quint32(folded.size());
                const size_t before = changedAt.size();
                base->changedUnits(d, f, changedAt, changedWas);
                r.changed[f] = quint32(changedAt.size() - before);
            }
            renumbered[size_t(d)] = qint32(docs.size());
            docs.push_back(r);
        }
    }

    // The scenes folded anew, a batch at a time on helper threads (reading and folding a
    // transcript is most of the work, and each scene has a map of its own), their grams
    // gathered here in order.
    GramTable grams;
    FoldPool pool;
    std::vector<SearchIndex::Fields> batch;
    for (size_t b = 0; b < input.added.size(); ++b) {
        const size_t inBatch = b % kFoldBatch;
        if (inBatch == 0) {
            if (cancel && cancel->load())
                return {};
            batch = pool.fold(input.added, b, std::min(input.added.size(), b + kFoldBatch));
        }
        const quint64 key = input.added[b].first;
        const SearchIndex::Fields fields = std::move(batch[inBatch]);
        const quint32 id = quint32(docs.size());
        DocRecord r{};
        r.key = key;
        r.textAt = text.size();
        r.changedAt = changedAt.size();
        for (int f = 0; f < kSearchFields; ++f) {
            const QString &folded = fields.folded[size_t(f)];
            const auto *u = reinterpret_cast<const char16_t *>(folded.utf16());
            const qsizetype n = std::min<qsizetype>(folded.size(), 0xFFFFFFFF);
            text.insert(text.end(), u, u + n);
            r.length[f] = quint32(n);
            for (quint32 i = fields.first[size_t(f)]; i < fields.first[size_t(f) + 1]; ++i) {
                changedAt.push_back(fields.at[i]);
                changedWas.push_back(fields.was[i]);
            }
            r.changed[f] = fields.first[size_t(f) + 1] - fields.first[size_t(f)];
            const quint8 bit = quint8(1u << f);
            for (qsizetype i = 0; i < n; ++i) {
                grams.put(unitGram(u[i]), id, bit);
                if (i + 1 < n)
                    grams.put(pairGram(u[i], u[i + 1]), id, bit);
            }
        }
        grams.endDoc(id);
        docs.push_back(r);
    }

    // Postings: the base's, renumbered, and the new docs' after them, gram by gram.
    bool whole = base != nullptr;
    for (size_t d = 0; whole && d < renumbered.size(); ++d)
        whole = renumbered[d] == qint32(d);
    std::vector<GramRecord> gramTable;
    QByteArray postings;
    const std::vector<quint32> added = grams.sorted();
    std::vector<Posting> decoded;
    std::string list;
    const auto flush = [&](quint64 gram) {
        if (list.empty())
            return;
        gramTable.push_back({gram, quint64(postings.size())});
        postings.append(list.data(), qsizetype(list.size()));
    };
    const qsizetype baseGrams = base && !docs.empty() ? base->grams() : 0;
    qsizetype a = 0;
    size_t b = 0;
    while (a < baseGrams || b < added.size()) {
        const auto [baseGram, baseList] =
            a < baseGrams ? base->gramList(a) : std::pair<quint64, QByteArrayView>{~quint64(0), {}};
        const quint64 ga = baseGram;
        const quint64 gb = b < added.size() ? grams.gram(added[b]) : ~quint64(0);
        const quint64 gram = std::min(ga, gb);
        list.clear();
        qint64 last = -1;
        if (ga == gram && whole) {
            // Every doc kept at its number: the list as it is, read through only to learn its
            // last doc when new ones follow.
            list.assign(baseList.data(), size_t(baseList.size()));
            if (gb == gram) {
                decoded.clear();
                base->decode(baseList, decoded);
                last = decoded.empty() ? -1 : qint64(decoded.back().doc);
            }
            ++a;
        } else if (ga == gram) {
            decoded.clear();
            base->decode(baseList, decoded);
            for (const Posting &p : decoded)
                if (const qint32 to = renumbered[p.doc]; to >= 0)
                    putPosting(list, last, quint32(to), p.fields);
            ++a;
        }
        if (gb == gram) {
            const std::string &mine = grams.list(added[b]);
            if (list.empty()) {
                list = mine;
            } else {
                decoded.clear();
                decodePostings(QByteArrayView(mine.data(), qsizetype(mine.size())),
                               qsizetype(docs.size()), decoded);
                for (const Posting &p : decoded)
                    putPosting(list, last, p.doc, p.fields);
            }
            ++b;
        }
        flush(gram);
    }
    gramTable.push_back({~quint64(0), quint64(postings.size())});
    if (cancel && cancel->load())
        return {};

    // The file, section by section.
    Header h{};
    h.magic = kMagic;
    h.format = kFormat;
    h.headerSize = sizeof(Header);
    h.tableDigest = tableDigest();
    h.docs = docs.size();
    h.grams = gramTable.size() - 1;
    QByteArray out;
    out.reserve(qsizetype(sizeof(Header) + docs.size() * sizeof(DocRecord) +
                          gramTable.size() * sizeof(GramRecord) + size_t(postings.size()) +
                          changedAt.size() * 6 + text.size() * 2 + 64 +
                          size_t(input.libraryId.size()) * 2));
    out.append(QByteArray(sizeof(Header), '\0'));
    h.libraryAt = quint64(out.size());
    h.libraryUnits = quint64(input.libraryId.size());
    append(out, input.libraryId.utf16(), size_t(input.libraryId.size()));
    align8(out);
    h.docsAt = quint64(out.size());
    append(out, docs.data(), docs.size());
    h.gramsAt = quint64(out.size());
    append(out, gramTable.data(), gramTable.size());
    h.postingsAt = quint64(out.size());
    h.postingBytes = quint64(postings.size());
    out.append(postings);
    postings = {};
    align8(out);
    h.changedAtAt = quint64(out.size());
    h.changed = changedAt.size();
    append(out, changedAt.data(), changedAt.size());
    align8(out);
    h.changedWasAt = quint64(out.size());
    append(out, changedWas.data(), changedWas.size());
    align8(out);
    h.textAt = quint64(out.size());
    h.textUnits = text.size();
    append(out, text.data(), text.size());
    align8(out);
    h.fileSize = quint64(out.size());
    std::memcpy(out.data(), &h, sizeof h);
    Checksum sum;
    sum.add(out.constData() + kChecked, size_t(out.size() - kChecked));
    h.checksum = sum.value();
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

} // namespace vorela
