#include "ui/detail/transcript_view.h"

#include "ui/shared/after_paint.h"
#include "ui/shared/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace vorela {

namespace {
constexpr int kTimeColumn = 52;
constexpr qreal kSize = 14;
constexpr qreal kLineHeight = 1.7;
// Lines laid out when the scene opens (more than a tall window shows below the note), then per
// idle slice.
constexpr qsizetype kFirstLines = 24;
constexpr qsizetype kSliceLines = 24;
} // namespace

TranscriptView::TranscriptView(QWidget *parent) : TextView(parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        bool ok = false;
        const int i = url.fragment().toInt(&ok);
        if (ok && i >= 0 && i < m_times.size())
            emit timeClicked(m_times.at(i));
    });
}

void TranscriptView::setLines(const QList<QStringList> &lines) {
    m_lines = lines;
    m_filled = 0;
    m_times.clear();
    m_times.reserve(lines.size());
    for (const QStringList &l : lines)
        m_times << l.value(0);
    QTextDocument *doc = document();
    doc->clear();
    doc->setDefaultFont(K::font(kSize));
    m_played.clear();
    fill(kFirstLines);
    contentChanged();
    fillLater();
}

void TranscriptView::fill(qsizetype upTo) {
    upTo = std::min(upTo, m_lines.size());
    if (m_filled >= upTo)
        return;
    QTextDocument *doc = document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    // One change for the whole slice: the document is laid out once, not after every insert.
    c.beginEditBlock();
    const QTextCharFormat text = charFormat(K::font(kSize), K::ink);
    for (qsizetype i = m_filled; i < upTo; ++i) {
        const QStringList &l = m_lines.at(i);
        QTextBlockFormat bf;
        bf.setLeftMargin(kTimeColumn);
        bf.setTextIndent(-kTimeColumn);
        bf.setTabPositions({QTextOption::Tab(kTimeColumn, QTextOption::LeftTab)});
        bf.setTopMargin(1);
        bf.setBottomMargin(1);
        setLineHeight(bf, kSize, kLineHeight);
        if (!m_played.isEmpty() && m_times.at(i) == m_played)
            bf.setBackground(K::rose);
        if (i == 0)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf, text);
        QTextCharFormat time = charFormat(K::font(kSize, QFont::Medium), K::coral);
        time.setAnchor(true);
        time.setAnchorHref(QStringLiteral("#") + QString::number(i));
        c.insertText(m_times.at(i).left(5), time);
        c.insertText(QStringLiteral("\t"), text);
        c.insertText(l.value(1), text);
    }
    c.endEditBlock();
    m_filled = upTo;
}

void TranscriptView::fillLater() {
    if (complete() || m_fillQueued)
        return;
    m_fillQueued = true;
    afterPaint(this, [this] {
        m_fillQueued = false;
        if (complete())
            return;
        fill(m_filled + kSliceLines);
        contentChanged();
        fillLater();
    });
}

void TranscriptView::finish() {
    if (complete())
        return;
    fill(m_lines.size());
    contentChanged();
}

void TranscriptView::keyPressEvent(QKeyEvent *e) {
    if (e == QKeySequence::SelectAll)
        finish();
    TextView::keyPressEvent(e);
}

void TranscriptView::contextMenuEvent(QContextMenuEvent *e) {
    finish(); // its "select all" takes every line
    TextView::contextMenuEvent(e);
}

void TranscriptView::setPlayed(const QString &t) {
    if (t == m_played)
        return;
    // Lines not laid out yet take the highlight as they are added.
    for (qsizetype i = 0; i < m_filled; ++i) {
        const bool was = !m_played.isEmpty() && m_times[i] == m_played;
        const bool now = !t.isEmpty() && m_times[i] == t;
        if (was != now)
            paintLine(int(i), now);
    }
    m_played = t;
}

void TranscriptView::paintLine(int line, bool on) {
    QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor c(block);
    QTextBlockFormat bf = block.blockFormat();
    if (on)
        bf.setBackground(K::rose);
    else
        bf.clearBackground();
    c.setBlockFormat(bf);
}

bool TranscriptView::isHighlighted(int line) const {
    const_cast<TranscriptView *>(this)->finish();
    const QTextBlock block = document()->findBlockByNumber(line);
    return block.isValid() && block.blockFormat().hasProperty(QTextFormat::BackgroundBrush);
}

QRect TranscriptView::timeRect(int line) const {
    const_cast<TranscriptView *>(this)->finish();
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid())
        return {};
    QTextCursor c(block);
    c.setPosition(block.position() + 1);
    const QRect r = cursorRect(c);
    return QRect(r.left() - 4, r.top(), 16, r.height());
}

} // namespace vorela
