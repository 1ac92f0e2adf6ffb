#pragma once
// A soft drop shadow painted by a holder under one of its children. A graphics effect would do
// the same look by rendering the whole child into a pixmap and blurring it on every repaint
// inside it (a caret blink, a hover); this one is a small blurred tile made once and drawn in
// nine slices around the child's rectangle.

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace vorela {

struct SoftShadow {
    qreal radius = 0; // the corner radius of the shadowed rectangle
    int blur = 28;    // how far the shadow fades out, about as a drop shadow effect's radius
    QPoint offset;
    QColor color;
};

// Paints the shadow of a rounded rectangle (the offset is applied here).
void paintSoftShadow(QPainter &p, const QRect &rect, const SoftShadow &shadow);

class ShadowHolder : public QWidget {
public:
    explicit ShadowHolder(QWidget *parent = nullptr) : QWidget(parent) {}
    // The child whose rectangle casts the shadow.
    void setShadowed(QWidget *child, const SoftShadow &shadow);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QPointer<QWidget> m_child;
    SoftShadow m_shadow;
};

} // namespace vorela
