#pragma once
// The day column's date picker: the column's date title opens a month calendar over the
// column in which the days with recordings stand out; picking one goes to it. A day without
// recordings goes to the nearest earlier day that has some and says so.

#include <QDate>
#include <QFrame>
#include <QSet>
#include <functional>

class QAbstractButton;
class QCalendarWidget;
class QLabel;

namespace vorela {

class DayPicker : public QFrame {
    Q_OBJECT
public:
    // days: the day keys with recordings ("yyyy-MM-dd", any order); current: the day shown.
    DayPicker(const QStringList &days, const QString &current, QDate today,
              std::function<void(const QString &)> onPick, QWidget *parent);
    QCalendarWidget *calendar() const { return m_calendar; }
    // The day key a pick of date goes to (date itself, else the nearest earlier day with
    // recordings), empty when there is none.
    QString target(QDate date) const;

private:
    void pick(QDate date);

    QCalendarWidget *m_calendar;
    QList<QDate> m_days; // ascending
    std::function<void(const QString &)> m_onPick;
};

// Makes title (the day column's date title) open a DayPicker under it. Called again with the
// same title it only brings the days and the pick up to date.
void attachDayPicker(QLabel *title, const QStringList &days, const QString &current, QDate today,
                     std::function<void(const QString &)> onPick);

// The calendar button made beside title, or null.
QAbstractButton *dayPickerButton(QWidget *title);
// The picker open over title's window, or null (for tests).
DayPicker *openDayPicker(QWidget *title);

} // namespace vorela
