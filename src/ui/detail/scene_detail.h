#pragma once
// One scene: header line, title and event, the quick actions, the note card, for scenes
// without a note the minutes, key-point, to-do and memorable boxes, and always the transcript,
// whose times play the recording from that moment. Only the transcript follows the player's
// frequent reports; the scroll position is remembered per scene.
//
// While this scene's recording plays, the line under the player's position is highlighted and
// kept in view. A scroll by the user leaves the view where the user put it; a pill then offers
// to go back to the line playing and follow it again, and so does playing from a line.
//
// While shown, the player's keys work wherever the focus is but in a text field (or on a
// control that uses the key itself): Space plays or pauses this scene, ← and → move 5 s,
// with Shift 30 s.

#include "core/storage/scene.h"
#include "ui/detail/note_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QKeyEvent;
class QVBoxLayout;

namespace vorela {

class Desktop;
class Minutes;
class Player;
class Store;
class TranscriptView;
class MemorableBox;
class BoxPair;
class FlatButton;
class SpeakerEditor;

class SceneDetail : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 32;
    // Below this viewport width the side margins shrink to kNarrowSideMargin.
    static constexpr int kNarrowPane = 340;
    static constexpr int kNarrowSideMargin = 16;

    using QuickFn = std::function<void(const Scene &, const QString &, const QString &)>;

    // player, store and desktop (the note's and the minutes' copy and show-in-folder) outlive
    // the detail. onQuick: where the quick actions go (the ask panel); without it the detail
    // offers none. makeNote: the note card's redo (none: the redo says the model is not
    // connected).
    SceneDetail(const Scene &scene, Player *player, Store *store, Desktop *desktop, int top,
                QuickFn onQuick, NoteCard::NoteMaker makeNote = {}, QWidget *parent = nullptr);
    ~SceneDetail() override;

    const Scene &scene() const { return m_scene; }
    // Seconds into the recording's audio for transcript time t; none when t is not a time.
    std::optional<double> offsetOf(const QString &t) const;
    // Plays the recording from transcript time t.
    void play(const QString &t);
    // Marks the terms of a search in the transcript, and opens the scene at the first line
    // that has one. Called before the detail is first shown.
    void showSearch(const QString &query);

    // Whether the transcript follows the line playing; the pill that brings it back.
    bool following() const { return m_following; }
    FlatButton *backPill() const { return m_pill; }
    // The editor of a speaker's name while it is open.
    SpeakerEditor *speakerEditor() const;

    NoteCard *noteCard() const { return m_note; }
    Minutes *minutes() const { return m_minutes; }
    QWidget *keyPoints() const { return m_keyPoints; }
    QWidget *todos() const { return m_todos; }
    BoxPair *boxPair() const { return m_pair; }
    MemorableBox *memorable() const { return m_memorable; }
    TranscriptView *transcript() const { return m_transcript; }
    // Offers "重新转写" beside the transcript's heading: the recording is sent to the own
    // transcription service again and cut again (redo starts it; what comes of it shows on
    // the record and in the rebuilt screens).
    void offerRetranscribe(std::function<void()> redo);
    QAbstractButton *retranscribeButton() const { return m_retranscribe; }

signals:
    void notice(const QString &text, int ms);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void onPlayer();
    bool ours() const;
    // Says that nothing can be heard, when the computer has no sound output.
    void tellNoOutput();
    // Plays from a line of the transcript (none: the scene's start).
    void playLine(std::optional<int> line);
    // Plays from transcript time t, heard as line `line` when it is one.
    void playFrom(const QString &t, std::optional<int> line);
    // A key of the player pressed while this scene shows; whether it was taken.
    bool playerKey(QKeyEvent *e);
    // A line's rectangle in the page's coordinates.
    QRect lineArea(int line);
    bool lineInView(int line);
    // Scrolls so that the line stands a third down the view, unless it is in view already
    // (always when `centre`).
    void keepInView(int line, bool centre = false);
    void scrollTo(int value);
    void updatePill();
    void placePill();
    void editSpeaker(int line, const QString &label);
    QCoro::Task<> nameSpeaker(QString label, QString name);

    Scene m_scene;
    Player *m_player;
    Store *m_store;
    NoteCard *m_note = nullptr;
    Minutes *m_minutes = nullptr;
    QWidget *m_keyPoints = nullptr;
    QWidget *m_todos = nullptr;
    BoxPair *m_pair = nullptr;
    MemorableBox *m_memorable = nullptr;
    TranscriptView *m_transcript = nullptr;
    bool m_restored = false;
    QVBoxLayout *m_column = nullptr;
    QHBoxLayout *m_transcriptHead = nullptr;
    QAbstractButton *m_retranscribe = nullptr;
    int m_top = 0;

    QList<QStringList> m_lines;
    // Where each line starts in the recording's audio (seconds), and where the next scene of
    // the recording starts (the lines past it belong to that one).
    QList<std::optional<double>> m_starts;
    double m_until = 0;
    // The line last played from here: it wins over lines of the same time.
    std::optional<int> m_clicked;
    bool m_following = true;
    bool m_keysOn = false;
    FlatButton *m_pill = nullptr;
    std::optional<int> m_searchLine;
    QPointer<SpeakerEditor> m_editor;
};

} // namespace vorela
