#pragma once
// Small decorations shared by every screen: the mascot, the wavy underline, the sparkle,
// the section label and the chip. Each paints itself in paintEvent with theme colours and
// holds no state beyond its parameters. The free paint functions let list delegates draw
// the same shapes without child widgets.

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace vorela {

// The mascot picture for a mood ("stand", "sleep" or "wave"), scaled to a square of
// size logical pixels at the given device pixel ratio. Cached.
QPixmap mascotPixmap(const QString &mood, int size, qreal dpr = 1.0);
// The resource path of a mood's picture.
QString mascotResource(const QString &mood);

void paintSquiggle(QPainter &p, const QRectF &box, QColor color);
void paintSparkle(QPainter &p, const QRectF &box, QColor color);
// A chip's size for a label, and the chip painted with its top left at pos.
QSize chipSize(const QString &label);
void paintChip(QPainter &p, QPointF pos, const QString &label, bool todo);

// The mascot. With halo the widget is 1.3 × size wide: a petal disc of 0.78 × size sits at
// the top right (0.02 × size from the top) and the picture at the bottom left over it.
class Mascot : public QWidget {
    Q_OBJECT
public:
    explicit Mascot(const QString &mood, int size, bool halo = false, QWidget *parent = nullptr);
    void setMood(const QString &mood);
    QString mood() const { return m_mood; }
    int pictureSize() const { return m_size; }
    bool halo() const { return m_halo; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_mood;
    int m_size;
    bool m_halo;
};

// A wavy coral line 12 high and width wide.
class Squiggle : public QWidget {
    Q_OBJECT
public:
    explicit Squiggle(int width, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_width, 12}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_width;
};

// A coral four-line star, 13 × 13.
class Sparkle : public QWidget {
    Q_OBJECT
public:
    explicit Sparkle(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {13, 13}; }

protected:
    void paintEvent(QPaintEvent *) override;
};

// A section heading: a sparkle, a gap of 7, then the text (13, bold, letter spacing 2).
class Label : public QWidget {
    Q_OBJECT
public:
    Label(const QString &text, QColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QColor m_color;
};

// A fully rounded pill holding a label at size 12: butter/ochre for to-dos, otherwise the
// label's category colours.
class Chip2 : public QWidget {
    Q_OBJECT
public:
    Chip2(const QString &label, bool todo = false, QWidget *parent = nullptr);
    QString text() const { return m_label; }
    bool todo() const { return m_todo; }
    QSize sizeHint() const override { return chipSize(m_label); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    bool m_todo;
};

} // namespace vorela
