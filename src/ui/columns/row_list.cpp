#include "ui/columns/row_list.h"

#include "ui/columns/draft_row.h"
#include "ui/columns/pending_row.h"
#include "ui/columns/scene_row.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace vorela {

namespace {
constexpr int kHeadingHeight = 34;
}

ListRow ListRow::ofScene(const Scene &s, bool selected, bool showDate,
                         std::optional<Snippet> snippet) {
    ListRow r(s);
    r.selected = selected;
    r.showDate = showDate;
    r.snippet = std::move(snippet);
    return r;
}

ListRow ListRow::ofHit(const SearchHit &hit, bool selected) {
    ListRow r(hit.scene);
    r.selected = selected;
    r.showDate = true;
    if (hit.later)
        r.later = hit.later;
    else
        r.snippet = hit.snippet;
    return r;
}

const Snippet *ListRow::shownSnippet() const {
    if (!snippet && later)
        snippet = later();
    return snippet ? &*snippet : nullptr;
}

ListRow ListRow::ofDraft(const Draft &d, bool selected, std::optional<Snippet> snippet) {
    ListRow r;
    r.kind = DraftItem;
    r.draft = d;
    r.selected = selected;
    r.snippet = std::move(snippet);
    return r;
}

ListRow ListRow::ofHeading(const QString &name, const QString &count) {
    ListRow r;
    r.kind = Heading;
    r.heading = name;
    r.count = count;
    return r;
}

ListRow ListRow::ofPending(const QString &stem, const QString &title, const QString &note) {
    ListRow r;
    r.kind = Pending;
    r.stem = stem;
    r.heading = title;
    r.count = note;
    return r;
}

void RowModel::setRows(QList<ListRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void RowModel::select(int row) {
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool on = i == row;
        if (m_rows[i].selected == on)
            continue;
        m_rows[i].selected = on;
        emit dataChanged(index(i, 0), index(i, 0));
    }
}

int RowModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ListRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (r.kind) {
        case ListRow::SceneItem:
            return r.scene.title();
        case ListRow::DraftItem:
            return r.draft.title;
        case ListRow::Heading:
            return r.heading;
        case ListRow::Pending:
            return r.heading + u' ' + r.count;
        }
    }
    return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || m_rows.at(index.row()).kind == ListRow::Heading ||
        m_rows.at(index.row()).kind == ListRow::Pending)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

RowDelegate::RowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    const int width = m_view->viewport()->width() - 2 * RowList::kSideInset;
    if (width != m_width) {
        m_heights.clear();
        m_width = width;
    }
    const auto cached = m_heights.constFind(index.row());
    if (cached != m_heights.constEnd())
        return {width, *cached};
    const auto *model = static_cast<const RowModel *>(index.model());
    const ListRow &r = model->rows().at(index.row());
    const Snippet *snippet = r.shownSnippet();
    int h = kHeadingHeight;
    if (r.kind == ListRow::SceneItem)
        h = SceneRow::height(r.scene, width, snippet) + SceneRow::kGapBelow;
    else if (r.kind == ListRow::DraftItem)
        h = DraftRow::height(r.draft, width, snippet) + SceneRow::kGapBelow;
    else if (r.kind == ListRow::Pending)
        h = PendingRow::height(r.heading, r.count, width) + SceneRow::kGapBelow;
    m_heights.insert(index.row(), h);
    return {width, h};
}

void RowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const {
    const auto *model = static_cast<const RowModel *>(index.model());
    const ListRow &r = model->rows().at(index.row());
    const Snippet *snippet = r.shownSnippet();
    const bool hovered = option.state & QStyle::State_MouseOver;
    QRect rect = option.rect;
    rect.setLeft(RowList::kSideInset);
    rect.setRight(m_view->viewport()->width() - RowList::kSideInset - 1);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (r.kind) {
    case ListRow::SceneItem:
        rect.setBottom(rect.bottom() - SceneRow::kGapBelow);
        SceneRow::paint(*p, rect, r.scene, {r.selected, hovered, r.showDate}, snippet, &m_text);
        break;
    case ListRow::DraftItem:
        rect.setBottom(rect.bottom() - SceneRow::kGapBelow);
        DraftRow::paint(*p, rect, r.draft, r.selected, hovered, snippet);
        break;
    case ListRow::Pending:
        rect.setBottom(rect.bottom() - SceneRow::kGapBelow);
        PendingRow::paint(*p, rect, r.heading, r.count);
        break;
    case ListRow::Heading: {
        // Name (inkSoft bold 13), count (muted 12), then a rule filling the rest.
        const qreal base = rect.top() + 22;
        qreal x = rect.left() + 4;
        const QFont nameFont = K::font(13, QFont::Bold);
        p->setFont(nameFont);
        p->setPen(K::inkSoft);
        p->drawText(QPointF(x, base), r.heading);
        x += QFontMetricsF(nameFont).horizontalAdvance(r.heading) + 8;
        if (!r.count.isEmpty()) {
            const QFont countFont = K::font(12);
            p->setFont(countFont);
            p->setPen(K::muted);
            p->drawText(QPointF(x, base), r.count);
            x += QFontMetricsF(countFont).horizontalAdvance(r.count) + 8;
        }
        p->setPen(QPen(K::rule, 1));
        p->drawLine(QPointF(x, base - 4.5), QPointF(rect.right(), base - 4.5));
        break;
    }
    }
    p->restore();
}

RowList::RowList(QWidget *parent)
    : QListView(parent), m_model(new RowModel(this)), m_delegate(new RowDelegate(this)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Focusable while it has rows to pick (see setRows).
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    // A long list (thousands of hits) is measured a batch per turn of the event loop; a row
    // costs up to ~0.15 ms (its snippet made and measured), so a batch stays within a few ms.
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    verticalScrollBar()->setSingleStep(24);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
            [this] { m_pendingScroll.reset(); });
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            pick(index.row());
    });
}

void RowList::pick(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    const ListRow r = m_model->rows().at(row);
    if (r.kind == ListRow::Heading)
        return;
    m_cursor = r.key();
    viewport()->update();
    if (r.kind == ListRow::SceneItem)
        emit scenePicked(r.scene);
    else
        emit draftPicked(r.draft);
}

int RowList::cursorRow() const {
    const QList<ListRow> &rows = m_model->rows();
    int cursor = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).selected)
            return i;
        if (cursor < 0 && !m_cursor.isEmpty() && rows.at(i).kind != ListRow::Heading &&
            rows.at(i).key() == m_cursor)
            cursor = i;
    }
    return cursor;
}

QList<KeyRow> RowList::keyRows() const {
    QList<KeyRow> out;
    const QList<ListRow> &rows = m_model->rows();
    out.reserve(rows.size());
    QStyleOptionViewItem option;
    int y = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const int h = m_delegate->sizeHint(option, m_model->index(i, 0)).height();
        // Headings and the placeholders of recordings on their way are never picked.
        const ListRow::Kind kind = rows.at(i).kind;
        out.append({y, h, kind != ListRow::Heading && kind != ListRow::Pending});
        y += h;
    }
    return out;
}

void RowList::reveal(int row) {
    const QList<KeyRow> rows = keyRows();
    if (row < 0 || row >= rows.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    const int current = m_pendingScroll.value_or(bar->value());
    KeyRow shape = rows.at(row);
    shape.height -= SceneRow::kGapBelow; // the gap below a row need not show
    const int target = scrollToShow(shape, current, page);
    if (target == current)
        return;
    m_pendingScroll = target;
    bar->setValue(target);
}

void RowList::keyPressEvent(QKeyEvent *e) {
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                           Qt::MetaModifier | Qt::ShiftModifier));
    const int key = e->key();
    if (plain && isListMoveKey(key)) {
        const auto to = rowForKey(key, cursorRow(), keyRows(), viewport()->height());
        if (to) {
            const ListRow &r = m_model->rows().at(*to);
            m_cursor = r.key();
            reveal(*to);
            bool selecting = false;
            for (const ListRow &row : m_model->rows())
                selecting = selecting || row.selected;
            if (selecting) {
                // Shown selected at once; the screen's rebuild that follows the pick agrees.
                m_model->select(*to);
                m_reveal = m_cursor;
                pick(*to);
            }
            viewport()->update();
        }
        e->accept();
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        pick(cursorRow());
        e->accept();
        return;
    }
    e->ignore();
}

void RowList::focusInEvent(QFocusEvent *e) {
    QListView::focusInEvent(e);
    viewport()->update();
}

void RowList::focusOutEvent(QFocusEvent *e) {
    QListView::focusOutEvent(e);
    viewport()->update();
}

QString ListRow::key() const {
    switch (kind) {
    case SceneItem:
        return QStringLiteral("s:") + scene.stem + u'/' + scene.id();
    case DraftItem:
        return QStringLiteral("d:") + draft.file;
    case Pending:
        return QStringLiteral("p:") + stem;
    case Heading:
        break;
    }
    return QStringLiteral("h:") + heading;
}

void RowList::setRows(QList<ListRow> rows) {
    // The row at the top of the view stays where it is, so rows coming or going above it
    // (a new scene of the shown day) do not move what the user is reading.
    const int scroll = verticalScrollBar()->value();
    QString anchor;
    int within = 0;
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (scroll > 0 && top.isValid() && top.row() < m_model->rows().size()) {
        anchor = m_model->rows().at(top.row()).key();
        within = -visualRect(top).top();
    }
    m_delegate->clearCache();
    m_model->setRows(std::move(rows));
    int target = scroll;
    if (!anchor.isEmpty()) {
        const QList<ListRow> &now = m_model->rows();
        for (int i = 0; i < now.size(); ++i) {
            if (now.at(i).key() != anchor)
                continue;
            int y = 0;
            QStyleOptionViewItem option;
            for (int j = 0; j < i; ++j)
                y += m_delegate->sizeHint(option, m_model->index(j, 0)).height();
            target = y + within;
            break;
        }
    }
    // The row a key just moved to stays in view (it is the one the user is looking at).
    if (!m_reveal.isEmpty()) {
        const QList<ListRow> &now = m_model->rows();
        const QList<KeyRow> places = keyRows();
        for (int i = 0; i < now.size(); ++i) {
            if (now.at(i).key() != m_reveal)
                continue;
            KeyRow shape = places.at(i);
            shape.height -= SceneRow::kGapBelow;
            target = scrollToShow(shape, target, viewport()->height());
            break;
        }
        m_reveal.clear();
    }
    bool pickable = false;
    for (const ListRow &r : m_model->rows())
        pickable = pickable || r.kind != ListRow::Heading;
    setFocusPolicy(pickable ? Qt::StrongFocus : Qt::NoFocus);
    m_pendingScroll = target;
    verticalScrollBar()->setValue(target);
    viewport()->update();
}

void RowList::updateGeometries() {
    QListView::updateGeometries();
    // The rows are laid out after a reset, maybe in batches: the kept position is reached
    // once the scroll range has grown to it.
    if (m_pendingScroll) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(*m_pendingScroll);
        if (bar->maximum() >= *m_pendingScroll)
            m_pendingScroll.reset();
    }
}

void RowList::wheelEvent(QWheelEvent *e) {
    m_pendingScroll.reset();
    QListView::wheelEvent(e);
}

void RowList::setEmptyText(const QString &text) {
    m_empty = text;
    viewport()->update();
}

QRect RowList::rowRect(int row) const {
    return visualRect(m_model->index(row, 0));
}

void RowList::paintEvent(QPaintEvent *e) {
    if (m_model->rowCount() == 0 && !m_empty.isEmpty()) {
        QPainter p(viewport());
        p.setFont(K::font(14));
        p.setPen(K::muted);
        p.drawText(viewport()->rect().adjusted(24, 24, -24, -24),
                   Qt::AlignCenter | Qt::TextWordWrap, m_empty);
        return;
    }
    QListView::paintEvent(e);
    const int row = cursorRow();
    if (row < 0 || !focusRingShown(this))
        return;
    QRect shape = rowRect(row);
    shape.setLeft(kSideInset);
    shape.setRight(viewport()->width() - kSideInset - 1);
    shape.setBottom(shape.bottom() - SceneRow::kGapBelow);
    QPainter p(viewport());
    paintFocusRing(p, QRectF(shape).adjusted(0.5, 0.5, -0.5, -0.5), SceneRow::kRadius,
                   QRectF(viewport()->rect()));
}

void RowList::resizeEvent(QResizeEvent *e) {
    if (e->size().width() != e->oldSize().width())
        m_delegate->clearCache();
    QListView::resizeEvent(e);
}

} // namespace vorela
