#pragma once
// A scene's transcript: one line per spoken line, its time (hours and minutes) in coral at the
// left, clickable to play from there, then the selectable text. The line last played is shown
// on rose; moving that highlight only touches the two lines involved.
//
// A scene opens at its header and note, with the transcript below: the first lines are laid out
// at once and the rest a slice at a time while the event loop is idle, so opening a scene costs
// a screenful of text, not the whole conversation. Whatever needs every line (selecting all,
// the context menu, going back to a place further down) finishes them first.

#include "ui/shared/text_view.h"

namespace vorela {

class TranscriptView : public TextView {
    Q_OBJECT
public:
    explicit TranscriptView(QWidget *parent = nullptr);
    // lines: [time, text, ...] pairs as the scene keeps them.
    void setLines(const QList<QStringList> &lines);
    // Lays out the lines still waiting now.
    void finish();
    bool complete() const { return m_filled >= m_lines.size(); }
    // Highlights the lines whose time equals t (none for an empty t).
    void setPlayed(const QString &t);
    QString played() const { return m_played; }
    int lineCount() const { return int(m_times.size()); }
    // The rectangle of a line's time (viewport coordinates), for tests that click it.
    QRect timeRect(int line) const;
    bool isHighlighted(int line) const;

signals:
    void timeClicked(const QString &t);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void paintLine(int line, bool on);
    // Appends the lines up to (not including) `upTo` to the document.
    void fill(qsizetype upTo);
    void fillLater();

    QList<QStringList> m_lines;
    qsizetype m_filled = 0;
    bool m_fillQueued = false;

    QStringList m_times;
    QString m_played;
};

} // namespace vorela
