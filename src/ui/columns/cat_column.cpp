// The scene column showing one category.

#include "ui/columns/scene_column.h"

#include "core/library/templates.h"
#include "ui/shared/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorela {

QList<SceneColumn::Group> SceneColumn::groups(const QString &category, const QList<Scene> &scenes) {
    QList<Group> out;
    QHash<QString, qsizetype> at;
    const bool bySubject = category == fieldCat().name;
    for (const Scene &s : scenes) {
        QString key = bySubject ? s.subject() : s.dayKey();
        if (bySubject && key.isEmpty())
            key = QStringLiteral("没写对象");
        auto it = at.constFind(key);
        if (it == at.constEnd()) {
            at.insert(key, out.size());
            out.append({key, {s}});
        } else {
            out[*it].scenes.append(s);
        }
    }
    return out;
}

void SceneColumn::setCategory(const std::optional<QString> &category, const QList<Scene> &scenes,
                              const std::optional<QString> &selectedId, int top, QDate today) {
    if (!category) {
        list()->setRows({});
        setAskContext({});
        showHint(QStringLiteral("wave"), QStringLiteral("还没有录音"),
                 QStringLiteral("整理好以后，这里按类别看：会议纪要、商务洽谈、现场调研……"));
        return;
    }
    const bool field = *category == fieldCat().name;
    const QString folder = catFolder(*category);
    const QList<Group> gs = groups(*category, scenes);

    setTop(top);
    QVBoxLayout *extra = resetHeader(folder);
    addStat(Glyph::Agenda, QString::number(scenes.size()) + QStringLiteral(" 段"));
    addStat(Glyph::Mic, QStringLiteral("共 ") + duration(totalLength(scenes)));
    if (field)
        addStat(Glyph::Place, QString::number(gs.size()) + QStringLiteral(" 个对象"));
    const QString desc = catRow(*category).desc;
    if (!desc.isEmpty()) {
        auto *d = new QLabel(desc);
        d->setObjectName(QStringLiteral("columnDescription"));
        d->setWordWrap(true);
        K::TextStyle{K::font(12), K::muted, 1.4}.apply(d);
        extra->addSpacing(8);
        extra->addWidget(d);
    }

    QList<ListRow> rows;
    const std::string selected8 = selectedId ? selectedId->toStdString() : std::string();
    std::optional<Scene> focus;
    for (const Group &g : gs) {
        rows << ListRow::ofHeading(field ? g.key : dayTitle(g.key, true, today),
                                   field ? QString::number(g.scenes.size()) + QStringLiteral(" 次")
                                         : QString());
        for (const Scene &s : g.scenes) {
            const bool selected = selectedId && s.hasId(selected8);
            if (selected && !focus)
                focus = s;
            rows << ListRow::ofScene(s, selected, field);
        }
    }
    list()->setAccessibleName(QStringLiteral("这一类的场景"));
    list()->setRows(rows);
    setAskContext(
        {QStringLiteral("cat:") + *category,
         QStringLiteral("问问阿禾：这些") + folder + QStringLiteral("里…也可以让它写东西"), scenes,
         focus});
    showContent();
}

} // namespace vorela
