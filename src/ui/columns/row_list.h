#pragma once
// The list of a middle column: scene rows, draft rows and group headings in one list view,
// painted by a delegate so that thousands of rows scroll smoothly. Clicking a scene or draft
// row reports it; headings are not clickable.

#include "core/draft.h"
#include "core/scene.h"
#include "core/search.h"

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

    static constexpr int kSideInset = 14;

signals:
    void scenePicked(const vorela::Scene &scene);
    void draftPicked(const vorela::Draft &draft);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void updateGeometries() override;
    void wheelEvent(QWheelEvent *e) override;

private:
    RowModel *m_model;
    // The scroll position setRows keeps, until the layout has room for it.
    std::optional<int> m_pendingScroll;
    RowDelegate *m_delegate;
    QString m_empty;
};

} // namespace vorela
