#include "ui/shared/soft_shadow.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace vorela {

namespace {

// One pass of a box blur of half-width k over the alpha values, along rows or columns.
void boxPass(std::vector<int> &a, int side, int k, bool rows) {
    std::vector<int> line(static_cast<size_t>(side)), out(static_cast<size_t>(side));
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j)
            line[size_t(j)] = rows ? a[size_t(i * side + j)] : a[size_t(j * side + i)];
        int sum = 0;
        for (int j = -k; j <= k; ++j)
            sum += (j >= 0 && j < side) ? line[size_t(j)] : 0;
        for (int j = 0; j < side; ++j) {
            out[size_t(j)] = sum / (2 * k + 1);
            const int leaving = j - k, entering = j + k + 1;
            sum -= (leaving >= 0) ? line[size_t(leaving)] : 0;
            sum += (entering < side) ? line[size_t(entering)] : 0;
        }
        for (int j = 0; j < side; ++j)
            (rows ? a[size_t(i * side + j)] : a[size_t(j * side + i)]) = out[size_t(j)];
    }
}

struct Tile {
    QImage image;
    int pad = 0;    // how far the shadow reaches beyond the rectangle
    int corner = 0; // the slice size of a corner beyond the pad
};

// The blurred corner tile of a rounded rectangle: three box passes (close to a Gaussian) of
// its alpha, tinted in the colour.
Tile tileFor(const SoftShadow &s) {
    static QHash<QString, Tile> cache;
    const QString key =
        QStringLiteral("%1|%2|%3").arg(s.radius).arg(s.blur).arg(s.color.name(QColor::HexArgb));
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    Tile t;
    const int k = std::max(1, int(std::lround(s.blur / 5.0)));
    t.pad = 3 * k;
    t.corner = int(std::ceil(s.radius)) + 1;
    const int side = 2 * (t.pad + t.corner) + 2;
    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(t.pad, t.pad, side - 2 * t.pad, side - 2 * t.pad), s.radius,
                            s.radius);
        p.fillPath(path, Qt::black);
    }
    std::vector<int> alpha(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = qAlpha(shape.pixel(x, y));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha, side, k, true);
        boxPass(alpha, side, k, false);
    }
    t.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            QColor c = s.color;
            c.setAlphaF(s.color.alphaF() * alpha[size_t(y * side + x)] / 255.0);
            t.image.setPixel(x, y, qPremultiply(c.rgba()));
        }
    cache.insert(key, t);
    return t;
}

} // namespace

void paintSoftShadow(QPainter &p, const QRect &rect, const SoftShadow &shadow) {
    const Tile t = tileFor(shadow);
    const QRect r = rect.translated(shadow.offset);
    const int e = t.pad + t.corner; // the slice size at each edge
    const int side = t.image.width();
    const QRect outer = r.adjusted(-t.pad, -t.pad, t.pad, t.pad);
    if (outer.width() < 2 * e || outer.height() < 2 * e)
        return;
    const int xs[4] = {outer.left(), outer.left() + e, outer.right() + 1 - e, outer.right() + 1};
    const int ys[4] = {outer.top(), outer.top() + e, outer.bottom() + 1 - e, outer.bottom() + 1};
    const int sx[4] = {0, e, side - e, side};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1)
                continue; // under the rectangle itself
            const QRect target(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
            const QRect source(QPoint(sx[col], sx[row]), QPoint(sx[col + 1] - 1, sx[row + 1] - 1));
            p.drawImage(target, t.image, source);
        }
}

void ShadowHolder::setShadowed(QWidget *child, const SoftShadow &shadow) {
    m_child = child;
    m_shadow = shadow;
    update();
}

void ShadowHolder::paintEvent(QPaintEvent *) {
    if (!m_child || m_child->isHidden())
        return;
    QPainter p(this);
    paintSoftShadow(p, m_child->geometry(), m_shadow);
}

} // namespace vorela
