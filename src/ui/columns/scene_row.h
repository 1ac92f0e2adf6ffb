#pragma once
// One scene in a list: its time (or date) in a column 52 wide, then the title with the
// category chip and the to-do chip, the event (at most two lines) and an optional search
// snippet. Painted by the list delegate; a selected row is sand with a blush border.

#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QRect>

class QPainter;

namespace vorela {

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
    static void paint(QPainter &p, const QRect &rect, const Scene &scene, const Look &look,
                      const Snippet *snippet);
};

// Paints the row surface shared by scene and draft rows.
void paintRowSurface(QPainter &p, const QRect &rect, bool selected, bool hovered);

} // namespace vorela
