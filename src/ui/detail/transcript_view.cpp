#include "ui/detail/transcript_view.h"

#include "ui/shared/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace vorela {

namespace {
constexpr int kTimeColumn = 52;
constexpr qreal kSize = 14;
constexpr qreal kLineHeight = 1.7;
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
    m_times.clear();
    QTextDocument *doc = document();
    doc->clear();
    doc->setDefaultFont(K::font(kSize));
    QTextCursor c(doc);
    const QTextCharFormat text = charFormat(K::font(kSize), K::ink);
    bool first = true;
    for (const QStringList &l : lines) {
        const QString t = l.value(0);
        QTextBlockFormat bf;
        bf.setLeftMargin(kTimeColumn);
        bf.setTextIndent(-kTimeColumn);
        bf.setTabPositions({QTextOption::Tab(kTimeColumn, QTextOption::LeftTab)});
        bf.setTopMargin(1);
        bf.setBottomMargin(1);
        setLineHeight(bf, kSize, kLineHeight);
        if (first)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf, text);
        first = false;
        QTextCharFormat time = charFormat(K::font(kSize, QFont::Medium), K::coral);
        time.setAnchor(true);
        time.setAnchorHref(QStringLiteral("#") + QString::number(m_times.size()));
        c.insertText(t.left(5), time);
        c.insertText(QStringLiteral("\t"), text);
        c.insertText(l.value(1), text);
        m_times << t;
    }
    m_played.clear();
    contentChanged();
}

void TranscriptView::setPlayed(const QString &t) {
    if (t == m_played)
        return;
    for (int i = 0; i < m_times.size(); ++i) {
        const bool was = !m_played.isEmpty() && m_times[i] == m_played;
        const bool now = !t.isEmpty() && m_times[i] == t;
        if (was != now)
            paintLine(i, now);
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
    const QTextBlock block = document()->findBlockByNumber(line);
    return block.isValid() && block.blockFormat().hasProperty(QTextFormat::BackgroundBrush);
}

QRect TranscriptView::timeRect(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid())
        return {};
    QTextCursor c(block);
    c.setPosition(block.position() + 1);
    const QRect r = cursorRect(c);
    return QRect(r.left() - 4, r.top(), 16, r.height());
}

} // namespace vorela
