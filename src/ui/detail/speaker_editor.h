#pragma once
// The small popup that names a speaker of a recording: "给「说话人 A」起个名字", a field with
// the current name, Enter keeps it, Esc or a click elsewhere leaves it. An empty name gives the
// speaker back its label.

#include <QFrame>

class QLineEdit;

namespace vorela {

class SpeakerEditor : public QFrame {
    Q_OBJECT
public:
    // label: the speaker's label; name: its current name (empty: none yet).
    SpeakerEditor(const QString &label, const QString &name, QWidget *parent);
    // Opens below the point (global coordinates), kept on the screen.
    void popup(const QPoint &at);
    QLineEdit *field() const { return m_field; }

signals:
    void named(const QString &label, const QString &name);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    QLineEdit *m_field;
};

} // namespace vorela
