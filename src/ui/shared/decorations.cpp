#include "ui/shared/decorations.h"

#include "ui/shared/theme.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vorela {

namespace {

QFont labelFont() {
    QFont f = K::font(13, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}

constexpr int kChipPadX = 9;
constexpr int kChipPadY = 2;

} // namespace

QString mascotResource(const QString &mood) {
    return QStringLiteral(":/assets/mascot/") + mood + QStringLiteral(".png");
}

QPixmap mascotPixmap(const QString &mood, int size, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(mood).arg(size).arg(dpr);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    QPixmap src(mascotResource(mood));
    QPixmap out;
    if (!src.isNull()) {
        const int px = qMax(1, qRound(size * dpr));
        out = src.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.setDevicePixelRatio(dpr);
    }
    cache.insert(key, out);
    return out;
}

void paintSquiggle(QPainter &p, const QRectF &box, QColor color) {
    const qreal h = box.height(), b = box.width() / 5;
    QPainterPath path(QPointF(0, 0.6 * h));
    for (int i = 0; i < 5; ++i) {
        const qreal a = (i % 2 == 1) ? 0.2 : 0.05;
        path.quadTo(QPointF(i * b + 0.25 * b, a * h), QPointF(i * b + 0.5 * b, 0.55 * h));
        path.quadTo(QPointF(i * b + 0.75 * b, (1.05 - a) * h), QPointF((i + 1) * b, 0.5 * h));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void paintSparkle(QPainter &p, const QRectF &box, QColor color) {
    const qreal s = qMin(box.width(), box.height());
    const QPointF c = box.center();
    const qreal r = 0.45 * s;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 0.16 * s, Qt::SolidLine, Qt::RoundCap));
    for (int deg : {0, 45, 90, 135}) {
        const qreal rad = qDegreesToRadians(qreal(deg));
        const QPointF d(r * qCos(rad), r * qSin(rad));
        p.drawLine(c - d, c + d);
    }
    p.restore();
}

QSize chipSize(const QString &label) {
    const QFontMetrics fm(K::font(12));
    return {fm.horizontalAdvance(label) + 2 * kChipPadX, fm.height() + 2 * kChipPadY};
}

void paintChip(QPainter &p, QPointF pos, const QString &label, bool todo) {
    const CatColors colors = todo ? CatColors{K::butter, K::ochre} : categoryColors(label);
    const QRectF r(pos, chipSize(label));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(colors.foreground);
    p.setFont(K::font(12));
    p.drawText(r, Qt::AlignCenter, label);
    p.restore();
}

Mascot::Mascot(const QString &mood, int size, bool halo, QWidget *parent)
    : QWidget(parent), m_mood(mood), m_size(size), m_halo(halo) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void Mascot::setMood(const QString &mood) {
    if (mood == m_mood)
        return;
    m_mood = mood;
    update();
}

QSize Mascot::sizeHint() const {
    return {m_halo ? qRound(1.3 * m_size) : m_size, m_size};
}

void Mascot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_halo) {
        const qreal d = 0.78 * m_size;
        p.setPen(Qt::NoPen);
        p.setBrush(K::petal);
        p.drawEllipse(QRectF(width() - d, 0.02 * m_size, d, d));
    }
    const QPixmap pix = mascotPixmap(m_mood, m_size, devicePixelRatioF());
    p.drawPixmap(QPointF(0, height() - m_size), pix);
}

Squiggle::Squiggle(int width, QWidget *parent) : QWidget(parent), m_width(width) {
    setFixedSize(sizeHint());
}

void Squiggle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintSquiggle(p, QRectF(0, 0, m_width, 12), K::coral);
}

Sparkle::Sparkle(QWidget *parent) : QWidget(parent) {
    setFixedSize(13, 13);
}

void Sparkle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintSparkle(p, QRectF(0, 0, 13, 13), K::coral);
}

Label::Label(const QString &text, QColor color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Label::sizeHint() const {
    const QFontMetrics fm(labelFont());
    return {13 + 7 + fm.horizontalAdvance(m_text) + 2, qMax(13, fm.height())};
}

void Label::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintSparkle(p, QRectF(0, (height() - 13) / 2.0, 13, 13), K::coral);
    p.setFont(labelFont());
    p.setPen(m_color);
    p.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

Chip2::Chip2(const QString &label, bool todo, QWidget *parent)
    : QWidget(parent), m_label(label), m_todo(todo) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip2::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintChip(p, QPointF(0, 0), m_label, m_todo);
}

} // namespace vorela
