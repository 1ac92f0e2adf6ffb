#pragma once
// The player's control strip: 60 high on sage with a rule above; a round ink play/pause
// button, back 15 s and ahead 30 s; the title of the scene played from above the position, a
// slider (coral played part, track rest) that seeks when dragged, and the length; the speed
// (0.75× to 2×, one step per click) and a button that closes the player. Without a sound
// output it says so beside the title. It follows every change of the player, and shows only
// while a recording is loaded.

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

class FlatButton;
class ElidedLabel;

class PlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit PlayerBar(Player *player, QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }
    PlaySlider *slider() const { return m_slider; }
    FlatButton *backButton() const { return m_back; }
    FlatButton *aheadButton() const { return m_ahead; }
    FlatButton *rateButton() const { return m_rate; }
    FlatButton *closeButton() const { return m_close; }
    QString positionText() const;
    QString lengthText() const;
    QString titleText() const;
    // The line about a missing sound output; empty while there is one.
    QString outputText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync();

    Player *m_player;
    QToolButton *m_button;
    FlatButton *m_back;
    FlatButton *m_ahead;
    ElidedLabel *m_title;
    QLabel *m_output;
    QLabel *m_position;
    PlaySlider *m_slider;
    QLabel *m_length;
    FlatButton *m_rate;
    FlatButton *m_close;
};

} // namespace vorela
