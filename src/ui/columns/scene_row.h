#pragma once
// One scene in a list: its time (or date) in a column 52 wide, then the title with the
// category chip and the to-do chip, the event (at most two lines) and an optional search
// snippet. Painted by the list delegate; a selected row is sand with a blush border.

#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QHash>
#include <QRect>

#include <memory>

class QFont;
class QPainter;

namespace vorela {

class ElidedText;

// The text of painted rows as laid out, kept from one paint to the next: shaping the title
// and event of every row in view again at each paint of the window was most of a paint's
// cost. Keyed by the text and the width it is laid out in (the fonts are fixed), so a row
// whose text or width changed is laid out afresh; emptied when it holds more than a few
// screens of rows.
class RowTextCache {
public:
    // The title elided to width in font.
    const QString &title(const QString &text, const QFont &font, qreal width);
    // The event as its row paints it: at most two lines at width.
    const ElidedText &event(const QString &text, qreal width);
    // The time column's text of the scene (SceneRow::timeText), by the start it is made from.
    const QString &time(const Scene &scene, bool showDate);

private:
    static constexpr int kMaxEntries = 400;
    QHash<QString, QString> m_titles;
    QHash<QString, std::shared_ptr<const ElidedText>> m_events;
    QHash<QString, QString> m_times;
};

class SceneRow {
public:
    struct Look {
        bool selected = false;
        bool hovered = false;
        bool showDate = false;
    };

    static constexpr int kRadius = 14;
    static constexpr int kGapBelow = 8;
    static constexpr int kTimeColumn = 52;
    static constexpr int kPad = 12;

    // The text of the time column: hm of the start, or month "/" day with showDate.
    static QString timeText(const Scene &scene, bool showDate);
    // The row's height for a width, without the gap below.
    static int height(const Scene &scene, int width, const Snippet *snippet);
    // With a cache, the row's text is laid out only where the cache does not hold it yet.
    static void paint(QPainter &p, const QRect &rect, const Scene &scene, const Look &look,
                      const Snippet *snippet, RowTextCache *cache = nullptr);
};

// Paints the row surface shared by scene and draft rows.
void paintRowSurface(QPainter &p, const QRect &rect, bool selected, bool hovered);

} // namespace vorela
