#include "ui/columns/snippet_text.h"

#include "ui/columns/elided_text.h"
#include "ui/shared/theme.h"

#include <QPainter>

namespace vorela {

namespace {

ElidedText layoutSnippet(const Snippet &s, qreal width) {
    QList<QTextLayout::FormatRange> formats;
    qsizetype at = 0;
    for (const SnippetText::Piece &piece : SnippetText::pieces(s)) {
        if (piece.hit) {
            QTextCharFormat f;
            f.setForeground(K::coral);
            f.setFontWeight(QFont::Bold);
            formats.append({int(at), int(piece.text.size()), f});
        }
        at += piece.text.size();
    }
    // Bold highlights run a little wider than the plain face the estimate measures.
    const int lines = estimateLines(s.text + QStringLiteral("   "), K::font(SnippetText::kSize),
                                    width, SnippetText::kMaxLines);
    return ElidedText(s.text, K::font(SnippetText::kSize), width, lines,
                      SnippetText::kSize * SnippetText::kLineHeight, formats);
}

} // namespace

QList<SnippetText::Piece> SnippetText::pieces(const Snippet &snippet) {
    QList<Piece> out;
    const qsizetype n = snippet.text.size();
    qsizetype last = 0;
    for (const auto &[start0, end0] : snippet.spans) {
        const qsizetype start = std::clamp<qsizetype>(start0, last, n);
        const qsizetype end = std::clamp<qsizetype>(end0, start, n);
        if (start > last)
            out.append({snippet.text.mid(last, start - last), false});
        if (end > start)
            out.append({snippet.text.mid(start, end - start), true});
        last = end;
    }
    if (last < n)
        out.append({snippet.text.mid(last), false});
    return out;
}

qreal SnippetText::height(const Snippet &snippet, qreal width) {
    return estimateLines(snippet.text + QStringLiteral("   "), K::font(kSize), width, kMaxLines) *
           kSize * kLineHeight;
}

void SnippetText::paint(QPainter &p, const QRectF &box, const Snippet &snippet) {
    layoutSnippet(snippet, box.width()).draw(p, box.topLeft(), K::muted);
}

} // namespace vorela
