#include "core/storage/scene_listing.h"

#include "core/base/text.h"
#include "core/library/templates.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace vorela {

namespace {

struct CatNames {
    std::vector<std::string> rows;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::string noise;
};

const CatNames &catNames() {
    static const CatNames names = [] {
        CatNames n;
        for (const Cat &c : cats())
            n.rows.push_back(toStd(c.name));
        for (const auto &[old, row] : catAliases())
            n.aliases.emplace_back(toStd(old), toStd(row));
        n.noise = toStd(noiseCat());
        return n;
    }();
    return names;
}

// The string under key, empty when absent or null; false for another type.
bool stringAt(const Json &obj, const char *key, const std::string *&out) {
    static const std::string empty;
    out = &empty;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = &it->get_ref<const std::string &>();
    return true;
}

// Whether a start key is plain ASCII, its day then being its first ten bytes.
bool plainKey(std::string_view key) {
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QList<Listed> listedScenes(const SceneIndex &index) {
    const CatNames &names = catNames();
    QList<Listed> out;
    for (const QString &stem : index.stems()) {
        for (const Scene &s : *index.find(stem)) {
            const Json &m = *s.data;
            const std::string *category = nullptr;
            const std::string *start = nullptr;
            if (!index.wellTyped(stem, s) || !stringAt(m, "category", category) ||
                !stringAt(m, "start", start))
                continue;
            const std::string *name = category;
            for (const auto &[old, row] : names.aliases)
                if (*category == old)
                    name = &row;
            if (*name == names.noise)
                continue;
            int row = -1;
            for (size_t i = 0; i < names.rows.size(); ++i)
                if (*name == names.rows[i])
                    row = int(i);
            out.append(Listed{s, std::string_view(*start).substr(0, 19), row});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Listed &a, const Listed &b) { return a.key > b.key; });
    return out;
}

QString dayOfListed(const Listed &l) {
    return plainKey(l.key)
               ? QString::fromLatin1(l.key.data(), qsizetype(std::min<size_t>(10, l.key.size())))
               : l.scene.dayKey();
}

QList<Scene> scenesOfListing(const QList<Listed> &listed) {
    QList<Scene> out;
    out.reserve(listed.size());
    for (const Listed &l : listed)
        out.append(l.scene);
    return out;
}

SceneGroups daysOfListing(const QList<Listed> &listed) {
    SceneGroups out;
    QHash<QString, qsizetype> at;
    // Which day each scene goes to, and how many each day gets, before any list is made: the
    // lists are then made at their size, oldest first, without growing or turning round.
    // Newest first, a day's scenes follow each other: a plain start's day is looked up only
    // where it changes.
    std::vector<qsizetype> dayOf(size_t(listed.size()));
    std::vector<qsizetype> counts;
    std::string_view lastDay;
    qsizetype last = -1;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const Listed &l = listed.at(i);
        const bool plain = plainKey(l.key);
        if (!(plain && last >= 0 && l.key.substr(0, 10) == lastDay)) {
            const QString day = dayOfListed(l);
            auto it = at.constFind(day);
            if (it == at.constEnd()) {
                it = at.insert(day, out.size());
                out.append({day, {}});
                counts.push_back(0);
            }
            last = plain ? *it : -1;
            lastDay = l.key.substr(0, 10);
            dayOf[size_t(i)] = *it;
        } else {
            dayOf[size_t(i)] = last;
        }
        ++counts[size_t(dayOf[size_t(i)])];
    }
    for (qsizetype d = 0; d < out.size(); ++d)
        out[d].second.reserve(counts[size_t(d)]);
    // Each day oldest first.
    for (qsizetype i = listed.size() - 1; i >= 0; --i)
        out[dayOf[size_t(i)]].second.append(listed.at(i).scene);
    return out;
}

bool plainKeys(const QList<Listed> &listed) {
    return std::all_of(listed.begin(), listed.end(),
                       [](const Listed &l) { return plainKey(l.key); });
}

// The listing of an index that took the stems of a second listing (disjoint from the first),
// made by merging the two instead of sorting every scene again. Scenes with the same start
// key stay in the index's stem order, as the full sort leaves them; when a listing holds such
// a tie in another order, nothing is merged and the caller sorts afresh.
std::optional<QList<Listed>> mergeListings(const QList<Listed> &a, QList<Listed> b,
                                           const SceneIndex &index) {
    QHash<QString, qsizetype> positions; // made at the first tie between stems
    const auto position = [&](const QString &stem) {
        if (positions.isEmpty())
            for (qsizetype i = 0; i < index.stems().size(); ++i)
                positions.insert(index.stems()[i], i);
        return positions.value(stem, -1);
    };
    const auto inIndexOrder = [&](const QList<Listed> &list) {
        for (qsizetype i = 1; i < list.size(); ++i)
            if (list[i - 1].key == list[i].key && list[i - 1].scene.stem != list[i].scene.stem &&
                position(list[i - 1].scene.stem) > position(list[i].scene.stem))
                return false;
        return true;
    };
    if (!inIndexOrder(a) || !inIndexOrder(b))
        return std::nullopt;
    QList<Listed> out;
    out.reserve(a.size() + b.size());
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool first = a[i].key != b[j].key
                               ? a[i].key > b[j].key
                               : position(a[i].scene.stem) < position(b[j].scene.stem);
        if (first)
            out.append(a[i++]);
        else
            out.append(std::move(b[j++]));
    }
    while (i < a.size())
        out.append(a[i++]);
    while (j < b.size())
        out.append(std::move(b[j++]));
    return out;
}

} // namespace vorela
