#pragma once
// A scene's transcript: one line per spoken line, its time (hours and minutes) in coral at the
// left, clickable to play from there, then the selectable text. The line last played is shown
// on rose; moving that highlight only touches the two lines involved.

#include "ui/shared/text_view.h"

namespace vorela {

class TranscriptView : public TextView {
    Q_OBJECT
public:
    explicit TranscriptView(QWidget *parent = nullptr);
    // lines: [time, text, ...] pairs as the scene keeps them.
    void setLines(const QList<QStringList> &lines);
    // Highlights the lines whose time equals t (none for an empty t).
    void setPlayed(const QString &t);
    QString played() const { return m_played; }
    int lineCount() const { return int(m_times.size()); }
    // The rectangle of a line's time (viewport coordinates), for tests that click it.
    QRect timeRect(int line) const;
    bool isHighlighted(int line) const;

signals:
    void timeClicked(const QString &t);

private:
    void paintLine(int line, bool on);

    QStringList m_times;
    QString m_played;
};

} // namespace vorela
