#include "ui/home/content_parts.h"

#include "ui/ask/ask_box.h"
#include "ui/shared/widgets.h"

#include "core/retrieval/drafts.h"
#include "ui/columns/day_picker.h"
#include "ui/columns/draft_column.h"
#include "ui/columns/scene_column.h"
#include "ui/detail/draft_detail.h"
#include "ui/detail/player_bar.h"
#include "ui/detail/scene_detail.h"
#include "ui/dialogs/handoff_sheet.h"
#include "ui/home/nav_list.h"

namespace vorela {

namespace {

std::optional<QString> opt(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Shows a widget's notices at the foot of the home screen that holds it.
template <typename W> void forwardNotices(W *w) {
    QObject::connect(w, &W::notice, w, [w](const QString &text, int ms) {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *home = qobject_cast<Home *>(p)) {
                home->notify(text, ms);
                return;
            }
    });
}

void connectPicks(ListColumn *col, const ColumnArgs &a) {
    if (a.onPick)
        QObject::connect(col, &ListColumn::scenePicked, col,
                         [f = a.onPick](const Scene &s) { f(s); });
    if (a.onPickDraft)
        QObject::connect(col, &ListColumn::draftPicked, col,
                         [f = a.onPickDraft](const Draft &d) { f(d); });
}

// The one ask panel lives under the list of every scene column.
void hostAsk(ListColumn *col, const ColumnArgs &a, Desktop *desktop,
             const std::shared_ptr<Llm> &llm, const AskBoxArgs::Meaning &byMeaning) {
    if (a.store)
        hostAskBox(col, a.askKey, a.store, desktop, llm, a.onOpenFound, a.recall, byMeaning);
}

} // namespace

HomeParts contentParts(Desktop *desktop, HomeParts p, ContentClients clients) {
    const std::shared_ptr<Llm> llm = clients.llm;
    const AskBoxArgs::Meaning byMeaning = clients.byMeaning;
    p.dayNav = [](const NavArgs &a) -> QWidget * {
        auto *nav = qobject_cast<DayNav *>(a.reuse);
        const bool fresh = !nav;
        if (fresh)
            nav = new DayNav;
        nav->setDays(a.entries, a.current);
        if (fresh && a.onPick)
            QObject::connect(nav, &NavList::picked, nav,
                             [f = a.onPick](const QString &k) { f(k); });
        return nav;
    };
    p.catNav = [](const NavArgs &a) -> QWidget * {
        auto *nav = qobject_cast<CatNav *>(a.reuse);
        const bool fresh = !nav;
        if (fresh)
            nav = new CatNav;
        nav->setCategories(a.entries, a.draftCount, a.current);
        if (fresh && a.onPick)
            QObject::connect(nav, &NavList::picked, nav,
                             [f = a.onPick](const QString &k) { f(k); });
        return nav;
    };
    // A column given back for reuse keeps its connections and the ask panel it hosts. Days,
    // categories and searches share one kind of column, so moving between them reuses it.
    p.dayColumn = [desktop, llm, byMeaning](const ColumnArgs &a) -> QWidget * {
        auto *col = qobject_cast<SceneColumn *>(a.reuse);
        const bool fresh = !col;
        if (fresh)
            col = new SceneColumn;
        QWidget *handoff = a.onHandoff ? makeHandoffButton(false, a.onHandoff, col) : nullptr;
        col->setPending(a.pending);
        col->setDay(opt(a.day), a.scenes, opt(a.selectedSceneId), handoff);
        col->setTop(a.topInset);
        if (!a.day.isEmpty() && a.onPickDay)
            attachDayPicker(col->titleLabel(), a.days, a.day, QDate::currentDate(), a.onPickDay);
        if (fresh) {
            connectPicks(col, a);
            hostAsk(col, a, desktop, llm, byMeaning);
        }
        return col;
    };
    p.catColumn = [desktop, llm, byMeaning](const ColumnArgs &a) -> QWidget * {
        auto *col = qobject_cast<SceneColumn *>(a.reuse);
        const bool fresh = !col;
        if (fresh)
            col = new SceneColumn;
        col->setCategory(opt(a.cat), a.scenes, opt(a.selectedSceneId), a.topInset);
        if (fresh) {
            connectPicks(col, a);
            hostAsk(col, a, desktop, llm, byMeaning);
        }
        return col;
    };
    p.searchColumn = [desktop, llm, byMeaning](const ColumnArgs &a) -> QWidget * {
        auto *col = qobject_cast<SceneColumn *>(a.reuse);
        const bool fresh = !col;
        if (fresh)
            col = new SceneColumn;
        col->setResults(a.hits, a.draftHits, opt(a.selectedSceneId), opt(a.selectedDraftPath),
                        a.topic, a.scenes, a.topInset, a.hitsComplete, a.searchRefused);
        if (fresh) {
            connectPicks(col, a);
            hostAsk(col, a, desktop, llm, byMeaning);
        }
        return col;
    };
    p.draftColumn = [](const ColumnArgs &a) -> QWidget * {
        auto *col = qobject_cast<DraftColumn *>(a.reuse);
        const bool fresh = !col;
        if (fresh)
            col = new DraftColumn;
        col->setDrafts(a.drafts, opt(a.selectedDraftPath), a.topInset);
        if (fresh)
            connectPicks(col, a);
        return col;
    };
    p.sceneDetail = [desktop, makeNote = std::move(clients.makeNote),
                     can = std::move(clients.canRetranscribe),
                     redo = std::move(clients.retranscribe)](const DetailArgs &a) -> QWidget * {
        auto *d = new SceneDetail(*a.scene, a.player, a.store, desktop, a.topInset, a.onQuick,
                                  makeNote, a.parent);
        if (can && redo && can(a.scene->stem))
            d->offerRetranscribe([redo, stem = a.scene->stem] { redo(stem); });
        if (!a.query.isEmpty())
            d->showSearch(a.query);
        forwardNotices(d);
        return d;
    };
    p.draftDetail = [desktop](const DetailArgs &a) -> QWidget * {
        auto *d = new DraftDetail(*a.draft, desktop, a.topInset, a.parent);
        forwardNotices(d);
        return d;
    };
    p.playerBar = [](Player *player) -> QWidget * { return new PlayerBar(player); };
    p.showHandoff = [desktop](QWidget *w, Store *s, const QString &d, const QList<Scene> &sc) {
        showHandoff(w, s, desktop, d, sc);
    };
    return p;
}

} // namespace vorela
