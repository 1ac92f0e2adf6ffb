#pragma once
// The list of a middle column: scene rows, draft rows and group headings in one list view,
// painted by a delegate so that thousands of rows scroll smoothly. Clicking a scene or draft
// row reports it; headings are not clickable.
//
// From the keyboard: ↑ ↓ Home End PageUp PageDown move among the scene and draft rows and
// Enter reports the row, as a click does. While the list shows a selected row (the wide
// layout, where a click opens the row beside the list) a move reports the row it reaches at
// once, so the selection and what is open follow the keys. A list without a selection (the
// narrow layout, where a click opens a page over the list) moves a cursor instead, ringed,
// and Enter opens its row. The row moved to is scrolled into view and kept there when the
// rows come back rebuilt. Other keys (Space, ← →) go on to the screen.

#include "core/retrieval/draft.h"
#include "core/retrieval/search.h"
#include "core/storage/scene.h"
#include "ui/columns/scene_row.h"
#include "ui/shared/list_keys.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace vorela {

struct ListRow {
    // Pending: a recording not yet turned into scenes (heading: its stage line, count: the
    // line under it, stem: the recording); it cannot be picked, like a heading.
    enum Kind { SceneItem, DraftItem, Heading, Pending };
    Kind kind = SceneItem;
    Scene scene;
    Draft draft;
    // Made from `later` when the row is first measured or painted.
    mutable std::optional<Snippet> snippet;
    LaterSnippet later;
    bool selected = false;
    bool showDate = false;
    // Heading: the group's name and, when not empty, its count text (such as "2 次").
    QString heading;
    QString count;
    QString stem;

    ListRow() = default;
    // A scene row; made with its scene, as a default scene makes a map of its own first
    // (thousands of rows for a search).
    explicit ListRow(Scene s) : scene(std::move(s)) {}

    static ListRow ofScene(const Scene &s, bool selected, bool showDate,
                           std::optional<Snippet> snippet = std::nullopt);
    // A search hit: its snippet as found, or made when first needed.
    static ListRow ofHit(const SearchHit &hit, bool selected);
    static ListRow ofDraft(const Draft &d, bool selected,
                           std::optional<Snippet> snippet = std::nullopt);
    static ListRow ofHeading(const QString &name, const QString &count = {});
    static ListRow ofPending(const QString &stem, const QString &title, const QString &note);
    // What the row stands for (a scene, a draft or a heading), alike across rebuilds.
    QString key() const;
    // The snippet shown under the row, if any.
    const Snippet *shownSnippet() const;
};

class RowModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<ListRow> rows);
    const QList<ListRow> &rows() const { return m_rows; }
    // Marks row as the selected one (and no other), until the rows are set again.
    void select(int row);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<ListRow> m_rows;
};

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowDelegate(QListView *view);
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void clearCache() const { m_heights.clear(); }

private:
    QListView *m_view;
    mutable QHash<int, int> m_heights; // row -> height at m_width
    mutable int m_width = -1;
    mutable RowTextCache m_text; // the rows' text as painted last
};

class RowList : public QListView {
    Q_OBJECT
public:
    explicit RowList(QWidget *parent = nullptr);
    void setRows(QList<ListRow> rows);
    const QList<ListRow> &rows() const { return m_model->rows(); }
    // Shown centred when there are no rows.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_empty; }
    // The visual rect of a row, for tests that click it.
    QRect rowRect(int row) const;
    // The row the keys move from: the selected row, else the cursor; -1 for none.
    int cursorRow() const;

    static constexpr int kSideInset = 14;

signals:
    void scenePicked(const vorela::Scene &scene);
    void draftPicked(const vorela::Draft &draft);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void updateGeometries() override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    // Reports row as a click does.
    void pick(int row);
    // Where each row lies, from the delegate's heights.
    QList<KeyRow> keyRows() const;
    // Scrolls so that row shows.
    void reveal(int row);

    RowModel *m_model;
    // The scroll position setRows keeps, until the layout has room for it.
    std::optional<int> m_pendingScroll;
    RowDelegate *m_delegate;
    QString m_empty;
    // The key (ListRow::key) of the row the keyboard or the mouse went to last.
    QString m_cursor;
    // The row just moved to by a key: kept in view when the rows are set again.
    QString m_reveal;
};

} // namespace vorela
