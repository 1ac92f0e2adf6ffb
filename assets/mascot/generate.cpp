// Draws the three mascot pictures (stand.png, sleep.png, wave.png): a small rice sprout with
// a round grain body, two leaves and a calm face, plus the application icon
// (../app_icon.png). Run once; the PNGs are committed.
//
//   g++ -std=c++20 -fPIC generate.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mascot_gen
//   QT_QPA_PLATFORM=offscreen /tmp/mascot_gen assets/mascot
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

const QColor kInk = QColor::fromRgba(0xFF1F4A44);
const QColor kBody = QColor::fromRgba(0xFFFFFBF0);
const QColor kBodyShade = QColor::fromRgba(0xFFF1E6CC);
const QColor kLeaf = QColor::fromRgba(0xFF7DB58A);
const QColor kLeafDark = QColor::fromRgba(0xFF4F9A68);
const QColor kCheek = QColor::fromRgba(0x80EFA39A);
const QColor kCoral = QColor::fromRgba(0xFFD95E54);

constexpr int S = 512; // canvas size; the app scales it down
constexpr qreal kStroke = 11;

enum class Mood { Stand, Sleep, Wave };

QPen inkPen(qreal w = kStroke) {
    return QPen(kInk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A leaf from its base along an angle: a lens shape with a mid vein.
void leaf(QPainter &p, QPointF base, qreal angleDeg, qreal length, qreal width, QColor fill) {
    p.save();
    p.translate(base);
    p.rotate(angleDeg);
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(length * 0.25, -width, length * 0.75, -width, length, 0);
    path.cubicTo(length * 0.75, width * 0.55, length * 0.25, width * 0.55, 0, 0);
    p.setPen(inkPen(9));
    p.setBrush(fill);
    p.drawPath(path);
    p.setPen(QPen(kLeafDark.darker(115), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(length * 0.12, -width * 0.05), QPointF(length * 0.78, -width * 0.12));
    p.restore();
}

// The grain body: an egg shape, wider at the bottom.
QPainterPath bodyPath(QPointF c, qreal w, qreal h) {
    QPainterPath path;
    const qreal top = c.y() - h / 2, bottom = c.y() + h / 2;
    path.moveTo(c.x(), top);
    path.cubicTo(c.x() + w * 0.42, top, c.x() + w * 0.55, c.y() - h * 0.05, c.x() + w * 0.5,
                 c.y() + h * 0.18);
    path.cubicTo(c.x() + w * 0.45, bottom - h * 0.02, c.x() + w * 0.2, bottom, c.x(), bottom);
    path.cubicTo(c.x() - w * 0.2, bottom, c.x() - w * 0.45, bottom - h * 0.02, c.x() - w * 0.5,
                 c.y() + h * 0.18);
    path.cubicTo(c.x() - w * 0.55, c.y() - h * 0.05, c.x() - w * 0.42, top, c.x(), top);
    return path;
}

void arm(QPainter &p, QPointF from, QPointF to) {
    p.setPen(inkPen(kStroke));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(from);
    path.quadTo(QPointF((from.x() + to.x()) / 2, (from.y() + to.y()) / 2 + 6), to);
    p.drawPath(path);
    p.setPen(inkPen(8));
    p.setBrush(kBody);
    p.drawEllipse(to, 15, 15);
}

void draw(QPainter &p, Mood mood) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(S * 0.5, S * 0.6);
    const qreal bw = S * 0.56, bh = S * 0.6;
    const qreal tilt = mood == Mood::Sleep ? -7 : 0;

    // Ground shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x4A, 0x44, 28));
    p.drawEllipse(QPointF(c.x(), c.y() + bh / 2 + 8), bw * 0.36, 14);

    // Feet.
    p.setPen(inkPen(9));
    p.setBrush(kBodyShade);
    p.drawEllipse(QPointF(c.x() - bw * 0.17, c.y() + bh / 2 - 4), 28, 17);
    p.drawEllipse(QPointF(c.x() + bw * 0.17, c.y() + bh / 2 - 4), 28, 17);

    p.save();
    p.translate(c);
    p.rotate(tilt);
    p.translate(-c);

    // Stem and leaves sit on top of the grain.
    const QPointF stemTop(c.x(), c.y() - bh / 2 - 44);
    p.setPen(inkPen(10));
    p.drawLine(QPointF(c.x(), c.y() - bh / 2 + 4), stemTop);
    const qreal droop = mood == Mood::Sleep ? 32 : 0;
    leaf(p, stemTop, -152 + droop, 120, 62, kLeaf);
    leaf(p, stemTop, -28 + droop, 132, 66, kLeaf.lighter(108));

    // Body with a soft shade on its lower right.
    const QPainterPath body = bodyPath(c, bw, bh);
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawPath(body);
    p.save();
    p.setClipPath(body);
    p.setBrush(kBodyShade);
    p.drawEllipse(QPointF(c.x() + bw * 0.32, c.y() + bh * 0.3), bw * 0.45, bh * 0.42);
    p.setBrush(kBody);
    p.drawEllipse(QPointF(c.x() - bw * 0.05, c.y() - bh * 0.02), bw * 0.5, bh * 0.48);
    p.restore();
    p.setPen(inkPen());
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    // Face.
    const qreal eyeY = c.y() - bh * 0.02, eyeDx = bw * 0.17;
    p.setPen(Qt::NoPen);
    p.setBrush(kCheek);
    p.drawEllipse(QPointF(c.x() - eyeDx - 22, eyeY + 38), 24, 14);
    p.drawEllipse(QPointF(c.x() + eyeDx + 22, eyeY + 38), 24, 14);
    if (mood == Mood::Sleep) {
        p.setPen(inkPen(9));
        p.setBrush(Qt::NoBrush);
        for (qreal sx : {-1.0, 1.0}) {
            QPainterPath lid;
            lid.moveTo(c.x() + sx * eyeDx - 18, eyeY);
            lid.quadTo(c.x() + sx * eyeDx, eyeY + 14, c.x() + sx * eyeDx + 18, eyeY);
            p.drawPath(lid);
        }
        p.setBrush(kInk);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), eyeY + 36), 8, 6);
    } else {
        p.setBrush(kInk);
        for (qreal sx : {-1.0, 1.0}) {
            p.drawEllipse(QPointF(c.x() + sx * eyeDx, eyeY), 13, 16);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(c.x() + sx * eyeDx + 4, eyeY - 6), 4.5, 4.5);
            p.setBrush(kInk);
        }
        p.setPen(inkPen(8));
        p.setBrush(mood == Mood::Wave ? kCoral : Qt::NoBrush);
        QPainterPath mouth;
        if (mood == Mood::Wave) {
            mouth.moveTo(c.x() - 20, eyeY + 28);
            mouth.quadTo(c.x(), eyeY + 62, c.x() + 20, eyeY + 28);
            mouth.closeSubpath();
        } else {
            mouth.moveTo(c.x() - 16, eyeY + 30);
            mouth.quadTo(c.x(), eyeY + 46, c.x() + 16, eyeY + 30);
        }
        p.drawPath(mouth);
    }

    // Arms.
    const QPointF shoulderL(c.x() - bw * 0.46, c.y() + bh * 0.12);
    const QPointF shoulderR(c.x() + bw * 0.46, c.y() + bh * 0.12);
    if (mood == Mood::Wave) {
        arm(p, shoulderL, QPointF(shoulderL.x() - 34, shoulderL.y() + 52));
        arm(p, shoulderR, QPointF(shoulderR.x() + 58, shoulderR.y() - 92));
        p.setPen(QPen(kCoral, 8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QPointF hand(shoulderR.x() + 58, shoulderR.y() - 92);
        p.drawArc(QRectF(hand.x() - 44, hand.y() - 44, 88, 88), 20 * 16, 50 * 16);
        p.drawArc(QRectF(hand.x() - 64, hand.y() - 64, 128, 128), 18 * 16, 54 * 16);
    } else if (mood == Mood::Sleep) {
        arm(p, shoulderL, QPointF(c.x() - bw * 0.16, c.y() + bh * 0.3));
        arm(p, shoulderR, QPointF(c.x() + bw * 0.16, c.y() + bh * 0.3));
    } else {
        arm(p, shoulderL, QPointF(shoulderL.x() - 30, shoulderL.y() + 60));
        arm(p, shoulderR, QPointF(shoulderR.x() + 30, shoulderR.y() + 60));
    }
    p.restore();

    if (mood == Mood::Sleep) {
        // Three small "z"s rising to the right.
        p.setPen(inkPen(8));
        p.setBrush(Qt::NoBrush);
        const QPointF zs[3] = {{S * 0.74, S * 0.34}, {S * 0.83, S * 0.24}, {S * 0.9, S * 0.13}};
        const qreal sizes[3] = {22, 28, 34};
        for (int i = 0; i < 3; ++i) {
            const qreal z = sizes[i];
            const QPointF o = zs[i];
            QPolygonF poly;
            poly << QPointF(o.x(), o.y()) << QPointF(o.x() + z, o.y()) << QPointF(o.x(), o.y() + z)
                 << QPointF(o.x() + z, o.y() + z);
            p.drawPolyline(poly);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const std::pair<Mood, const char *> moods[] = {
        {Mood::Stand, "stand"}, {Mood::Sleep, "sleep"}, {Mood::Wave, "wave"}};
    for (const auto &[mood, name] : moods) {
        QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        draw(p, mood);
        p.end();
        if (!img.save(dir + u'/' + QString::fromLatin1(name) + QStringLiteral(".png")))
            return 1;
    }
    // The application icon: the standing sprout on a sage tile with a petal disc.
    QImage icon(S, S, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFC9D6C3));
    p.drawRoundedRect(QRectF(24, 24, S - 48, S - 48), 104, 104);
    p.setBrush(QColor::fromRgba(0xFFF3D2CE));
    p.drawEllipse(QPointF(S * 0.5, S * 0.52), S * 0.34, S * 0.34);
    p.translate(S * 0.08, S * 0.06);
    p.scale(0.84, 0.84);
    draw(p, Mood::Stand);
    p.end();
    if (!icon.save(dir + QStringLiteral("/../app_icon.png")))
        return 1;
    return 0;
}
