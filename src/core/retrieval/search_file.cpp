#include "core/retrieval/search_file.h"

#include "core/library/templates.h"
#include "core/retrieval/search_file_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace vorela {

namespace search_file_layout {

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

} // namespace search_file_layout

using namespace search_file_layout;

namespace {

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

// A section of `count` items of `size` bytes at `at` lies inside a file of `fileSize` bytes.
bool inside(quint64 at, quint64 count, quint64 size, quint64 fileSize, quint64 align) {
    return at % align == 0 && at <= fileSize && count <= (fileSize - at) / size;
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

} // namespace vorela
