#include "core/retrieval/posting_index.h"

#include <algorithm>
#include <numeric>

namespace vorela {

namespace {

using Views = std::array<QStringView, kSearchFields>;

Views viewsOf(const SearchIndex::Fields &fields) {
    Views out;
    for (int f = 0; f < kSearchFields; ++f)
        out[size_t(f)] = fields.folded[size_t(f)];
    return out;
}

SearchIndex::Fields foldedFields(const Scene &scene) {
    return SearchIndex::Fields::of(_fields(scene));
}

int tierOfFields(quint8 small) {
    return (small & kTitleBits) ? 0 : (small & kMiddleBits) ? 1 : 2;
}

// The tier of a scene as a hit of the terms, from its folded fields alone; none when some
// term occurs in none of them. As searchScenes decides it: the small fields are looked at
// for every term, the transcript only for a term none of them holds.
std::optional<int> tierIn(const Views &folded, const QStringList &terms) {
    quint8 small = 0;
    for (const QString &term : terms) {
        bool found = false;
        for (int k = 0; k < kSearchFields; ++k) {
            if (k != kTextField && containsTerm(folded[size_t(k)], term)) {
                small |= quint8(1u << k);
                found = true;
            }
        }
        if (!found && !containsTerm(folded[kTextField], term))
            return std::nullopt;
    }
    return tierOfFields(small);
}

// The snippet of a hit: from the first field, in field order, that holds some term.
Snippet snippetIn(const Views &folded,
                  const std::function<QString(int, qsizetype, qsizetype)> &unfolded,
                  const QStringList &terms) {
    for (int f = 0; f < kSearchFields; ++f) {
        const QStringView text = folded[size_t(f)];
        if (std::none_of(terms.begin(), terms.end(),
                         [&](const QString &t) { return containsTerm(text, t); }))
            continue;
        return snippetOfFoldedText(
            text, [&](qsizetype from, qsizetype length) { return unfolded(f, from, length); },
            terms);
    }
    return {};
}

} // namespace

void PostingIndex::setFile(std::shared_ptr<const SearchFile> file) {
    m_file = std::move(file);
    m_docOfKey.clear();
    if (m_file) {
        m_docOfKey.reserve(m_file->size());
        for (qsizetype d = 0; d < m_file->size(); ++d)
            m_docOfKey.insert(m_file->key(d), qint32(d));
    }
    match();
}

SceneListing listingOf(const QList<Scene> &scenes) {
    SceneListing out;
    out.keys.reserve(size_t(scenes.size()));
    out.sortKeys.reserve(size_t(scenes.size()));
    for (const Scene &scene : scenes) {
        out.keys.push_back(searchKeyOf(scene));
        out.sortKeys.push_back(scene.sortKey());
    }
    return out;
}

SceneDigest searchDigestOf(const Scene &scene) {
    return {searchKeyOf(scene), scene.sortKey()};
}

void PostingIndex::adopt(const QList<Scene> &scenes) {
    // What the list before held for a map is taken over; only the other maps are read.
    QHash<const Json *, qsizetype> held;
    held.reserve(m_scenes.size());
    for (qsizetype i = 0; i < m_scenes.size(); ++i)
        held.insert(m_scenes.at(i).data.get(), i);
    SceneListing listing;
    listing.keys.resize(size_t(scenes.size()));
    listing.sortKeys.resize(size_t(scenes.size()));
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        const Scene &scene = scenes.at(i);
        const auto it = held.isEmpty() ? held.constEnd() : held.constFind(scene.data.get());
        if (it != held.constEnd() && m_scenes.at(*it).stem == scene.stem) {
            listing.keys[size_t(i)] = m_places[size_t(*it)].key;
            listing.sortKeys[size_t(i)] = m_sortKeys[size_t(*it)];
            held.erase(it); // a map listed twice is keyed again for its second place
        } else {
            listing.keys[size_t(i)] = searchKeyOf(scene);
            listing.sortKeys[size_t(i)] = scene.sortKey();
        }
    }
    adopt(scenes, std::move(listing));
}

void PostingIndex::adopt(const QList<Scene> &scenes, SceneListing listing) {
    const size_t count = size_t(scenes.size());
    if (listing.keys.size() != count || listing.sortKeys.size() != count)
        listing = listingOf(scenes); // not of this list
    m_scenes = scenes;
    m_places.assign(count, Place{});
    for (size_t i = 0; i < count; ++i)
        m_places[i].key = listing.keys[i];
    m_sortKeys = std::move(listing.sortKeys);

    // Newest first, ties in list order: the order of every tier. The store lists its scenes
    // so already; any other list is sorted here.
    const size_t n = m_sortKeys.size();
    std::vector<qint32> order(n);
    std::iota(order.begin(), order.end(), 0);
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = !(m_sortKeys[i - 1] < m_sortKeys[i]);
    if (!sorted)
        std::stable_sort(order.begin(), order.end(), [this](qint32 a, qint32 b) {
            return m_sortKeys[size_t(a)] > m_sortKeys[size_t(b)];
        });
    m_rank.assign(n, 0);
    for (size_t r = 0; r < n; ++r)
        m_rank[size_t(order[r])] = qint32(r);
    match();
}

void PostingIndex::match() {
    m_waiting = 0;
    m_firstOfDoc.assign(m_file ? size_t(m_file->size()) : 0, -1);
    m_nextOfDoc.assign(m_places.size(), -1);
    for (size_t i = m_places.size(); i-- > 0;) {
        Place &p = m_places[i];
        p.doc = m_docOfKey.value(p.key, -1);
        if (p.doc < 0) {
            ++m_waiting;
            continue;
        }
        m_nextOfDoc[i] = m_firstOfDoc[size_t(p.doc)];
        m_firstOfDoc[size_t(p.doc)] = qint32(i);
    }
}

SearchFileInput PostingIndex::rewrite(const QString &libraryId) const {
    SearchFileInput in = rewriteSharing(libraryId);
    // Maps of their own: the worker that folds them never reads one the UI thread may write.
    for (auto &added : in.added)
        added.second = Scene(Json(added.second.map()), added.second.stem);
    return in;
}

SearchFileInput PostingIndex::rewriteSharing(const QString &libraryId) const {
    SearchFileInput in;
    in.libraryId = libraryId;
    in.base = m_file;
    // Docs no scene holds any more stay while they are few: the file is then made by copying
    // the old one's lists as they are and adding the new docs' postings at their ends. Past a
    // quarter of the docs they are dropped, and every list is written anew.
    const auto unused = std::count(m_firstOfDoc.begin(), m_firstOfDoc.end(), -1);
    const bool compact = unused > qsizetype(m_firstOfDoc.size()) / 4;
    for (size_t d = 0; d < m_firstOfDoc.size(); ++d)
        if (!compact || m_firstOfDoc[d] >= 0)
            in.kept.push_back(qint64(d));
    QSet<quint64> added;
    for (size_t i = 0; i < m_places.size(); ++i) {
        const Place &p = m_places[i];
        if (p.doc >= 0 || added.contains(p.key))
            continue;
        added.insert(p.key);
        in.added.emplace_back(p.key, m_scenes.at(qsizetype(i)));
    }
    return in;
}

PostingResults PostingIndex::search(const QString &query) const {
    PostingResults r;
    r.m_terms = searchTerms(query);
    if (r.m_terms.isEmpty())
        return r;
    r.m_scenes = m_scenes;
    r.m_file = m_file;
    const QStringList &terms = r.m_terms;
    const size_t termCount = size_t(terms.size());

    // The docs that hold every gram of every term, each with, per term, the fields that hold
    // all of that term's grams (exactly the fields holding the term, for one of one or two
    // units). The shortest lists first, so that the candidates are few early.
    std::vector<quint32> docs;
    std::vector<quint8> masks; // per candidate, per term
    if (m_file && m_file->size() > 0) {
        struct Need {
            size_t term;
            QByteArrayView list;
        };
        std::vector<Need> needs;
        bool none = false;
        for (size_t t = 0; t < termCount && !none; ++t) {
            const QString &term = terms[qsizetype(t)];
            const auto *u = reinterpret_cast<const char16_t *>(term.utf16());
            std::vector<quint64> grams;
            if (term.size() == 1)
                grams.push_back(unitGram(u[0]));
            for (qsizetype i = 0; i + 1 < term.size(); ++i)
                grams.push_back(pairGram(u[i], u[i + 1]));
            std::sort(grams.begin(), grams.end());
            grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
            for (const quint64 g : grams) {
                const QByteArrayView list = m_file->postings(g);
                if (list.isEmpty())
                    none = true;
                needs.push_back({t, list});
            }
        }
        if (!none) {
            std::stable_sort(needs.begin(), needs.end(), [](const Need &a, const Need &b) {
                return a.list.size() < b.list.size();
            });
            std::vector<Posting> list;
            for (size_t k = 0; k < needs.size(); ++k) {
                list.clear();
                m_file->decode(needs[k].list, list);
                const size_t t = needs[k].term;
                if (k == 0) {
                    docs.reserve(list.size());
                    masks.assign(list.size() * termCount, 0xFF);
                    for (size_t i = 0; i < list.size(); ++i) {
                        docs.push_back(list[i].doc);
                        masks[i * termCount + t] = list[i].fields;
                    }
                    continue;
                }
                // Keeps the candidates this list holds, with the fields narrowed.
                size_t kept = 0;
                for (size_t i = 0, j = 0; i < docs.size() && j < list.size();) {
                    if (docs[i] < list[j].doc) {
                        ++i;
                    } else if (list[j].doc < docs[i]) {
                        ++j;
                    } else {
                        const quint8 fields = masks[i * termCount + t] & list[j].fields;
                        if (fields != 0) {
                            docs[kept] = docs[i];
                            std::copy_n(masks.begin() + qsizetype(i * termCount), termCount,
                                        masks.begin() + qsizetype(kept * termCount));
                            masks[kept * termCount + t] = fields;
                            ++kept;
                        }
                        ++i;
                        ++j;
                    }
                }
                docs.resize(kept);
                masks.resize(kept * termCount);
                if (docs.empty())
                    break;
            }
        }
    }

    // Each candidate decided: from its fields' bits alone where every term is of one or two
    // units, else by looking for the longer terms in the fields that may hold them.
    for (size_t c = 0; c < docs.size(); ++c) {
        const quint32 doc = docs[c];
        if (m_firstOfDoc[doc] < 0)
            continue; // a doc no scene of the list holds now
        quint8 small = 0;
        bool hit = true;
        std::optional<Views> views;
        for (size_t t = 0; t < termCount && hit; ++t) {
            const quint8 fields = masks[c * termCount + t];
            const QString &term = terms[qsizetype(t)];
            if (term.size() <= 2) {
                small |= quint8(fields & ~kTextBit);
                continue;
            }
            if (!views)
                views = m_file->foldedFields(doc);
            bool found = false;
            for (int k = 0; k < kSearchFields; ++k) {
                if (k != kTextField && (fields & (1u << k)) &&
                    containsTerm((*views)[size_t(k)], term)) {
                    small |= quint8(1u << k);
                    found = true;
                }
            }
            if (!found)
                hit = (fields & kTextBit) && containsTerm((*views)[kTextField], term);
        }
        if (!hit)
            continue;
        const int tier = tierOfFields(small);
        for (qint32 s = m_firstOfDoc[doc]; s >= 0; s = m_nextOfDoc[size_t(s)])
            r.m_hits.push_back({s, qint32(doc), tier});
    }

    // Scenes the file does not hold yet: folded for this search only.
    if (m_waiting > 0) {
        for (size_t i = 0; i < m_places.size(); ++i) {
            if (m_places[i].doc >= 0)
                continue;
            const SearchIndex::Fields fields = foldedFields(m_scenes.at(qsizetype(i)));
            if (const std::optional<int> tier = tierIn(viewsOf(fields), terms))
                r.m_hits.push_back({qint32(i), -1, *tier});
        }
    }

    const auto rankOf = [this](const PostingResults::Hit &h) {
        return (quint64(h.tier) << 32) | quint32(m_rank[size_t(h.scene)]);
    };
    std::sort(r.m_hits.begin(), r.m_hits.end(),
              [&](const auto &a, const auto &b) { return rankOf(a) < rankOf(b); });
    return r;
}

SearchHit PostingResults::hitWithoutSnippet(qsizetype i) const {
    const Hit &h = m_hits[size_t(i)];
    return SearchHit{m_scenes.at(h.scene), h.tier, Snippet{}, LaterSnippet{}};
}

namespace {

// Later snippets from a copy of the results (their scenes and file are shared, not copied).
struct PostingSnippets final : LaterSource {
    explicit PostingSnippets(PostingResults results) : results(std::move(results)) {}
    Snippet snippet(size_t at) const override { return results.snippet(qsizetype(at)); }
    PostingResults results;
};

} // namespace

SearchHit PostingResults::hitLater(qsizetype i) const {
    if (!m_later)
        m_later = std::make_shared<const PostingSnippets>(*this);
    SearchHit out = hitWithoutSnippet(i);
    out.later = LaterSnippet(m_later, size_t(i));
    return out;
}

SearchHit PostingResults::hit(qsizetype i) const {
    SearchHit out = hitWithoutSnippet(i);
    out.snippet = snippet(i);
    return out;
}

Snippet PostingResults::snippet(qsizetype i) const {
    const Hit &h = m_hits[size_t(i)];
    if (h.doc >= 0 && m_file) {
        const SearchFile &file = *m_file;
        return snippetIn(
            file.foldedFields(h.doc),
            [&](int f, qsizetype from, qsizetype length) {
                return file.unfolded(h.doc, f, from, length);
            },
            m_terms);
    }
    const SearchIndex::Fields fields = foldedFields(m_scenes.at(h.scene));
    return snippetIn(
        viewsOf(fields),
        [&](int f, qsizetype from, qsizetype length) { return fields.unfolded(f, from, length); },
        m_terms);
}

QList<SearchHit> PostingResults::all() const {
    QList<SearchHit> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(hit(i));
    return out;
}

std::optional<Scene>
PostingResults::firstAmong(const std::function<bool(const Scene &)> &keep) const {
    for (const Hit &h : m_hits)
        if (keep(m_scenes.at(h.scene)))
            return m_scenes.at(h.scene);
    return std::nullopt;
}

} // namespace vorela
