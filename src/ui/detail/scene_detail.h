#pragma once
// One scene: header line, title and event, the quick actions, the note card, for scenes
// without a note the minutes, key-point, to-do and memorable boxes, and always the transcript,
// whose times play the recording from that moment. Only the transcript follows the player's
// frequent reports; the scroll position is remembered per scene.

#include "core/scene.h"

#include <QScrollArea>
#include <functional>

class QVBoxLayout;

namespace vorela {

class Minutes;
class NoteCard;
class Player;
class Store;
class TranscriptView;
class MemorableBox;
class BoxPair;

class SceneDetail : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 32;
    // Below this viewport width the side margins shrink to kNarrowSideMargin.
    static constexpr int kNarrowPane = 340;
    static constexpr int kNarrowSideMargin = 16;

    using QuickFn = std::function<void(const Scene &, const QString &, const QString &)>;
    // Makes the quick-action bar of a scene (null for none); set by the part that owns it.
    using QuickBarFactory = std::function<QWidget *(const Scene &, Store *, QuickFn)>;
    static void setQuickBarFactory(QuickBarFactory factory);

    SceneDetail(const Scene &scene, Player *player, Store *store, int top, QuickFn onQuick,
                QWidget *parent = nullptr);
    ~SceneDetail() override;

    const Scene &scene() const { return m_scene; }
    // Seconds into the recording's audio for transcript time t; none when t is not a time.
    std::optional<double> _offsetOf(const QString &t) const;
    // Plays the recording from transcript time t.
    void _play(const QString &t);

    NoteCard *noteCard() const { return m_note; }
    Minutes *minutes() const { return m_minutes; }
    QWidget *keyPoints() const { return m_keyPoints; }
    QWidget *todos() const { return m_todos; }
    BoxPair *boxPair() const { return m_pair; }
    MemorableBox *memorable() const { return m_memorable; }
    TranscriptView *transcript() const { return m_transcript; }

signals:
    void notice(const QString &text, int ms);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void onPlayer();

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
    int m_top = 0;
};

} // namespace vorela
