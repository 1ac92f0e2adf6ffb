#pragma once
// The sidebar's navigation lists: DayNav (one row per day, newest first) and CatNav (one row
// per category with its colour dot, a rule, then the drafts row). Rows are painted by a
// delegate: radius 10, 2 apart; the current row on paper with an ink semi-bold label and a
// coral count, the others transparent with an inkSoft label and a muted count.
//
// From the keyboard: ↑ ↓ Home End PageUp PageDown pick the row they move to, as a click
// does (the current row follows the keys and is kept in view); Enter picks the current row.

#include <QDate>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>

class QStringListModel;

namespace vorela {

class NavList : public QListView {
    Q_OBJECT
public:
    struct Entry {
        QString key; // what picking the row reports
        QString label;
        int count = 0;
        QColor dot;          // a category's colour dot, when valid
        bool drafts = false; // the drafts row: an edit-note icon
        bool ruleAbove = false;
        bool operator==(const Entry &) const = default;
    };
    explicit NavList(QWidget *parent = nullptr);
    void setEntries(const QList<Entry> &entries, const QString &current);
    const QList<Entry> &entries() const { return m_entries; }
    QString current() const { return m_current; }
    QRect entryRect(int row) const;
    // The month heading painted above a row (the first day of each month in the day list),
    // empty for none. It belongs to no entry: clicks and hovers on it reach no row.
    QString monthAbove(int row) const { return m_monthAbove.value(row); }
    QModelIndex indexAt(const QPoint &p) const override;

    // The row of the current entry, or -1.
    int currentRow() const;

signals:
    void picked(const QString &key);

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    friend class NavDelegate;
    QStringListModel *m_model;
    QList<Entry> m_entries;
    QString m_current;

protected:
    QHash<int, QString> m_monthAbove;
};

// Days of the store, newest first: dayTitle short and the number of scenes; the first day of
// each month carries the month's heading ("12月", with the year where it is not today's).
class DayNav : public NavList {
    Q_OBJECT
public:
    explicit DayNav(QWidget *parent = nullptr);
    void setDays(const QList<std::pair<QString, int>> &days, const QString &current,
                 QDate today = QDate::currentDate());

private:
    // What the entries were made from: the same days again only move the current one.
    QList<std::pair<QString, int>> m_days;
    QDate m_today;
};

// Categories of the store in table order, then the drafts row "成稿".
class CatNav : public NavList {
    Q_OBJECT
public:
    explicit CatNav(QWidget *parent = nullptr);
    void setCategories(const QList<std::pair<QString, int>> &cats, int draftCount,
                       const QString &current);
};

} // namespace vorela
