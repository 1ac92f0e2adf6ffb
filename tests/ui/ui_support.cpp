#include "ui_support.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace vorela::test {

Stage::Stage(QWidget *child, QSize size, QColor background) : m_child(child) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
    resize(size);
    show();
    QApplication::processEvents();
}

void clickRow(RowList *list, int row) {
    list->scrollTo(list->model()->index(row, 0));
    QApplication::processEvents();
    const QRect r = list->rowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

int rowOf(const RowList *list, const QString &title) {
    for (int i = 0; i < list->rows().size(); ++i) {
        const ListRow &r = list->rows().at(i);
        if ((r.kind == ListRow::SceneItem && r.scene.title() == title) ||
            (r.kind == ListRow::DraftItem && r.draft.title == title))
            return i;
    }
    return -1;
}

} // namespace vorela::test
