#include "ui/columns/list_column.h"

#include "ui/columns/stat.h"
#include "ui/shared/decorations.h"
#include "ui/shared/flow_layout.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"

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

RowList *ListColumn::takeList() {
    if (m_body == m_list) {
        m_bodyLayout->removeWidget(m_list);
        m_body = nullptr;
    }
    m_list->setParent(nullptr);
    return m_list;
}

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

void ListColumn::startAtTop() {
    m_list->scrollToTop();
}

QVBoxLayout *ListColumn::resetHeader(const QString &title) {
    // The header is made again on every update: a handful of small widgets.
    auto *fresh = new QWidget;
    auto *row = new QHBoxLayout(fresh);
    row->setContentsMargins(24, m_top, 20, 12);
    row->setSpacing(12);
    delete static_cast<QVBoxLayout *>(m_content->layout())->replaceWidget(m_header, fresh);
    m_header->hide();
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
    // The pills wrap onto a second line rather than being cut where the column is narrow.
    m_stats = new FlowLayout(nullptr, 6, 6);
    m_headerCol->addLayout(m_stats);
    m_headerRow->addLayout(m_headerCol, 1);
    return m_headerCol;
}

void ListColumn::addStat(Glyph icon, const QString &text, bool todo) {
    m_stats->addWidget(new Stat(icon, text, todo));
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

namespace {

// Seconds of a yyyy-MM-ddTHH:mm:ss text on a running wall clock; none when it is not one.
// Parsing by hand: QDateTime's local-time parsing costs ~70 µs a value, too much for a
// category of thousands of scenes.
std::optional<qint64> wallSeconds(const QString &t) {
    if (t.size() < 19)
        return std::nullopt;
    auto num = [&](int at, int len) -> int {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
              s = num(17, 2);
    const QDate date(y, mo, d);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || !date.isValid())
        return std::nullopt;
    return date.toJulianDay() * 86400 + h * 3600 + mi * 60 + s;
}

} // namespace

std::chrono::milliseconds totalLength(const QList<Scene> &scenes) {
    qint64 secs = 0;
    for (const Scene &s : scenes) {
        const auto a = wallSeconds(s.startText()), b = wallSeconds(s.endText());
        if (a && b && *b > *a)
            secs += *b - *a;
    }
    return std::chrono::milliseconds(secs * 1000);
}

} // namespace vorela
