#pragma once
// A rounded surface with an optional border: the section boxes, the note and minutes cards
// and the rows of the detail views. Children are laid out inside with the given padding.

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace vorela {

class BoxFrame : public QWidget {
    Q_OBJECT
public:
    BoxFrame(QColor background, QColor border, qreal radius, QWidget *parent = nullptr);
    // The layout holding the box's content (padding 16 unless changed).
    QVBoxLayout *body() const { return m_body; }
    void setColors(QColor background, QColor border);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_background;
    QColor m_border;
    qreal m_radius;
    QVBoxLayout *m_body;
};

} // namespace vorela
