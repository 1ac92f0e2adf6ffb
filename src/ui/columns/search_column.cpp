// The scene column showing the results of a search.

#include "ui/columns/scene_column.h"

namespace vorela {

void SceneColumn::setResults(const QList<SearchHit> &hits, const QList<DraftHit> &draftHits,
                             const std::optional<QString> &selectedId,
                             const std::optional<QString> &selectedDraftPath, const QString &topic,
                             const QList<Scene> &modeScenes, int top, bool complete,
                             const QString &refused) {
    setTop(top);
    resetHeader(QStringLiteral("搜索结果"));
    if (!refused.isEmpty())
        addStat(Glyph::Search, QStringLiteral("没有搜"));
    else if (!hits.isEmpty())
        addStat(Glyph::Search, QStringLiteral("找到 ") + QString::number(hits.size()) +
                                   (complete ? QString() : QStringLiteral("+")) +
                                   QStringLiteral(" 段"));
    else if (!draftHits.isEmpty())
        addStat(Glyph::Search, QStringLiteral("录音里没找到"));
    else
        addStat(Glyph::Search, QStringLiteral("没找到"));
    if (!draftHits.isEmpty())
        addStat(Glyph::EditNote, QString::number(draftHits.size()) + QStringLiteral(" 篇成稿"));

    QList<ListRow> rows;
    rows.reserve(draftHits.size() + hits.size());
    const std::string selected8 = selectedId ? selectedId->toStdString() : std::string();
    for (const DraftHit &d : draftHits)
        rows << ListRow::ofDraft(d.draft, selectedDraftPath && d.draft.file == *selectedDraftPath,
                                 d.snippet);
    std::optional<Scene> focus;
    for (const SearchHit &h : hits) {
        const bool selected = selectedId && h.scene.hasId(selected8);
        if (selected && !focus)
            focus = h.scene;
        rows << ListRow::ofHit(h, selected);
    }
    list()->setEmptyText(refused.isEmpty() ? QStringLiteral("没找到，试试在下面问阿禾") : refused);
    list()->setRows(rows);
    setAskContext(
        {topic, QStringLiteral("问问阿禾：模糊说说那天大概聊了啥，让它帮你找"), modeScenes, focus});
    showContent();
}

} // namespace vorela
