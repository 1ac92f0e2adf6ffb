// The home screen's columns: what the middle column (days, categories, the search, drafts),
// the detail pane and the narrow layout's chips are made from, and the keys that say when
// each must be made again.
#include "ui/home/home.h"

#include "core/library/templates.h"
#include "core/retrieval/day_wording.h"
#include "core/retrieval/recall.h"
#include "core/retrieval/search_service.h"
#include "ui/home/top_bar.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace vorela {

QString Home::middleKey() const {
    if (searching())
        return QStringLiteral("search:") + m_query;
    if (inDrafts())
        return QStringLiteral("drafts");
    return topic();
}

QString Home::detailKey() const {
    if (const auto d = draft())
        return QStringLiteral("draft:") + d->file + u'\n' + d->title + u'\n' + d->text;
    if (inDrafts())
        return QStringLiteral("drafts");
    const auto s = scene();
    if (!s)
        return searching() ? QStringLiteral("nothing found:") + m_query +
                                 (draftHits().isEmpty() ? QString() : QStringLiteral("\ndrafts"))
                           : QStringLiteral("none");
    // The search is part of it: its terms are marked in the detail.
    return QStringLiteral("scene:") + (searching() ? m_query : QString()) + u'\n' + s->stem +
           u'\n' + QString::fromStdString(s->map().dump());
}

QWidget *Home::makeMiddle(bool narrow, QWidget *reuse) {
    ColumnArgs a;
    a.store = m_store;
    a.reuse = reuse;
    a.topic = topic();
    a.scenes = scenes();
    a.topInset = narrow ? 20 : 34;
    a.askKey = m_askKey;
    a.onOpenFound = [this](const Scene &s) { openFound(s); };
    if (m_searchService)
        a.recall = [this](RecallInput in) {
            in.scenes = m_searchService->scenes();
            in.words = wordSearchOf(*m_searchService);
            QList<Recalled> out = vorela::recall(in);
            // Each term was a query of its own: the search column's answer is asked again, and
            // the rest of it found as before.
            if (searching()) {
                m_searchService->answer(m_query);
                findRestLater();
            }
            return out;
        };
    const auto shownScene = narrow ? std::nullopt : scene();
    const auto shownDraft = narrow ? std::nullopt : draft();
    if (narrow) {
        a.onPick = [this](const Scene &s) { openNarrow(s); };
        a.onPickDraft = [this](const Draft &d) { openNarrowDraft(d); };
    } else {
        a.onPick = [this](const Scene &s) { pickScene(s); };
        a.onPickDraft = [this](const Draft &d) { pickDraft(d); };
        if (shownScene && !shownDraft)
            a.selectedSceneId = shownScene->id();
        if (shownDraft)
            a.selectedDraftPath = shownDraft->file;
    }
    if (searching()) {
        a.hits = hits();
        a.hitsComplete = hitsComplete();
        a.searchRefused = queryBoundText(queryBound(m_query));
        a.draftHits = draftHits();
        return m_parts.searchColumn(a);
    }
    if (inDrafts()) {
        a.drafts = draftsList();
        return m_parts.draftColumn(a);
    }
    if (m_catMode) {
        a.cat = cat().value_or(QString());
        return m_parts.catColumn(a);
    }
    a.day = day().value_or(QString());
    if (a.day == arrivalDay())
        a.pending = placeholders();
    if (!narrow)
        a.onHandoff = [this] { openHandoff(); };
    for (const auto &g : daysView())
        a.days << g.first;
    a.onPickDay = [this](const QString &d) { pickDay(d); };
    return m_parts.dayColumn(a);
}

// The detail pane ends at the panel's right edge, between its rounded top and bottom corners:
// its scroll bar keeps clear of the corners' arcs and off the edge, so it stays on the card.
void Home::keepScrollBarInCard(QWidget *detail) {
    auto *area = qobject_cast<QAbstractScrollArea *>(detail);
    if (!area)
        return;
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { margin: %1px %2px %1px 0px; }")
            .arg(kPanelRadius + 4)
            .arg(4));
}

// An empty-state hint on the paper panel: no background of its own.
static QWidget *paperHint(const QString &mood, const QString &title, const QString &body) {
    auto *hint = new Hint(mood, title, body);
    hint->setFrameShape(QFrame::NoFrame);
    hint->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    hint->viewport()->setAutoFillBackground(false);
    if (hint->widget())
        hint->widget()->setAutoFillBackground(false);
    return hint;
}

QWidget *Home::makeDetail() {
    DetailArgs a;
    a.store = m_store;
    a.player = m_player;
    a.topInset = 36;
    a.onQuick = [this](const Scene &s, const QString &l, const QString &p) {
        quickAction(s, l, p);
    };
    if (m_detail)
        a.parent = m_detail->parentWidget();
    if (const auto d = draft()) {
        a.draft = d;
        return m_parts.draftDetail(a);
    }
    if (inDrafts())
        return new Hint(
            QStringLiteral("wave"), QStringLiteral("还没有成稿"),
            QStringLiteral("在对话里让阿禾写好东西，点回答下面的「存成稿」，就存到这里。"));
    const auto s = scene();
    // A search that found no recording says so about the query itself, not that the library
    // is empty.
    if (!s && searching()) {
        const QString q = m_query.trimmed();
        if (!draftHits().isEmpty())
            return paperHint(QStringLiteral("sleep"), QStringLiteral("录音里没找到「%1」").arg(q),
                             QStringLiteral("左边列出了写到它的成稿，点一篇在这里看。"));
        return paperHint(
            QStringLiteral("sleep"), QStringLiteral("没找到「%1」").arg(q),
            QStringLiteral("换个词再搜，或者在左边下面问问阿禾，模糊说说也能帮你找。"));
    }
    if (!s)
        return paperHint(QStringLiteral("sleep"), QStringLiteral("还没有内容"),
                         QStringLiteral("有录音以后，点左边任意一段，这里看要点和逐字稿。"));
    a.scene = s;
    if (searching())
        a.query = m_query;
    return m_parts.sceneDetail(a);
}

QWidget *Home::makeChips() {
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("chipStrip"));
    area->setFixedHeight(48);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    auto *inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    m_compactSwitch->setParent(inner);
    row->addWidget(m_compactSwitch);
    m_compactSwitch->show();
    auto addChip = [&](const QString &label, bool selected, std::function<void()> onTap) {
        auto *chip = new FlatButton(FlatButton::Kind::Text, label, QString(), inner);
        chip->setObjectName(QStringLiteral("choiceChip"));
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setMinHeight(32);
        chip->setPaddingX(12);
        if (selected)
            chip->setColors(K::ink, K::paper);
        else
            chip->setColors(K::paper, K::inkSoft);
        connect(chip, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
        row->addWidget(chip);
    };
    if (m_catMode) {
        const auto current = cat();
        for (const auto &g : catsView()) {
            const QString name = g.first;
            addChip(catFolder(name) + u' ' + QString::number(g.second.size()), current == name,
                    [this, name] { pickCat(name); });
        }
        addChip(kDrafts + u' ' + QString::number(draftsList().size()), current == kDrafts,
                [this] { pickCat(kDrafts); });
    } else {
        const auto current = day();
        for (const auto &g : daysView()) {
            const QString key = g.first;
            addChip(dayTitle(key, true), current == key, [this, key] { pickDay(key); });
        }
    }
    row->addStretch();
    area->setWidget(inner);
    return area;
}

} // namespace vorela
