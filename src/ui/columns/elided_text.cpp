#include "ui/columns/elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

namespace vorela {

namespace {
const QString kEllipsis = QStringLiteral("…");
}

ElidedText::ElidedText(const QString &text, const QFont &font, qreal width, int maxLines,
                       qreal lineHeight, const QList<QTextLayout::FormatRange> &formats)
    : m_text(text), m_font(font), m_width(std::max<qreal>(width, 10)), m_maxLines(maxLines),
      m_lineHeight(lineHeight), m_formats(formats) {
    layout(m_width);
    if (m_elided)
        layout(m_width - QFontMetricsF(m_font).horizontalAdvance(kEllipsis) - 1);
}

void ElidedText::layout(qreal lastLineWidth) {
    m_layout = std::make_unique<QTextLayout>(m_text, m_font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(opt);
    m_layout->setFormats(m_formats);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    m_lines = 0;
    bool more = false;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        if (m_lines == m_maxLines) {
            more = true;
            line.setLineWidth(m_width);
            line.setPosition(QPointF(-1e6, -1e6)); // laid out, never drawn
            break;
        }
        const bool last = m_lines == m_maxLines - 1;
        line.setLineWidth(last && m_elided ? lastLineWidth : m_width);
        line.setPosition(QPointF(0, m_lines * m_lineHeight + (m_lineHeight - line.height()) / 2));
        ++m_lines;
    }
    m_layout->endLayout();
    if (more)
        m_elided = true;
}

QString ElidedText::shownText() const {
    QString out;
    for (int i = 0; i < m_lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        out += m_text.mid(line.textStart(), line.textLength());
    }
    return m_elided ? out + kEllipsis : out;
}

void ElidedText::draw(QPainter &p, QPointF pos, const QColor &color) const {
    p.save();
    p.setPen(color);
    for (int i = 0; i < m_lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        line.draw(&p, pos);
    }
    if (m_elided && m_lines > 0) {
        const QTextLine last = m_layout->lineAt(m_lines - 1);
        p.setFont(m_font);
        p.drawText(QPointF(pos.x() + last.naturalTextWidth(), pos.y() + last.y() + last.ascent()),
                   kEllipsis);
    }
    p.restore();
}

int estimateLines(const QString &text, const QFont &font, qreal width, int maxLines) {
    if (text.isEmpty())
        return 0;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    const int lines = int(std::ceil(advance / std::max<qreal>(width, 10)));
    return std::clamp(lines, 1, maxLines);
}

} // namespace vorela
