#pragma once
// A scene's transcript: one line per spoken line. At the left the line's clock time (hours and
// minutes) in coral and, beside it in muted figures, where it lies in the recording; both are
// clickable to play from there. Then, for a line that names its speaker, the speaker's name
// (clickable to name the speaker), and the selectable text with the search terms marked.
// The line playing is shown on rose; moving that highlight only touches the two lines
// involved.
//
// A scene opens at its header and note, with the transcript below: the first lines are laid out
// at once and the rest a slice at a time while the event loop is idle, so opening a scene costs
// a screenful of text, not the whole conversation. Whatever needs every line (selecting all,
// the context menu, going back to a place further down) finishes them first.
//
// The player's keys (Space, ← and →) are left to the page: in a transcript they would only move
// an invisible cursor.

#include "core/storage/speakers.h"
#include "ui/shared/text_view.h"

#include <optional>

namespace vorela {

class TranscriptView : public TextView {
    Q_OBJECT
public:
    explicit TranscriptView(QWidget *parent = nullptr);
    // lines: [time, text, speaker label...] as the scene keeps them; positions: for each line
    // where it lies in the recording ("1:15"), empty for a line without one.
    void setLines(const QList<QStringList> &lines, const QStringList &positions = {});
    // Lays out the lines still waiting now.
    void finish();
    bool complete() const { return m_filled >= m_lines.size(); }
    int lineCount() const { return int(m_lines.size()); }

    // The names the speaker labels read as (lines laid out again).
    void setSpeakerNames(const SpeakerNames &names);
    const SpeakerNames &speakerNames() const { return m_names; }
    // The folded search terms to mark in the text (lines laid out again); the first line that
    // has one of them.
    void setSearchTerms(const QStringList &terms);
    std::optional<int> firstMatch() const;

    // Highlights one line (none: no line).
    void setCurrent(std::optional<int> line);
    std::optional<int> current() const { return m_current; }
    bool isHighlighted(int line) const;

    // A line's rectangle in this view's coordinates; the lines up to it are laid out first.
    QRect lineRect(int line);
    // The rectangle of a line's time and of its speaker's name (viewport coordinates), for
    // tests that click them.
    QRect timeRect(int line) const;
    QRect speakerRect(int line) const;
    // What a line shows, as plain text (time, position, speaker and text, tab separated).
    QString lineText(int line) const;
    // The ranges of a line's text that are marked as search hits.
    QList<std::pair<int, int>> markedSpans(int line) const;

signals:
    void timeClicked(int line);
    void speakerClicked(int line, const QString &label);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void paintLine(int line, bool on);
    // Appends the lines up to (not including) `upTo` to the document.
    void fill(qsizetype upTo);
    void fillLater();
    // Lays out again the lines laid out so far (names or search terms changed).
    void refill();
    // Where the text of a line starts, in its block.
    int textStart(int line) const;

    QList<QStringList> m_lines;
    QStringList m_positions;
    qsizetype m_filled = 0;
    bool m_fillQueued = false;
    int m_textColumn = 0;

    SpeakerNames m_names;
    QStringList m_terms;
    std::optional<int> m_current;
};

// The ranges of text where the folded terms occur (folded on both sides), sorted and merged.
QList<std::pair<int, int>> matchSpans(const QString &text, const QStringList &terms);

} // namespace vorela
