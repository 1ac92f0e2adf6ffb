#include "ui/detail/transcript_view.h"

#include "core/retrieval/search.h"
#include "ui/shared/after_paint.h"
#include "ui/shared/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

namespace vorela {

namespace {
constexpr int kTimeColumn = 52;
// Between the position in the recording and the text.
constexpr int kPositionGap = 12;
constexpr qreal kSize = 14;
constexpr qreal kPositionSize = 12;
constexpr qreal kLineHeight = 1.7;
// Lines laid out when the scene opens (more than a tall window shows below the note), then per
// idle slice.
constexpr qsizetype kFirstLines = 24;
constexpr qsizetype kSliceLines = 24;
const QString kSpeakerPrefix = QStringLiteral("s");

QString shownTime(const QStringList &line) {
    return line.value(0).left(5);
}

} // namespace

QList<std::pair<int, int>> matchSpans(const QString &text, const QStringList &terms) {
    QList<std::pair<int, int>> spans;
    if (terms.isEmpty())
        return spans;
    const QString folded = fold(text);
    for (const QString &term : terms) {
        if (term.isEmpty())
            continue;
        for (qsizetype at = folded.indexOf(term); at >= 0;
             at = folded.indexOf(term, at + term.size()))
            spans.append({int(at), int(at + term.size())});
    }
    std::sort(spans.begin(), spans.end());
    QList<std::pair<int, int>> merged;
    for (const auto &s : spans) {
        if (!merged.isEmpty() && s.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, s.second);
        else
            merged.append(s);
    }
    return merged;
}

TranscriptView::TranscriptView(QWidget *parent) : TextView(parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // A clicked link stays selected, drawn as a dotted box; nothing is selected here.
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
        QString fragment = url.fragment();
        const bool speaker = fragment.startsWith(kSpeakerPrefix);
        if (speaker)
            fragment.remove(0, kSpeakerPrefix.size());
        bool ok = false;
        const int i = fragment.toInt(&ok);
        if (!ok || i < 0 || i >= m_lines.size())
            return;
        if (speaker)
            emit speakerClicked(i, speakerLabel(m_lines.at(i)));
        else
            emit timeClicked(i);
    });
}

void TranscriptView::setLines(const QList<QStringList> &lines, const QStringList &positions) {
    m_lines = lines;
    m_positions = positions;
    m_current.reset();
    // The text starts after the widest position, so the lines' texts stand in one column.
    qreal widest = 0;
    const QFontMetricsF metrics(K::font(kPositionSize));
    for (const QString &p : positions)
        widest = std::max(widest, metrics.horizontalAdvance(p));
    m_textColumn = widest > 0 ? kTimeColumn + int(std::ceil(widest)) + kPositionGap : kTimeColumn;
    m_filled = 0;
    QTextDocument *doc = document();
    doc->clear();
    doc->setDefaultFont(K::font(kSize));
    fill(kFirstLines);
    contentChanged();
    fillLater();
}

void TranscriptView::refill() {
    const qsizetype upTo = m_filled;
    m_filled = 0;
    document()->clear();
    document()->setDefaultFont(K::font(kSize));
    fill(upTo);
    contentChanged();
}

void TranscriptView::setSpeakerNames(const SpeakerNames &names) {
    if (names == m_names)
        return;
    m_names = names;
    refill();
}

void TranscriptView::setSearchTerms(const QStringList &terms) {
    if (terms == m_terms)
        return;
    m_terms = terms;
    refill();
}

std::optional<int> TranscriptView::firstMatch() const {
    if (m_terms.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (!matchSpans(m_lines.at(i).value(1), m_terms).isEmpty())
            return int(i);
    return std::nullopt;
}

int TranscriptView::textStart(int line) const {
    const QStringList &l = m_lines.at(line);
    int at = int(shownTime(l).size()) + 1;
    if (m_textColumn > kTimeColumn)
        at += int(m_positions.value(line).size()) + 1;
    if (const QString label = speakerLabel(l); !label.isEmpty())
        at += int(speakerName(label, m_names).size()) + 1;
    return at;
}

void TranscriptView::fill(qsizetype upTo) {
    upTo = std::min(upTo, m_lines.size());
    if (m_filled >= upTo)
        return;
    QTextDocument *doc = document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    // The view's own cursor at the end would be pushed along by the new lines; where it stood
    // decides what the page brings into sight when the view takes the focus.
    const QTextCursor own = textCursor();
    const bool pushed = !own.hasSelection() && own.position() == c.position();
    const int ownAt = own.position();
    // One change for the whole slice: the document is laid out once, not after every insert.
    c.beginEditBlock();
    const QTextCharFormat text = charFormat(K::font(kSize), K::ink);
    QTextCharFormat hit = charFormat(K::font(kSize, QFont::DemiBold), K::coral);
    const bool positions = m_textColumn > kTimeColumn;
    for (qsizetype i = m_filled; i < upTo; ++i) {
        const QStringList &l = m_lines.at(i);
        const QString href = QStringLiteral("#") + QString::number(i);
        QTextBlockFormat bf;
        bf.setLeftMargin(m_textColumn);
        bf.setTextIndent(-m_textColumn);
        QList<QTextOption::Tab> tabs;
        if (positions)
            tabs << QTextOption::Tab(kTimeColumn, QTextOption::LeftTab);
        tabs << QTextOption::Tab(m_textColumn, QTextOption::LeftTab);
        bf.setTabPositions(tabs);
        bf.setTopMargin(1);
        bf.setBottomMargin(1);
        setLineHeight(bf, kSize, kLineHeight);
        if (m_current == int(i))
            bf.setBackground(K::rose);
        if (i == 0)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf, text);
        QTextCharFormat time = charFormat(K::font(kSize, QFont::Medium), K::coral);
        time.setAnchor(true);
        time.setAnchorHref(href);
        c.insertText(shownTime(l), time);
        c.insertText(QStringLiteral("\t"), text);
        if (positions) {
            QTextCharFormat at = charFormat(K::font(kPositionSize), K::muted);
            at.setAnchor(true);
            at.setAnchorHref(href);
            c.insertText(m_positions.value(i), at);
            c.insertText(QStringLiteral("\t"), text);
        }
        if (const QString label = speakerLabel(l); !label.isEmpty()) {
            QTextCharFormat who = charFormat(K::font(kSize, QFont::Medium), K::inkSoft);
            who.setAnchor(true);
            who.setAnchorHref(QStringLiteral("#") + kSpeakerPrefix + QString::number(i));
            who.setToolTip(QStringLiteral("点这里给这位说话人起个名字"));
            c.insertText(speakerName(label, m_names), who);
            c.insertText(QStringLiteral("："), text);
        }
        const QString spoken = l.value(1);
        int from = 0;
        for (const auto &[a, b] : matchSpans(spoken, m_terms)) {
            c.insertText(spoken.mid(from, a - from), text);
            c.insertText(spoken.mid(a, b - a), hit);
            from = b;
        }
        c.insertText(spoken.mid(from), text);
    }
    c.endEditBlock();
    m_filled = upTo;
    if (pushed && textCursor().position() != ownAt) {
        QTextCursor back = textCursor();
        back.setPosition(ownAt);
        setTextCursor(back);
    }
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
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Space && mods == Qt::NoModifier) ||
        ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) &&
         (mods == Qt::NoModifier || mods == Qt::ShiftModifier))) {
        e->ignore(); // the player's keys
        return;
    }
    if (e == QKeySequence::SelectAll)
        finish();
    TextView::keyPressEvent(e);
}

void TranscriptView::contextMenuEvent(QContextMenuEvent *e) {
    finish(); // its "select all" takes every line
    TextView::contextMenuEvent(e);
}

void TranscriptView::setCurrent(std::optional<int> line) {
    if (line == m_current)
        return;
    // Lines not laid out yet take the highlight as they are added.
    if (m_current && *m_current < m_filled)
        paintLine(*m_current, false);
    if (line && *line < m_filled)
        paintLine(*line, true);
    m_current = line;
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

QRect TranscriptView::lineRect(int line) {
    if (line < 0 || line >= m_lines.size())
        return {};
    if (line >= m_filled) {
        fill(line + kSliceLines);
        contentChanged();
    }
    const QTextBlock block = document()->findBlockByNumber(line);
    const QRectF r = document()->documentLayout()->blockBoundingRect(block);
    return r.toAlignedRect().translated(viewport()->pos());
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

QRect TranscriptView::speakerRect(int line) const {
    const_cast<TranscriptView *>(this)->finish();
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid() || speakerLabel(m_lines.at(line)).isEmpty())
        return {};
    const QString label = speakerLabel(m_lines.at(line));
    const int name = textStart(line) - int(speakerName(label, m_names).size()) - 1;
    QTextCursor c(block);
    c.setPosition(block.position() + name + 1);
    const QRect r = cursorRect(c);
    return QRect(r.left() - 4, r.top(), 12, r.height());
}

QString TranscriptView::lineText(int line) const {
    const_cast<TranscriptView *>(this)->finish();
    return document()->findBlockByNumber(line).text();
}

QList<std::pair<int, int>> TranscriptView::markedSpans(int line) const {
    const_cast<TranscriptView *>(this)->finish();
    const QTextBlock block = document()->findBlockByNumber(line);
    QList<std::pair<int, int>> out;
    if (!block.isValid())
        return out;
    const int start = textStart(line);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int at = f.position() - block.position();
        if (at >= start && f.charFormat().foreground().color() == K::coral)
            out.append({at - start, at - start + f.length()});
    }
    return out;
}

} // namespace vorela
