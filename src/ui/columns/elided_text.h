#pragma once
// A paragraph laid out in at most a given number of lines, the last one ending in "…" when
// the text does not fit; used by list rows, which paint instead of holding label widgets.

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace vorela {

class ElidedText {
public:
    ElidedText(const QString &text, const QFont &font, qreal width, int maxLines, qreal lineHeight,
               const QList<QTextLayout::FormatRange> &formats = {});

    int lineCount() const { return m_lines; }
    bool elided() const { return m_elided; }
    qreal height() const { return m_lines * m_lineHeight; }
    // The text as shown, the ellipsis included.
    QString shownText() const;
    // Draws the lines with their top left at pos, in color where no format sets one.
    void draw(QPainter &p, QPointF pos, const QColor &color) const;

private:
    void layout(qreal lastLineWidth);

    QString m_text;
    QFont m_font;
    qreal m_width;
    int m_maxLines;
    qreal m_lineHeight;
    QList<QTextLayout::FormatRange> m_formats;
    std::unique_ptr<QTextLayout> m_layout;
    int m_lines = 0;
    bool m_elided = false;
};

// The number of lines (1..maxLines) the text takes at a width, from its advance alone: cheap
// enough to size thousands of list rows. Rows paint with at most this many lines, so the
// painted text always fits the estimated height.
int estimateLines(const QString &text, const QFont &font, qreal width, int maxLines);

} // namespace vorela
