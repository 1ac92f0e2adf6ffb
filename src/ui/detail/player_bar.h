#pragma once
// The player's control strip: 60 high on sage with a rule above; a round ink play/pause
// button, the position, a slider (coral played part, track rest) that seeks when dragged, and
// the length. It follows every change of the player.

#include <QWidget>

class QLabel;
class QToolButton;

namespace vorela {

class Player;

class PlaySlider : public QWidget {
    Q_OBJECT
public:
    explicit PlaySlider(QWidget *parent = nullptr);
    void setValue(double v);
    double value() const { return m_value; }

signals:
    void dragged(double value);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    double valueAt(int x) const;
    double m_value = 0;
};

class PlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit PlayerBar(Player *player, QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }
    PlaySlider *slider() const { return m_slider; }
    QString positionText() const;
    QString lengthText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync();

    Player *m_player;
    QToolButton *m_button;
    QLabel *m_position;
    PlaySlider *m_slider;
    QLabel *m_length;
};

} // namespace vorela
