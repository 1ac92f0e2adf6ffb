#include "ui/home/nav_list.h"

#include "core/library/templates.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/list_keys.h"
#include "ui/shared/theme.h"

#include <QDate>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>

namespace vorela {

namespace {
constexpr int kRowHeight = 36;
constexpr int kRuleHeight = 13;
constexpr int kMonthHeight = 30;

QString monthHeading(QDate month, QDate today) {
    return month.year() == today.year()
               ? QStringLiteral("%1月").arg(month.month())
               : QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
}
constexpr int kRowRadius = 10;
} // namespace

class NavDelegate : public QStyledItemDelegate {
public:
    explicit NavDelegate(NavList *list) : QStyledItemDelegate(list), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        const auto &e = m_list->m_entries.at(index.row());
        const int month = m_list->monthAbove(index.row()).isEmpty() ? 0 : kMonthHeight;
        return {m_list->viewport()->width(),
                kRowHeight + 2 + (e.ruleAbove ? kRuleHeight : 0) + month};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const auto &e = m_list->m_entries.at(index.row());
        QRectF r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (e.ruleAbove) {
            p->setPen(QPen(K::rule, 1));
            const qreal y = r.top() + kRuleHeight / 2.0;
            p->drawLine(QPointF(r.left() + 10, y), QPointF(r.right() - 10, y));
            r.setTop(r.top() + kRuleHeight);
        }
        if (const QString month = m_list->monthAbove(index.row()); !month.isEmpty()) {
            p->setFont(K::font(12, QFont::DemiBold));
            p->setPen(K::muted);
            p->drawText(QRectF(r.left() + 12, r.top() + 8, r.width() - 24, kMonthHeight - 8),
                        Qt::AlignLeft | Qt::AlignVCenter, month);
            r.setTop(r.top() + kMonthHeight);
        }
        r.setHeight(kRowHeight);
        const bool current = e.key == m_list->m_current;
        if (current) {
            p->setPen(Qt::NoPen);
            p->setBrush(K::paper);
            p->drawRoundedRect(r, 10, 10);
        } else if (option.state & QStyle::State_MouseOver) {
            QColor shade = K::ink;
            shade.setAlphaF(0.05);
            p->setPen(Qt::NoPen);
            p->setBrush(shade);
            p->drawRoundedRect(r, 10, 10);
        }
        qreal x = r.left() + 12;
        if (e.dot.isValid()) {
            p->setPen(Qt::NoPen);
            p->setBrush(e.dot);
            p->drawEllipse(QRectF(x, r.center().y() - 4, 8, 8));
            x += 8 + 10;
        } else if (e.drafts) {
            paintGlyph(*p, Glyph::EditNote, QRectF(x - 1, r.center().y() - 8, 16, 16),
                       current ? K::coral : K::muted);
            x += 16 + 8;
        }
        const QFont countFont = K::font(12, QFont::DemiBold);
        const QString count = QString::number(e.count);
        const qreal countW = QFontMetricsF(countFont).horizontalAdvance(count);
        const QFont labelFont = K::font(14, current ? QFont::DemiBold : QFont::Normal);
        p->setFont(labelFont);
        p->setPen(current ? K::ink : K::inkSoft);
        const QRectF labelRect(x, r.top(), r.right() - 12 - countW - 8 - x, r.height());
        p->drawText(
            labelRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(labelFont).elidedText(e.label, Qt::ElideRight, labelRect.width()));
        p->setFont(countFont);
        p->setPen(current ? K::coral : K::muted);
        p->drawText(QRectF(r.right() - 12 - countW, r.top(), countW + 1, r.height()),
                    Qt::AlignVCenter | Qt::AlignRight, count);
        p->restore();
    }

private:
    NavList *m_list;
};

NavList::NavList(QWidget *parent) : QListView(parent), m_model(new QStringListModel(this)) {
    setModel(m_model);
    setItemDelegate(new NavDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.isValid() && i.row() < m_entries.size())
            emit picked(m_entries.at(i.row()).key);
    });
}

void NavList::setEntries(const QList<Entry> &entries, const QString &current) {
    // Updated in place on every store change: the list stays where the user scrolled it. The
    // same entries again (a rebuild for another reason) only move the current one.
    if (entries == m_entries) {
        if (current != m_current) {
            m_current = current;
            viewport()->update();
        }
        return;
    }
    const int scroll = verticalScrollBar()->value();
    m_entries = entries;
    m_current = current;
    // One reset for the whole list: a thousand days added row by row would each tell the view.
    QStringList labels;
    labels.reserve(entries.size());
    for (const Entry &e : entries)
        labels << e.label;
    m_model->setStringList(labels);
    verticalScrollBar()->setValue(scroll);
    viewport()->update();
}

QRect NavList::entryRect(int row) const {
    return visualRect(m_model->index(row, 0));
}

QModelIndex NavList::indexAt(const QPoint &p) const {
    // A month heading is no part of the row under it.
    const QModelIndex i = QListView::indexAt(p);
    if (i.isValid() && !monthAbove(i.row()).isEmpty() && p.y() < visualRect(i).top() + kMonthHeight)
        return {};
    return i;
}

int NavList::currentRow() const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).key == m_current)
            return i;
    return -1;
}

void NavList::paintEvent(QPaintEvent *e) {
    QListView::paintEvent(e);
    const int row = currentRow();
    if (row < 0 || !focusRingShown(this))
        return;
    // Around the row's own box (below the rule line of the drafts row and a month heading).
    QRectF shape = entryRect(row);
    if (m_entries.at(row).ruleAbove)
        shape.setTop(shape.top() + kRuleHeight);
    if (!monthAbove(row).isEmpty())
        shape.setTop(shape.top() + kMonthHeight);
    shape.setHeight(kRowHeight);
    QPainter p(viewport());
    paintFocusRing(p, shape.adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, QRectF(viewport()->rect()));
}

void NavList::keyPressEvent(QKeyEvent *e) {
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                           Qt::MetaModifier | Qt::ShiftModifier));
    const int key = e->key();
    if (plain && isListMoveKey(key)) {
        QList<KeyRow> rows;
        int y = 0;
        for (const Entry &entry : std::as_const(m_entries)) {
            const int h = kRowHeight + 2 + (entry.ruleAbove ? kRuleHeight : 0);
            rows.append({y, h, true});
            y += h;
        }
        if (const auto to = rowForKey(key, currentRow(), rows, viewport()->height())) {
            KeyRow shape = rows.at(*to);
            shape.height -= 2;
            verticalScrollBar()->setValue(
                scrollToShow(shape, verticalScrollBar()->value(), viewport()->height()));
            // Shown at once; the screen's rebuild that follows the pick agrees.
            m_current = m_entries.at(*to).key;
            viewport()->update();
            emit picked(m_current);
        }
        e->accept();
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (currentRow() >= 0)
            emit picked(m_current);
        e->accept();
        return;
    }
    e->ignore();
}

void NavList::focusInEvent(QFocusEvent *e) {
    QListView::focusInEvent(e);
    viewport()->update();
}

void NavList::focusOutEvent(QFocusEvent *e) {
    QListView::focusOutEvent(e);
    viewport()->update();
}

DayNav::DayNav(QWidget *parent) : NavList(parent) {
    setAccessibleName(QStringLiteral("日期列表"));
}

CatNav::CatNav(QWidget *parent) : NavList(parent) {
    setAccessibleName(QStringLiteral("类别列表"));
}

void DayNav::setDays(const QList<std::pair<QString, int>> &days, const QString &current,
                     QDate today) {
    if (days == m_days && today == m_today) {
        setEntries(entries(), current);
        return;
    }
    m_days = days;
    m_today = today;
    QList<Entry> entries;
    for (const auto &[day, n] : days)
        entries.append({day, dayTitle(day, true, today), n, {}, false, false});
    m_monthAbove.clear();
    QDate lastMonth;
    for (int i = 0; i < days.size(); ++i) {
        const QDate d = QDate::fromString(days[i].first.left(10), Qt::ISODate);
        if (!d.isValid())
            continue;
        const QDate month(d.year(), d.month(), 1);
        if (month != lastMonth)
            m_monthAbove.insert(i, monthHeading(month, today));
        lastMonth = month;
    }
    setEntries(entries, current);
}

void CatNav::setCategories(const QList<std::pair<QString, int>> &cats, int draftCount,
                           const QString &current) {
    QList<Entry> entries;
    for (const auto &[name, n] : cats)
        entries.append({name, catFolder(name), n, categoryColors(name).foreground, false, false});
    entries.append(
        {QStringLiteral("成稿"), QStringLiteral("成稿"), draftCount, {}, true, !cats.isEmpty()});
    setEntries(entries, current);
}

} // namespace vorela
