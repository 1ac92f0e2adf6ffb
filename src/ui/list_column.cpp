/*
 * Shows one of two pages in a column: the content, made of a header over a body, or a hint in its
 * place. showHint and showContent switch between them. resetHeader makes a new title and an empty
 * stat row, which later addStat calls fill. The body starts as the row list, whose picks go out as
 * the column's own signals; setBody can put another widget there.
 */
#include "ui/list_column.h"

#include "ui/decorations.h"
#include "ui/hint.h"
#include "ui/stat.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vorela {

ListColumn::ListColumn(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedLayout(this)), m_content(new QWidget),
      m_header(new QWidget), m_headerRow(new QHBoxLayout(m_header)), m_bodyLayout(nullptr),
      m_list(new RowList) {
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_headerRow->setContentsMargins(24, m_top, 20, 12);
    m_headerRow->setSpacing(12);
    col->addWidget(m_header);
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_bodyLayout, 1);
    m_body = m_list;
    m_bodyLayout->addWidget(m_list);
    m_stack->addWidget(m_content);
    connect(m_list, &RowList::scenePicked, this, &ListColumn::scenePicked);
    connect(m_list, &RowList::draftPicked, this, &ListColumn::draftPicked);
}

// Hands the list over without a parent, so the caller has to give it one or delete it. Clearing
// m_body lets setBody put the same list back later; otherwise it would take it for the current
// body and return early.
RowList *ListColumn::takeList() {
    if (m_body == m_list) {
        m_bodyLayout->removeWidget(m_list);
        m_body = nullptr;
    }
    m_list->setParent(nullptr);
    return m_list;
}

// The old body is hidden but stays a child of the content page, so it can be set again; null
// leaves the body empty.
void ListColumn::setBody(QWidget *body) {
    if (m_body == body)
        return;
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
    }
    m_body = body;
    if (body) {
        m_bodyLayout->addWidget(body);
        body->show();
    }
}

QString ListColumn::titleText() const {
    return m_title ? m_title->text() : QString();
}

QStringList ListColumn::statTexts() const {
    QStringList out;
    for (const Stat *s : m_header->findChildren<Stat *>())
        out << s->text();
    return out;
}

void ListColumn::setTop(int top) {
    m_top = top;
    m_headerRow->setContentsMargins(24, m_top, 20, 12);
}

QVBoxLayout *ListColumn::resetHeader(const QString &title) {
    // The header is made again on every update: a handful of small widgets.
    auto *fresh = new QWidget;
    auto *row = new QHBoxLayout(fresh);
    row->setContentsMargins(24, m_top, 20, 12);
    row->setSpacing(12);
    static_cast<QVBoxLayout *>(m_content->layout())->replaceWidget(m_header, fresh);
    // Deleted later, so that a rebuild started by one of the old header's own widgets does not
    // destroy it during its call.
    m_header->deleteLater();
    m_header = fresh;
    m_headerRow = row;
    m_headerCol = new QVBoxLayout;
    m_headerCol->setContentsMargins(0, 0, 0, 0);
    m_headerCol->setSpacing(0);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("columnTitle"));
    K::title(26).apply(m_title);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    m_headerCol->addWidget(m_title);
    m_headerCol->addSpacing(2);
    m_headerCol->addWidget(new Squiggle(132));
    m_headerCol->addSpacing(12);
    m_stats = new QHBoxLayout;
    m_stats->setContentsMargins(0, 0, 0, 0);
    m_stats->setSpacing(6);
    m_stats->addStretch(1);
    m_headerCol->addLayout(m_stats);
    m_headerRow->addLayout(m_headerCol, 1);
    return m_headerCol;
}

void ListColumn::addStat(Glyph icon, const QString &text, bool todo) {
    // The last item is the stretch, so the new one goes just before it: with two stats the count
    // is 3 and the third lands at index 2.
    m_stats->insertWidget(m_stats->count() - 1, new Stat(icon, text, todo));
}

void ListColumn::showHint(const QString &mood, const QString &title, const QString &body) {
    if (!m_hint || m_hint->title() != title || m_hint->body() != body) {
        if (m_hint)
            m_hint->deleteLater();
        m_hint = new Hint(mood, title, body);
        m_stack->addWidget(m_hint);
    }
    m_stack->setCurrentWidget(m_hint);
}

void ListColumn::showContent() {
    if (m_hint) {
        m_stack->removeWidget(m_hint);
        m_hint->deleteLater();
        m_hint = nullptr;
    }
    m_stack->setCurrentWidget(m_content);
}

void ListColumn::setAskContext(AskContext ctx) {
    m_ask = std::move(ctx);
    emit askContextChanged();
}

// Adds up each scene's own length, so overlaps count twice: 10:00 to 10:30 and 10:20 to 10:50 give
// 60 minutes. Scenes with an invalid time, or an end not after the start, add nothing.
std::chrono::milliseconds totalLength(const QList<Scene> &scenes) {
    qint64 ms = 0;
    for (const Scene &s : scenes) {
        const QDateTime a = s.start(), b = s.end();
        if (a.isValid() && b.isValid() && b > a)
            ms += a.msecsTo(b);
    }
    return std::chrono::milliseconds(ms);
}

} // namespace vorela
