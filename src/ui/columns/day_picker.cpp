#include "ui/columns/day_picker.h"

#include "core/retrieval/day_wording.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>

namespace vorela {

namespace {

constexpr const char *kPickerName = "dayPicker";
constexpr const char *kOpenerName = "dayPickerOpener";

QString dayKey(QDate d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A small calendar beside the date title: the title's click target for the keyboard (it takes
// focus, Space opens the picker) and a sign that the title opens one.
class CalendarButton : public QAbstractButton {
public:
    explicit CalendarButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("dayPickerButton"));
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("选一天"));
        setAccessibleName(QStringLiteral("选一天"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(K::sand);
            p.drawRoundedRect(rect(), 8, 8);
        }
        const QColor ink = underMouse() || hasFocus() ? K::coral : K::muted;
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QRectF body(7, 8.5, 14, 12);
        p.drawRoundedRect(body, 2.5, 2.5);
        p.drawLine(QPointF(body.left(), 12.5), QPointF(body.right(), 12.5));
        p.drawLine(QPointF(10.5, 6.5), QPointF(10.5, 9.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(17.5, 9.5));
    }
};

// Opens the picker on a click of the title it watches; holds what the picker is made from.
class TitleClicks : public QObject {
public:
    explicit TitleClicks(QLabel *title) : QObject(title), m_title(title) {
        setObjectName(QLatin1String(kOpenerName));
        title->installEventFilter(this);
        if (QWidget *header = title->parentWidget()) {
            m_button = new CalendarButton(header);
            connect(m_button, &QAbstractButton::clicked, this, [this] { open(); });
            place();
            m_button->show();
        }
    }
    ~TitleClicks() override {
        if (m_button)
            m_button->deleteLater();
    }
    QStringList days;
    QString current;
    QDate today;
    std::function<void(const QString &)> onPick;

    void open() {
        // The popup belongs to the title: gone with it, and found again by openDayPicker.
        auto *picker = new DayPicker(days, current, today, onPick, m_title);
        picker->adjustSize();
        const QPoint below = m_title->mapToGlobal(QPoint(0, m_title->height() + 4));
        picker->move(below);
        picker->show();
        picker->calendar()->setFocus(Qt::PopupFocusReason);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == m_title &&
            (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::Show))
            place();
        if (o == m_title && e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            open();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    // Just after the title's text, on its middle line.
    void place() {
        if (!m_button)
            return;
        const int text = m_title->fontMetrics().horizontalAdvance(m_title->text());
        const QRect at = m_title->geometry();
        m_button->move(at.left() + std::min(text, at.width()) + 6,
                       at.top() + (at.height() - m_button->height()) / 2);
        m_button->raise();
    }

    QLabel *m_title;
    QPointer<QAbstractButton> m_button;
};

} // namespace

DayPicker::DayPicker(const QStringList &days, const QString &current, QDate today,
                     std::function<void(const QString &)> onPick, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_calendar(new QCalendarWidget), m_onPick(std::move(onPick)) {
    setObjectName(QLatin1String(kPickerName));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#dayPicker { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(K::paper.name(), K::rule.name()));
    for (const QString &key : days)
        if (const QDate d = QDate::fromString(key.left(10), Qt::ISODate); d.isValid())
            m_days << d;
    std::sort(m_days.begin(), m_days.end());
    m_days.erase(std::unique(m_days.begin(), m_days.end()), m_days.end());

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(6);
    auto *hint = new QLabel(QStringLiteral("有录音的日子标了红，点一天跳过去"));
    hint->setFont(K::font(12));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(K::muted.name()));
    col->addWidget(hint);
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setAccessibleName(QStringLiteral("选一天"));
    if (!m_days.isEmpty()) {
        m_calendar->setMinimumDate(QDate(m_days.first().year(), m_days.first().month(), 1));
        m_calendar->setMaximumDate(std::max(m_days.last(), today));
    }
    // Only the days with recordings stand out: weekends read as every other day.
    QTextCharFormat plain;
    plain.setForeground(K::ink);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, plain);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, plain);
    QTextCharFormat marked;
    marked.setForeground(K::coral);
    marked.setFontWeight(QFont::Bold);
    for (const QDate &d : std::as_const(m_days))
        m_calendar->setDateTextFormat(d, marked);
    const QDate shown = QDate::fromString(current.left(10), Qt::ISODate);
    m_calendar->setSelectedDate(shown.isValid() ? shown : today);
    col->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) { pick(d); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { pick(d); });
}

QString DayPicker::target(QDate date) const {
    // The last day with recordings on or before date.
    const auto after = std::upper_bound(m_days.begin(), m_days.end(), date);
    return after == m_days.begin() ? QString() : dayKey(*std::prev(after));
}

void DayPicker::pick(QDate date) {
    const QString key = target(date);
    QPointer<QWidget> context = parentWidget();
    const auto onPick = m_onPick;
    close();
    if (key.isEmpty()) {
        showNotice(context, QStringLiteral("那天和之前都没有录音"), 3000);
        return;
    }
    if (key != dayKey(date))
        showNotice(context,
                   dayTitle(dayKey(date)) + QStringLiteral(" 没有录音，跳到了前面最近的 ") +
                       dayTitle(key),
                   4000);
    if (onPick)
        onPick(key);
}

void attachDayPicker(QLabel *title, const QStringList &days, const QString &current, QDate today,
                     std::function<void(const QString &)> onPick) {
    if (!title)
        return;
    auto *clicks = static_cast<TitleClicks *>(
        title->findChild<QObject *>(QLatin1String(kOpenerName), Qt::FindDirectChildrenOnly));
    if (!clicks)
        clicks = new TitleClicks(title);
    clicks->days = days;
    clicks->current = current;
    clicks->today = today;
    clicks->onPick = std::move(onPick);
    title->setCursor(Qt::PointingHandCursor);
    title->setToolTip(QStringLiteral("点这里选一天"));
    title->setAccessibleDescription(QStringLiteral("点这里选一天"));
}

QAbstractButton *dayPickerButton(QWidget *title) {
    QWidget *header = title ? title->parentWidget() : nullptr;
    return header ? header->findChild<QAbstractButton *>(QStringLiteral("dayPickerButton"),
                                                         Qt::FindDirectChildrenOnly)
                  : nullptr;
}

DayPicker *openDayPicker(QWidget *title) {
    return title ? title->findChild<DayPicker *>(QLatin1String(kPickerName)) : nullptr;
}

} // namespace vorela
