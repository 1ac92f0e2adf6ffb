#include "ui/columns/stat.h"

#include "ui/shared/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vorela {

namespace {
constexpr int kPadX = 10;
constexpr int kHeight = 26;
constexpr int kIcon = 14;
constexpr int kGap = 4;
QFont statFont() {
    return K::font(12.5, QFont::Medium);
}
} // namespace

Stat::Stat(Glyph icon, const QString &text, bool todo, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_text(text), m_todo(todo) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Stat::sizeHint() const {
    const qreal w = QFontMetricsF(statFont()).horizontalAdvance(m_text);
    return {kPadX * 2 + kIcon + kGap + int(std::ceil(w)), kHeight};
}

void Stat::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bg = m_todo ? K::butter : K::sand;
    const QColor border = m_todo ? K::butter : K::rule;
    const QColor iconColor = m_todo ? K::ochre : K::muted;
    const QColor textColor = m_todo ? K::ochre : K::inkSoft;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(bg);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintGlyph(p, m_icon, QRectF(kPadX, (height() - kIcon) / 2.0, kIcon, kIcon), iconColor);
    p.setFont(statFont());
    p.setPen(textColor);
    p.drawText(QRectF(kPadX + kIcon + kGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_text);
}

} // namespace vorela
