// The home screen's stand-in parts: plain widgets used where the caller gives no part, so the
// screen can be built and tested on its own.
#include "ui/home/home.h"

#include "ui/columns/draft_column.h"
#include "ui/columns/scene_column.h"
#include "ui/shared/decorations.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorela {

namespace {

// ---- stand-ins for the parts built elsewhere ----

QListWidget *plainList(QWidget *parent = nullptr) {
    auto *list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; padding: 0 8px; }"
                                       "QListWidget::item { padding: 6px 10px; }"
                                       "QListWidget::item:selected { background: %1; color: %2; "
                                       "border-radius: 8px; }")
                            .arg(K::sand.name(), K::ink.name()));
    return list;
}

QWidget *navStandIn(const NavArgs &a, bool cats) {
    auto *list = plainList();
    list->setObjectName(cats ? QStringLiteral("catNav") : QStringLiteral("dayNav"));
    QStringList keys;
    for (const auto &[key, count] : a.entries) {
        const QString label = cats ? key : dayTitle(key);
        auto *item = new QListWidgetItem(QStringLiteral("%1  %2").arg(label).arg(count), list);
        item->setData(Qt::UserRole, key);
        keys << key;
    }
    if (cats) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(Home::kDrafts).arg(a.draftCount), list);
        item->setData(Qt::UserRole, Home::kDrafts);
        keys << Home::kDrafts;
    }
    list->setCurrentRow(int(keys.indexOf(a.current)));
    QObject::connect(list, &QListWidget::itemClicked, list, [fn = a.onPick](QListWidgetItem *it) {
        if (fn)
            fn(it->data(Qt::UserRole).toString());
    });
    return list;
}

QWidget *detailStandIn(const QString &name, const QString &title, const QString &body,
                       int topInset) {
    auto *area = new QScrollArea;
    area->setObjectName(name);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(28, 20 + topInset, 28, 20);
    auto *t = new QLabel(title);
    t->setWordWrap(true);
    K::title(26).apply(t);
    col->addWidget(t);
    col->addWidget(new Squiggle(96));
    auto *b = new QLabel(body);
    b->setWordWrap(true);
    b->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(b);
    col->addStretch();
    area->setWidget(inner);
    return area;
}

std::optional<QString> optionalText(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

void connectColumn(ListColumn *c, const ColumnArgs &a) {
    QObject::connect(c, &ListColumn::scenePicked, c, [fn = a.onPick](const Scene &s) {
        if (fn)
            fn(s);
    });
    QObject::connect(c, &ListColumn::draftPicked, c, [fn = a.onPickDraft](const Draft &d) {
        if (fn)
            fn(d);
    });
}

} // namespace

HomeParts HomeParts::defaults() {
    HomeParts p;
    p.dayNav = [](const NavArgs &a) { return navStandIn(a, false); };
    p.catNav = [](const NavArgs &a) { return navStandIn(a, true); };
    // A column given back for reuse is brought up to date and keeps its connections; days,
    // categories and searches share one kind of column, named after what it shows.
    p.dayColumn = [](const ColumnArgs &a) -> QWidget * {
        auto *c = qobject_cast<SceneColumn *>(a.reuse);
        if (!c) {
            c = new SceneColumn;
            connectColumn(c, a);
        }
        c->setObjectName(QStringLiteral("dayColumn"));
        QWidget *handoff = a.onHandoff ? makeHandoffButton(false, a.onHandoff, c) : nullptr;
        c->setPending(a.pending);
        c->setDay(a.day.isEmpty() ? std::nullopt : std::optional<QString>(a.day), a.scenes,
                  optionalText(a.selectedSceneId), handoff);
        c->setTop(a.topInset);
        return c;
    };
    p.catColumn = [](const ColumnArgs &a) -> QWidget * {
        auto *c = qobject_cast<SceneColumn *>(a.reuse);
        if (!c) {
            c = new SceneColumn;
            connectColumn(c, a);
        }
        c->setObjectName(QStringLiteral("catColumn"));
        c->setCategory(optionalText(a.cat), a.scenes, optionalText(a.selectedSceneId), a.topInset);
        return c;
    };
    p.searchColumn = [](const ColumnArgs &a) -> QWidget * {
        auto *c = qobject_cast<SceneColumn *>(a.reuse);
        if (!c) {
            c = new SceneColumn;
            connectColumn(c, a);
        }
        c->setObjectName(QStringLiteral("searchColumn"));
        c->setResults(a.hits, a.draftHits, optionalText(a.selectedSceneId),
                      optionalText(a.selectedDraftPath), a.topic, a.scenes, a.topInset,
                      a.hitsComplete, a.searchRefused);
        return c;
    };
    p.draftColumn = [](const ColumnArgs &a) -> QWidget * {
        auto *c = qobject_cast<DraftColumn *>(a.reuse);
        if (!c) {
            c = new DraftColumn;
            c->setObjectName(QStringLiteral("draftColumn"));
            connectColumn(c, a);
        }
        c->setDrafts(a.drafts, optionalText(a.selectedDraftPath), a.topInset);
        return c;
    };
    p.sceneDetail = [](const DetailArgs &a) {
        const Scene &s = *a.scene;
        return detailStandIn(QStringLiteral("sceneDetail"), s.title(),
                             s.minutesMd().isEmpty() ? s.body() : s.minutesMd(), a.topInset);
    };
    p.draftDetail = [](const DetailArgs &a) {
        return detailStandIn(QStringLiteral("draftDetail"), a.draft->title, a.draft->text,
                             a.topInset);
    };
    p.playerBar = [](Player *) -> QWidget * { return nullptr; };
    return p;
}

std::optional<Scene> _focus(const QList<Scene> &scenes, const std::optional<QString> &id) {
    if (!id)
        return std::nullopt;
    const std::string want = id->toStdString();
    for (const Scene &s : scenes)
        if (s.hasId(want))
            return s;
    return std::nullopt;
}

} // namespace vorela
