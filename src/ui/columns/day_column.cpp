// The scene column showing one day.

#include "ui/columns/scene_column.h"

#include "ui/shared/theme.h"

#include <QHBoxLayout>

namespace vorela {

SceneColumn::SceneColumn(QWidget *parent) : ListColumn(parent) {}

QString SceneColumn::welcomeText() {
    const QString text = QStringLiteral("录音卡开机、放在旁边，阿禾会自动把录音拉过来、整理好。");
#ifdef Q_OS_MACOS
    // Only macOS asks whether the app may use Bluetooth.
    return text + QStringLiteral("\n第一次会问你要不要用蓝牙，点允许。");
#else
    return text;
#endif
}

void SceneColumn::setDay(const std::optional<QString> &day, const QList<Scene> &scenes,
                         const std::optional<QString> &selectedId, QWidget *handoff, QDate today) {
    if (!day) {
        if (handoff) {
            // Made as a child of the column: hidden at once, not shown at its top left until
            // it is deleted.
            handoff->hide();
            handoff->deleteLater();
        }
        list()->setRows({});
        setAskContext({});
        showHint(QStringLiteral("wave"), QStringLiteral("还没有录音"), welcomeText());
        return;
    }
    setTop(handoff ? 34 : 20);
    resetHeader(dayTitle(*day, false, today));
    addStat(Glyph::Mic, QStringLiteral("录了 ") + duration(totalLength(scenes)));
    addStat(Glyph::Agenda, QString::number(scenes.size()) + QStringLiteral(" 个场景"));
    int todo = 0;
    for (const Scene &s : scenes)
        todo += s.todo();
    if (todo > 0)
        addStat(Glyph::Check, QString::number(todo) + QStringLiteral(" 件要办"), true);
    int coming = 0;
    for (const PendingRecView &r : std::as_const(m_pending))
        coming += pendingLine(r) ? 1 : 0;
    if (coming > 0)
        addStat(Glyph::Clock, QString::number(coming) + QStringLiteral(" 段在路上"));
    if (handoff)
        headerRow()->addWidget(handoff, 0, Qt::AlignTop | Qt::AlignRight);

    QList<ListRow> rows;
    const std::string selected8 = selectedId ? selectedId->toStdString() : std::string();
    std::optional<Scene> focus;
    for (const Scene &s : scenes) {
        const bool selected = selectedId && s.hasId(selected8);
        if (selected && !focus)
            focus = s;
        rows << ListRow::ofScene(s, selected, false);
    }
    list()->setAccessibleName(QStringLiteral("这天的场景"));
    for (const PendingRecView &r : std::as_const(m_pending))
        if (const auto line = pendingLine(r))
            rows << ListRow::ofPending(r.stem, line->title, line->note);
    list()->setRows(rows);
    setAskContext({QStringLiteral("day:") + *day,
                   QStringLiteral("问问阿禾：这天我答应了谁什么？也可以让它帮你找哪一段"), scenes,
                   focus});
    showContent();
}

} // namespace vorela
