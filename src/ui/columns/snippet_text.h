#pragma once
// A search snippet as one paragraph: muted 12.5, line height 1.5, at most three lines with an
// ellipsis, every highlight span coral and bold. Painted by the list rows that show it.

#include "core/retrieval/search.h"

#include <QList>
#include <QRectF>

class QPainter;

namespace vorela {

class SnippetText {
public:
    struct Piece {
        QString text;
        bool hit = false;
        bool operator==(const Piece &) const = default;
    };
    // The plain and highlighted pieces in order: the plain text before each span (when there
    // is any), the span, and after the last span the rest (when there is any).
    static QList<Piece> pieces(const Snippet &snippet);

    static constexpr qreal kSize = 12.5;
    static constexpr qreal kLineHeight = 1.5;
    static constexpr int kMaxLines = 3;

    static qreal height(const Snippet &snippet, qreal width);
    static void paint(QPainter &p, const QRectF &box, const Snippet &snippet);
};

} // namespace vorela
