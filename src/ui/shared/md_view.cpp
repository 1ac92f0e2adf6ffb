#include "ui/shared/md_view.h"

#include "ui/shared/decorations.h"
#include "ui/shared/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

namespace vorela {

namespace {

constexpr qreal kCellPadY = 7;

// How far a table cell's text is moved up inside its padding. Qt sets the baseline of a
// fixed-height line at four fifths of the line, which leaves text low in a 1.75 line; the
// ink of Chinese text and digits is centred about 0.37 em above the baseline, so this
// shift puts it in the middle of its row (and off the table's bottom border).
qreal cellShift(qreal px, qreal lineHeight) {
    if (lineHeight <= 0)
        return 0;
    return 0.8 * px * lineHeight - (px * lineHeight / 2 + 0.37 * px);
}

} // namespace

namespace {

constexpr qreal kBody = 14.5;
constexpr int kMarkerColumn = 22;
constexpr int kIndentStep = 18;
constexpr int kQuoteInset = 13; // a 3-wide bar and 10 of space

struct Style {
    QFont font;
    QColor color;
    qreal px;
    qreal lineHeight; // 0: the font's own
};

Style paragraphStyle() {
    return {K::font(kBody), K::ink, kBody, 1.75};
}

void insertRich(QTextCursor &c, const md::Rich &runs, const Style &s) {
    for (const md::Run &r : runs) {
        QTextCharFormat f = charFormat(s.font, s.color);
        switch (r.kind) {
        case md::Run::Plain:
            break;
        case md::Run::Bold:
            f.setFontWeight(QFont::Bold);
            break;
        case md::Run::Code:
            f.setForeground(K::inkSoft);
            break;
        case md::Run::Link:
            f.setForeground(K::coral);
            break;
        }
        c.insertText(r.text, f);
    }
}

QTextBlockFormat blockFormat(const md::Block &b, const Style &s, qreal left) {
    QTextBlockFormat f;
    f.setTopMargin(b.spaceAbove);
    f.setBottomMargin(b.spaceBelow);
    f.setLeftMargin(left);
    if (s.lineHeight > 0)
        setLineHeight(f, s.px, s.lineHeight);
    return f;
}

// The vertical middle of a block's first line of text, in document coordinates.
qreal firstLineMiddle(const QTextBlock &block, const QRectF &rect) {
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return rect.top() + 10;
    const QTextLine line = layout->lineAt(0);
    return rect.top() + line.y() + line.ascent() * 0.62;
}

} // namespace

MdView::MdView(const QString &text, QWidget *parent) : TextView(parent) {
    setMarkdown(text);
}

void MdView::setMarkdown(const QString &text) {
    m_text = text;
    m_blocks = md::parseBlocks(text);
    build();
    contentChanged();
    update();
}

void MdView::build() {
    QTextDocument *doc = document();
    doc->clear();
    doc->setDefaultFont(K::font(kBody));
    m_marks.clear();
    m_tables.clear();

    QTextCursor c(doc);
    bool blockFree = true; // the cursor's block is empty and not yet used
    auto nextBlock = [&](const QTextBlockFormat &bf, const QTextCharFormat &cf) {
        if (blockFree) {
            c.setBlockFormat(bf);
            c.setBlockCharFormat(cf);
        } else {
            c.insertBlock(bf, cf);
        }
        blockFree = false;
    };

    for (const md::Block &b : m_blocks) {
        if (b.kind == md::Block::Table) {
            if (b.rows.isEmpty())
                continue;
            if (blockFree) {
                // Collapse the empty block the table would otherwise leave above itself.
                QTextBlockFormat empty;
                empty.setLineHeight(0, QTextBlockFormat::FixedHeight);
                c.setBlockFormat(empty);
            }
            QTextTableFormat tf;
            tf.setBorder(0);
            tf.setCellSpacing(0);
            tf.setCellPadding(0);
            tf.setTopMargin(b.spaceAbove);
            tf.setBottomMargin(b.spaceBelow);
            tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            int total = 0;
            for (int w : b.weights)
                total += w;
            QList<QTextLength> widths;
            for (int w : b.weights)
                widths << QTextLength(QTextLength::PercentageLength, 100.0 * w / qMax(1, total));
            tf.setColumnWidthConstraints(widths);
            QTextTable *table = c.insertTable(b.rows.size(), b.columns, tf);
            for (int r = 0; r < b.rows.size(); ++r) {
                const bool header = r == 0;
                const Style s = header ? Style{K::font(13, QFont::Bold), K::inkSoft, 13, 0}
                                       : Style{K::font(14), K::ink, 14, 1.75};
                for (int col = 0; col < b.columns; ++col) {
                    QTextTableCell cell = table->cellAt(r, col);
                    QTextTableCellFormat cf;
                    cf.setLeftPadding(10);
                    cf.setRightPadding(10);
                    const qreal shift = cellShift(s.px, s.lineHeight);
                    cf.setTopPadding(kCellPadY - shift);
                    cf.setBottomPadding(kCellPadY + shift);
                    cell.setFormat(cf);
                    QTextCursor cc = cell.firstCursorPosition();
                    QTextBlockFormat bf;
                    if (s.lineHeight > 0)
                        setLineHeight(bf, s.px, s.lineHeight);
                    cc.setBlockFormat(bf);
                    if (col < b.rows.at(r).size())
                        insertRich(cc, b.rows.at(r).at(col), s);
                }
            }
            m_tables << table;
            c = table->lastCursorPosition();
            c.movePosition(QTextCursor::NextBlock);
            blockFree = true;
            continue;
        }

        Style s = paragraphStyle();
        qreal left = 0;
        switch (b.kind) {
        case md::Block::Label:
            s = {K::font(13, QFont::Bold), K::coral, 13, 0};
            left = 13 + 7;
            break;
        case md::Block::SubHeading:
            s = {K::font(15, QFont::Bold), K::ink, 15, 1.6};
            break;
        case md::Block::Quote:
            s = {K::font(kBody), K::inkSoft, kBody, 1.75};
            left = kQuoteInset;
            break;
        case md::Block::Check:
        case md::Block::Bullet:
        case md::Block::Numbered:
            left = kMarkerColumn + (b.indented ? kIndentStep : 0);
            break;
        case md::Block::Paragraph:
        case md::Block::Table:
            break;
        }
        QTextCharFormat cf = charFormat(s.font, s.color);
        nextBlock(blockFormat(b, s, left), cf);
        c.block().setUserState(int(m_marks.size()));
        m_marks.append(Mark{b.kind, b.checked, b.indented, b.marker});
        if (b.kind == md::Block::Label) {
            QTextCharFormat lf = cf;
            lf.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            lf.setFontLetterSpacing(2);
            c.insertText(b.text, lf);
        } else {
            insertRich(c, b.runs, s);
        }
    }
    if (blockFree) {
        QTextBlockFormat empty;
        empty.setLineHeight(0, QTextBlockFormat::FixedHeight);
        c.setBlockFormat(empty);
    }
}

void MdView::paintEvent(QPaintEvent *e) {
    {
        QPainter p(viewport());
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        paintMarks(p, true);
    }
    TextView::paintEvent(e);
    QPainter p(viewport());
    p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    paintMarks(p, false);
}

void MdView::paintMarks(QPainter &p, bool under) {
    p.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout *layout = document()->documentLayout();

    for (QTextTable *table : std::as_const(m_tables)) {
        qreal top = 1e9, bottom = -1e9, headerBottom = -1e9;
        for (int r = 0; r < table->rows(); ++r)
            for (int col = 0; col < table->columns(); ++col) {
                const QTextBlock block = table->cellAt(r, col).firstCursorPosition().block();
                QRectF br = layout->blockBoundingRect(block);
                // The last line of a fixed-height block is laid out at its natural height; the
                // cell still holds the full height below it.
                const QTextBlockFormat bf = block.blockFormat();
                if (bf.lineHeightType() == QTextBlockFormat::FixedHeight && block.layout())
                    br.setHeight(
                        std::max(br.height(), block.layout()->lineCount() * bf.lineHeight()));
                const qreal shift = r == 0 ? cellShift(13, 0) : cellShift(14, 1.75);
                top = std::min(top, br.top() - (kCellPadY - shift));
                bottom = std::max(bottom, br.bottom() + kCellPadY + shift);
                if (r == 0)
                    headerBottom = std::max(headerBottom, br.bottom() + kCellPadY + shift);
            }
        if (top > bottom)
            continue;
        const QRectF box(0.5, top + 0.5, viewport()->width() - 1.0, bottom - top - 1.0);
        QPainterPath rounded;
        rounded.addRoundedRect(box, 10, 10);
        if (under) {
            p.save();
            p.setClipPath(rounded);
            p.fillRect(QRectF(box.left(), box.top(), box.width(), headerBottom - box.top()),
                       K::sand);
            p.restore();
        } else {
            p.setPen(QPen(K::rule, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(rounded);
        }
    }
    if (!under)
        return;

    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int idx = block.userState();
        if (idx < 0 || idx >= m_marks.size())
            continue;
        const Mark &m = m_marks.at(idx);
        QRectF rect = layout->blockBoundingRect(block);
        // The block's rect starts at the frame's edge; its text starts at the first line's x.
        if (block.layout() && block.layout()->lineCount() > 0)
            rect.setLeft(rect.left() + block.layout()->lineAt(0).x());
        const qreal mid = firstLineMiddle(block, rect);
        const qreal markerX = rect.left() - kMarkerColumn;
        switch (m.kind) {
        case md::Block::Label:
            paintSparkle(p, QRectF(rect.left() - 20, mid - 6.5, 13, 13), K::coral);
            break;
        case md::Block::Quote:
            p.fillRect(QRectF(rect.left() - kQuoteInset, rect.top(), 3, rect.height()), K::blush);
            break;
        case md::Block::Bullet:
            p.setPen(Qt::NoPen);
            p.setBrush(K::coral);
            p.drawEllipse(QRectF(markerX + 1, mid - 2.5, 5, 5));
            break;
        case md::Block::Check: {
            const QRectF box(markerX + 1.5, mid - 6.5, 13, 13);
            if (m.checked) {
                p.setPen(Qt::NoPen);
                p.setBrush(K::ochre);
                p.drawRoundedRect(box, 2.5, 2.5);
                QPainterPath tick;
                tick.moveTo(box.left() + 3, box.center().y());
                tick.lineTo(box.left() + 5.6, box.bottom() - 3.3);
                tick.lineTo(box.right() - 2.8, box.top() + 3.5);
                // On the dark palette's light ochre a white tick would not show.
                p.setPen(QPen(K::palette().isDark ? K::paper : QColor(Qt::white), 1.8,
                              Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
            } else {
                p.setPen(QPen(K::ochre, 1.6));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box, 2.5, 2.5);
            }
            break;
        }
        case md::Block::Numbered: {
            const QTextLayout *tl = block.layout();
            if (!tl || tl->lineCount() == 0)
                break;
            const QTextLine line = tl->lineAt(0);
            p.setFont(K::font(kBody, QFont::DemiBold));
            p.setPen(K::coral);
            p.drawText(QPointF(markerX, rect.top() + line.y() + line.ascent()), m.marker);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vorela
