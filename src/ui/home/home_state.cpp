// The home screen's state as shown: the store's views cached until it changes, the getters
// that resolve the picks (the hits asked of the search service), and the notice at start.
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
    static const QList<SearchHit> none;
    return m_searchService ? m_searchService->answer(m_query).hits() : none;
}

bool Home::hitsComplete() const {
    return !m_searchService || m_searchService->answer(m_query).complete();
}

void Home::findRestLater() {
    if (m_findingRest)
        return;
    m_findingRest = true;
    afterPaint(this, [this] {
        m_findingRest = false;
        // Only the answer shown goes on: one the store's change dropped is asked afresh by the
        // rebuild that change queued.
        SearchAnswer *answer = m_searchService ? m_searchService->kept(m_query) : nullptr;
        if (!answer || answer->complete())
            return;
        if (answer->findMore(SearchService::kFindSliceNs))
            scheduleRebuild();
        else
            findRestLater();
    });
}

const QList<DraftHit> &Home::draftHits() const {
    static const QList<DraftHit> none;
    return m_searchService ? m_searchService->draftHits(m_query) : none;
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
            SearchAnswer &answer = m_searchService->answer(m_query);
            if (const auto p = _focus(m_searchService->scenes(), m_pickedSceneId);
                p && answer.matches(*p))
                return p;
            for (const auto &item : list)
                if (sceneOf(item).todo() > 0)
                    return sceneOf(item);
            if (auto first = answer.firstAmong([](const Scene &s) { return s.todo() > 0; }))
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
