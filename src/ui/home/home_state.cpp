// The home screen's state as shown: the store's views cached until it changes, the getters
// that resolve the picks, the search index made while idle, and the notice at start.
#include "ui/home/home.h"

#include "ui/shared/after_paint.h"

#include <QTimer>

#include <algorithm>

namespace vorela {

QString startNotice(const Store *store) {
    if (!store)
        return {};
    QStringList parts;
    if (!store->loadWarning().isEmpty())
        parts << store->loadWarning();
    // A keyring that did not answer while the secrets were read: a missing model key or
    // device token is not silent.
    parts << store->secretNotices();
    if (const qsizetype n = store->byStem().malformedCount(); n > 0)
        parts << QStringLiteral(
                     "有 %1 个场景的内容格式不对，先没列出来；结果文件改好后重新打开就会回来。")
                     .arg(n);
    return parts.join(u'\n');
}

bool Home::indexWarm() const {
    return m_index && !m_indexStale && m_index->size() == allScenes().size() &&
           m_index->waiting() == 0;
}

void Home::warmIndex() {
    // A slice at a time between other events, so the first search finds the index made. After
    // a store change (the older part of a big library coming in, a pass's new scenes) the
    // index takes the new list at once, keeping what it folded, and folds the rest from here.
    if (!m_index)
        m_index.emplace();
    if (m_indexStale) {
        m_index->adopt(allScenes());
        m_indexStale = false;
        // Taking a big list is a turn of its own; folding starts at the next.
        m_warming = true;
        m_warmSlice->start();
        return;
    }
    m_warming = !m_index->warm(kIndexWarmSlice);
    if (m_warming)
        m_warmSlice->start();
}

// ---- views, cached until the store changes ----

const SceneGroups &Home::daysView() const {
    if (!m_days) {
        m_days = m_store ? m_store->days() : SceneGroups{};
        // Recordings on their way show on the day they arrive, which is listed meanwhile
        // (newest first, like the others), even before it has a scene.
        if (!placeholders().isEmpty()) {
            const QString today = arrivalDay();
            auto at = std::find_if(m_days->begin(), m_days->end(),
                                   [&today](const auto &g) { return g.first <= today; });
            if (at == m_days->end() || at->first != today)
                m_days->insert(at, {today, QList<Scene>{}});
        }
    }
    return *m_days;
}

const SceneGroups &Home::catsView() const {
    if (!m_cats)
        m_cats = m_store ? m_store->byCategory() : SceneGroups{};
    return *m_cats;
}

const QList<Scene> &Home::allScenes() const {
    if (!m_allScenes)
        m_allScenes = m_store ? m_store->scenes() : QList<Scene>{};
    return *m_allScenes;
}

QList<Draft> Home::draftsList() const {
    return m_store ? m_store->drafts() : QList<Draft>{};
}

// ---- getters ----

bool Home::searching() const {
    // A query past the search's bounds shows the search column too, with the reason.
    return !searchTerms(m_query).isEmpty() || queryBound(m_query) != QueryBound::Fine;
}

std::optional<QString> Home::day() const {
    const SceneGroups &days = daysView();
    if (days.isEmpty())
        return std::nullopt;
    if (m_pickedDay)
        for (const auto &g : days)
            if (g.first == *m_pickedDay)
                return g.first;
    // The newest day with scenes: the day listed only for recordings on their way does not
    // take the user away from what they read, unless there is nothing else.
    for (const auto &g : days)
        if (!g.second.isEmpty())
            return g.first;
    return days.first().first;
}

std::optional<QString> Home::cat() const {
    if (m_pickedCat == kDrafts)
        return kDrafts;
    const SceneGroups &cats = catsView();
    if (cats.isEmpty())
        return std::nullopt;
    if (m_pickedCat)
        for (const auto &g : cats)
            if (g.first == *m_pickedCat)
                return g.first;
    return cats.first().first;
}

QString Home::topic() const {
    return m_catMode ? QStringLiteral("cat:") + cat().value_or(QString())
                     : QStringLiteral("day:") + day().value_or(QString());
}

QList<Scene> Home::scenes() const {
    if (m_catMode) {
        const auto c = cat();
        if (c && *c != kDrafts)
            for (const auto &g : catsView())
                if (g.first == *c)
                    return g.second;
        return {};
    }
    if (const auto d = day())
        for (const auto &g : daysView())
            if (g.first == *d)
                return g.second;
    return {};
}

bool Home::inDrafts() const {
    return m_catMode && cat() == kDrafts && !searching();
}

const QList<SearchHit> &Home::hits() const {
    if (!m_cachedHits) {
        if (!m_results) {
            // The index is made at the first search and brought up to date after store
            // changes, reusing the folded fields of every scene that did not change.
            if (!m_index)
                m_index.emplace(allScenes());
            else if (m_indexStale || m_index->size() != allScenes().size())
                m_index->update(allScenes()); // also finishes one still being warmed
            m_indexStale = false;
            m_results.emplace(*m_index, m_query);
            // More than the tallest window shows; the rest follows after the first paint.
            m_results->ensure(kFirstHits);
        }
        QList<SearchHit> list;
        list.reserve(m_results->certain());
        for (qsizetype i = 0; i < m_results->certain(); ++i)
            list.append(m_results->hitLater(i));
        m_cachedHits = std::move(list);
        if (!m_results->complete())
            findRestLater();
    }
    return *m_cachedHits;
}

bool Home::hitsComplete() const {
    hits();
    return m_results && m_results->complete();
}

void Home::dropHits() const {
    m_cachedHits.reset();
    m_results.reset();
}

void Home::findRestLater() const {
    if (m_findingRest)
        return;
    m_findingRest = true;
    afterPaint(const_cast<Home *>(this), [this] {
        m_findingRest = false;
        if (!m_results || m_results->complete())
            return;
        if (m_results->advance(kFindSliceNs)) {
            m_cachedHits.reset();
            const_cast<Home *>(this)->scheduleRebuild();
        } else {
            findRestLater();
        }
    });
}

const QList<DraftHit> &Home::draftHits() const {
    if (!m_cachedDraftHits)
        m_cachedDraftHits = m_parts.searchDrafts(draftsList(), m_query);
    return *m_cachedDraftHits;
}

std::optional<Scene> Home::scene() const {
    // A rebuild asks several times (the column, the detail and its key) with nothing changed
    // in between: the answer is worked out once per rebuild.
    if (m_sceneDuringRebuild)
        return *m_sceneDuringRebuild;
    std::optional<Scene> found = findScene();
    if (m_inRebuild)
        m_sceneDuringRebuild = found;
    return found;
}

std::optional<Scene> Home::findScene() const {
    // Walks the hits or the topic's scenes in place (thousands of hits while searching).
    const std::string picked = m_pickedSceneId ? m_pickedSceneId->toStdString() : std::string();
    const auto pick = [&](const auto &list, const auto &sceneOf) -> std::optional<Scene> {
        if (list.isEmpty())
            return std::nullopt;
        if (m_pickedSceneId)
            for (const auto &item : list)
                if (sceneOf(item).hasId(picked))
                    return sceneOf(item);
        if (searching() && !hitsComplete()) {
            // Only the leading hits are found yet: the scene to open may lie further down, a
            // picked scene that is a hit or the first hit with to-dos; neither needs the rest.
            if (const auto p = _focus(allScenes(), m_pickedSceneId); p && m_results->matches(*p))
                return p;
            for (const auto &item : list)
                if (sceneOf(item).todo() > 0)
                    return sceneOf(item);
            if (auto first = m_results->firstAmong([](const Scene &s) { return s.todo() > 0; }))
                return first;
            return sceneOf(list.first());
        }
        for (const auto &item : list)
            if (sceneOf(item).todo() > 0)
                return sceneOf(item);
        return sceneOf(list.first());
    };
    if (searching())
        return pick(hits(), [](const SearchHit &h) -> const Scene & { return h.scene; });
    return pick(scenes(), [](const Scene &s) -> const Scene & { return s; });
}

std::optional<Draft> Home::draft() const {
    if (searching()) {
        if (m_pickedDraftPath)
            for (const DraftHit &h : draftHits())
                if (h.draft.file == *m_pickedDraftPath)
                    return h.draft;
        return std::nullopt;
    }
    if (inDrafts()) {
        const QList<Draft> drafts = draftsList();
        if (drafts.isEmpty())
            return std::nullopt;
        if (m_pickedDraftPath)
            for (const Draft &d : drafts)
                if (d.file == *m_pickedDraftPath)
                    return d;
        return drafts.first();
    }
    return std::nullopt;
}

int Home::middleWidth(int windowWidth) {
    return std::clamp(int(0.36 * windowWidth), 360, 470);
}

} // namespace vorela
