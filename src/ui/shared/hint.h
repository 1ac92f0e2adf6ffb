#pragma once
// An empty-state message: the mascot of a mood (150, with halo), a title and a body, centred
// and scrollable.

#include <QScrollArea>

namespace vorela {

class Hint : public QScrollArea {
    Q_OBJECT
public:
    Hint(const QString &mood, const QString &title, const QString &body, QWidget *parent = nullptr);
    QString mood() const { return m_mood; }
    QString title() const { return m_title; }
    QString body() const { return m_body; }

private:
    QString m_mood;
    QString m_title;
    QString m_body;
};

} // namespace vorela
