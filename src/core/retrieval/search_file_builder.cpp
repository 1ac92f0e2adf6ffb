#include "core/retrieval/search_file_builder.h"

#include "core/retrieval/search_file_layout.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace vorela {

namespace search_file_layout {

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

} // namespace search_file_layout

using namespace search_file_layout;

namespace {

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
