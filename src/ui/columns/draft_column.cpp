#include "ui/columns/draft_column.h"

#include "ui/shared/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorela {

DraftColumn::DraftColumn(QWidget *parent) : ListColumn(parent) {}

void DraftColumn::setDrafts(const QList<Draft> &drafts, const std::optional<QString> &selectedPath,
                            int top) {
    setTop(top);
    QVBoxLayout *extra = resetHeader(QStringLiteral("成稿"));
    addStat(Glyph::EditNote, QString::number(drafts.size()) + QStringLiteral(" 篇"));
    auto *line = new QLabel(
        QStringLiteral("在对话里让阿禾写好的东西，点「存成稿」存在资料文件夹的「成稿」里"));
    line->setObjectName(QStringLiteral("columnDescription"));
    line->setWordWrap(true);
    K::TextStyle{K::font(12), K::muted, 1.4}.apply(line);
    extra->addSpacing(8);
    extra->addWidget(line);

    QList<ListRow> rows;
    for (const Draft &d : drafts)
        rows << ListRow::ofDraft(d, selectedPath && d.file == *selectedPath);
    list()->setEmptyText(QStringLiteral("还没有成稿"));
    list()->setAccessibleName(QStringLiteral("成稿列表"));
    list()->setRows(rows);
    showContent();
}

} // namespace vorela
