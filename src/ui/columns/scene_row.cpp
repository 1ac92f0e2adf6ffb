#include "ui/columns/scene_row.h"

#include "ui/columns/elided_text.h"
#include "ui/columns/snippet_text.h"
#include "ui/shared/decorations.h"
#include "ui/shared/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <optional>

namespace vorela {

namespace {

constexpr int kTitleLine = 24;
constexpr qreal kEventSize = 13;
constexpr qreal kEventLineHeight = 1.5;

QFont titleFont() {
    return K::font(15, QFont::DemiBold);
}
QFont timeFont() {
    return K::font(13, QFont::DemiBold);
}

qreal contentWidth(int width) {
    return width - SceneRow::kPad * 2 - SceneRow::kTimeColumn;
}

QString todoLabel(int n) {
    return QString::number(n) + QStringLiteral(" 件要办");
}

ElidedText eventText(const QString &event, qreal width) {
    return ElidedText(event, K::font(kEventSize), width,
                      estimateLines(event, K::font(kEventSize), width, 2),
                      kEventSize * kEventLineHeight);
}

QString layoutKey(const QString &text, qreal width) {
    return QString::number(width, 'f', 2) + u'\n' + text;
}

} // namespace

const QString &RowTextCache::title(const QString &text, const QFont &font, qreal width) {
    const QString key = layoutKey(text, width);
    if (const auto it = m_titles.constFind(key); it != m_titles.constEnd())
        return *it;
    if (m_titles.size() >= kMaxEntries)
        m_titles.clear();
    return *m_titles.insert(key, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
}

const ElidedText &RowTextCache::event(const QString &text, qreal width) {
    const QString key = layoutKey(text, width);
    if (const auto it = m_events.constFind(key); it != m_events.constEnd())
        return **it;
    if (m_events.size() >= kMaxEntries)
        m_events.clear();
    return **m_events.insert(key, std::make_shared<const ElidedText>(eventText(text, width)));
}

const QString &RowTextCache::time(const Scene &scene, bool showDate) {
    const QString key = (showDate ? u'd' : u't') + scene.startText();
    if (const auto it = m_times.constFind(key); it != m_times.constEnd())
        return *it;
    if (m_times.size() >= kMaxEntries)
        m_times.clear();
    return *m_times.insert(key, SceneRow::timeText(scene, showDate));
}

QString SceneRow::timeText(const Scene &scene, bool showDate) {
    const QDateTime start = scene.start();
    if (!start.isValid())
        return {};
    if (showDate)
        return QStringLiteral("%1/%2").arg(start.date().month()).arg(start.date().day());
    return hm(start);
}

int SceneRow::height(const Scene &scene, int width, const Snippet *snippet) {
    qreal h = kPad + kTitleLine;
    const QString event = scene.event();
    const qreal w = contentWidth(width);
    if (!event.isEmpty())
        h += 2 +
             ElidedText(event, K::font(kEventSize), w, 2, kEventSize * kEventLineHeight).height();
    if (snippet && !snippet->text.isEmpty())
        h += 4 + SnippetText::height(*snippet, w);
    return int(std::ceil(h + kPad));
}

void paintRowSurface(QPainter &p, const QRect &rect, bool selected, bool hovered) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected) {
        p.setPen(QPen(K::blush, 1));
        p.setBrush(K::sand);
        p.drawRoundedRect(r, SceneRow::kRadius, SceneRow::kRadius);
    } else if (hovered) {
        p.setPen(Qt::NoPen);
        QColor shade = K::ink;
        shade.setAlphaF(0.04);
        p.setBrush(shade);
        p.drawRoundedRect(r, SceneRow::kRadius, SceneRow::kRadius);
    }
    p.restore();
}

void SceneRow::paint(QPainter &p, const QRect &rect, const Scene &scene, const Look &look,
                     const Snippet *snippet, RowTextCache *cache) {
    paintRowSurface(p, rect, look.selected, look.hovered);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal top = rect.top() + kPad;
    const qreal left = rect.left() + kPad;
    const qreal x = left + kTimeColumn;
    const qreal w = rect.width() - kPad * 2 - kTimeColumn;

    // The title line: time, title, chips, all on one baseline.
    const QFontMetricsF titleFm(titleFont());
    const qreal baseline = top + (kTitleLine - titleFm.height()) / 2 + titleFm.ascent();
    p.setFont(timeFont());
    p.setPen(look.selected ? K::coral : K::muted);
    p.drawText(QPointF(left, baseline),
               cache ? cache->time(scene, look.showDate) : timeText(scene, look.showDate));

    QStringList chips{scene.category()};
    QList<bool> todoChip{false};
    if (scene.todo() > 0) {
        chips << todoLabel(scene.todo());
        todoChip << true;
    }
    qreal chipsWidth = 0;
    for (const QString &c : chips)
        chipsWidth += 6 + chipSize(c).width();
    const qreal titleWidth = std::max<qreal>(20, w - chipsWidth);
    const QString title = cache ? cache->title(scene.title(), titleFont(), titleWidth)
                                : titleFm.elidedText(scene.title(), Qt::ElideRight, titleWidth);
    p.setFont(titleFont());
    p.setPen(K::ink);
    p.drawText(QPointF(x, baseline), title);
    qreal cx = x + titleFm.horizontalAdvance(title);
    for (int i = 0; i < chips.size(); ++i) {
        const QSize cs = chipSize(chips[i]);
        cx += 6;
        if (cx + cs.width() > x + w + 0.5)
            break;
        paintChip(p, QPointF(cx, top + (kTitleLine - cs.height()) / 2.0), chips[i], todoChip[i]);
        cx += cs.width();
    }

    qreal y = top + kTitleLine;
    const QString event = scene.event();
    if (!event.isEmpty()) {
        y += 2;
        std::optional<ElidedText> own;
        const ElidedText &ev = cache ? cache->event(event, w) : own.emplace(eventText(event, w));
        ev.draw(p, QPointF(x, y), K::inkSoft);
        y += ev.height();
    }
    if (snippet && !snippet->text.isEmpty()) {
        y += 4;
        SnippetText::paint(p, QRectF(x, y, w, rect.bottom() - y), *snippet);
    }
    p.restore();
}

} // namespace vorela
