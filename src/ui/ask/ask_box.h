#pragma once
// The ask panel: a conversation with the assistant 阿禾 about the recordings, at the foot of
// the middle column. AskBoxState holds the conversation and does the asking; AskBox is the
// view (the column's list with the conversation over it, the collapsed bar, the input bar).
//
// One panel per home screen: every list column hosts the same AskBox, found by the home
// screen's ask key (hostAskBox moves it from the old column into the new one), so the
// conversation survives changes of day, category and search. When no column hosts it any
// more (the drafts list), it goes away with its column and the conversation with it.

#include "core/retrieval/ask.h"
#include "core/retrieval/recall.h"
#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QLabel;

namespace vorela {

class Desktop;
class ListColumn;
class Llm;
class Spinner;
class Store;

// One bubble of the conversation.
struct AskMsg {
    bool mine = false;   // the user's own bubble
    bool failed = false; // an error bubble (always the assistant's)
    QString text;        // what the bubble shows
    QString content;     // what goes back into the history
    QStringList found;   // scene ids cited by an answer
    QString asked;       // for an answer: the text of the question it answers
    std::optional<Scene> focus;
    // For an answer: the scenes found in the whole library and sent along with the question,
    // most relevant first, each with why it was chosen.
    QList<Recalled> recalled;
};
// Bubbles are compared by identity (the saved drafts are keyed by it).
using AskMsgPtr = std::shared_ptr<const AskMsg>;

// What the hosting column gives the panel.
struct AskBoxArgs {
    Store *store = nullptr;
    // Where a copied answer goes and a saved draft is shown; outlives the panel.
    Desktop *desktop = nullptr;
    // The model client that answers; none: a question fails with "模型还没准备好". A question
    // holds it until its answer is in.
    std::shared_ptr<Llm> llm;
    QList<Scene> scenes; // the scenes in view
    // Every scene but noise, newest first; read only when a question is asked or a cited
    // scene is looked up (listing a big library on every rebuild would cost a frame).
    std::function<QList<Scene>()> all;
    std::optional<Scene> focus;
    QString scope; // "day:…" or "cat:…"
    QString hint;  // the input's hint while the conversation is empty
    std::function<void(const Scene &)> onOpenFound;
    // Finds the scenes of the whole library a question is about (recall.h) with the app's
    // search: given the input without its scenes and word search. None: only the scenes in view
    // go along.
    std::function<QList<Recalled>(RecallInput)> recall;
    // The scenes of the whole library closest in meaning to a question, best first (empty on
    // any failure: it never fails a question, and it answers within a short time limit). None:
    // recall goes without meaning, and the question is sent at once.
    using Meaning = std::function<QCoro::Task<QList<Scene>>(QString question)>;
    Meaning byMeaning;
    // The clock the question's time words are read against.
    std::function<QDateTime()> now;
};

class AskBoxState : public QObject {
    Q_OBJECT
public:
    static constexpr double kTemperature = 0.5;
    static constexpr int kScrollMs = 220;

    explicit AskBoxState(QObject *parent = nullptr);

    // A rebuild of the host: a scope different from the previous one clears the conversation
    // unless a cited scene is being opened.
    void setArgs(AskBoxArgs args);
    const AskBoxArgs &args() const { return m_args; }

    const QList<AskMsgPtr> &msgs() const { return m_msgs; }
    bool busy() const { return m_busy; }
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    int generation() const { return m_generation; }
    bool opening() const { return m_opening; }
    // The draft saved from an answer, or empty.
    QString savedPath(const AskMsg *msg) const { return m_saved.value(msg); }

    // The input's text (the view keeps it in step both ways).
    QString input() const { return m_input; }
    void setInput(const QString &text);

    // Sends one question. Without show the input's text (trimmed) is asked and then emptied.
    struct Ask {
        std::optional<QString> show;
        std::optional<QString> prompt;
        std::optional<Scene> focus;
    };
    void ask(Ask a = {});
    void quick(const Scene &scene, const QString &label, const QString &prompt);
    QList<Turn> history() const;
    void clear();
    void copy(const QString &text);
    void saveDraft(const AskMsgPtr &msg);
    void openFound(const Scene &scene);
    std::optional<Scene> byId(const QString &id) const;
    void snack(const QString &text, int ms = 3000);

    // "展开对话（N 轮）" (plain "展开对话" while no question was answered), prefixed by
    // "阿禾在写… " while busy.
    QString collapsedLabel() const;
    // The input's hint.
    QString placeholder() const;

    // Where notices go (the view sets it); none shows nothing.
    std::function<void(const QString &, int)> notifier;

signals:
    void changed();      // bubbles, busy, open or saved changed
    void inputChanged(); // the state replaced the input's text
    void toBottom();     // scroll the conversation to its end

private:
    QCoro::Task<> _send(Json messages, int generation, AskMsg reply);

    // args().all() once per setArgs.
    const QList<Scene> &allScenes() const;
    // The scenes of the whole library the question is about, the focus left out.
    QList<Recalled> recalledFor(const QString &question, const std::optional<Scene> &focus,
                                QList<Scene> byMeaning = {});
    // The messages of a question with the scenes recalled for it.
    Json _messages(const QList<Recalled> &recalled, const std::optional<Scene> &focus,
                   const QString &prompt);
    // Asks for the scenes by meaning first, then sends.
    QCoro::Task<> _sendByMeaning(AskBoxArgs::Meaning byMeaning, QString show, QString prompt,
                                 std::optional<Scene> focus, int generation, AskMsg reply);

    AskBoxArgs m_args;
    mutable std::optional<QList<Scene>> m_all;
    bool m_hasScope = false;
    QList<AskMsgPtr> m_msgs;
    bool m_busy = false;
    bool m_open = false;
    int m_generation = 0;
    bool m_opening = false;
    QHash<const AskMsg *, QString> m_saved;
    QString m_input;
    // The names recall looks for, kept while the store's view stays.
    std::shared_ptr<const QStringList> m_vocabulary;
    quint64 m_vocabularyVersion = 0;
};

class AskBox : public QWidget {
    Q_OBJECT
public:
    explicit AskBox(QWidget *parent = nullptr);
    ~AskBox() override;

    AskBoxState *state() const { return m_state; }
    // Replaces the column content the conversation covers (the previous one is deleted).
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    // The host column's context signal, replaced when another column hosts the panel.
    void setHostConnection(QMetaObject::Connection connection);

    // The panel shown for a key, if any.
    static AskBox *forKey(const QString &key);
    void setKey(const QString &key);

    // Parts, for tests and screenshots.
    QLineEdit *inputField() const { return m_input; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *collapsedBar() const { return m_collapsed; }
    QWidget *conversation() const { return m_panel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The bubbles shown, in order.
    QList<QWidget *> bubbles() const { return m_bubbles; }

protected:
    bool event(QEvent *e) override;

private:
    void keepListEndInView();
    void refresh();
    void syncBubbles();
    void scrollToEnd();
    void registerWithHome();

    AskBoxState *m_state;
    QString m_key;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_child;
    QWidget *m_panel;
    QLabel *m_focusLabel;
    QScrollArea *m_scroll;
    QVBoxLayout *m_bubbleColumn;
    QWidget *m_busyRow;
    QList<QWidget *> m_bubbles;
    QList<AskMsgPtr> m_shown;
    QPushButton *m_collapsed;
    QLineEdit *m_input;
    QPushButton *m_send;
    Spinner *m_sendSpinner;
    QMetaObject::Connection m_hostConnection;
};

// Hosts the panel of `key` in a list column: takes the column's list as the panel's child,
// puts the panel in as the column's body and gives it the column's ask context with the
// store's scenes as `all` and llm as its model client. The panel is made on first use;
// afterwards the same panel moves from column to column. onOpenFound opens a cited scene in
// the home screen.
AskBox *hostAskBox(ListColumn *column, const QString &key, Store *store, Desktop *desktop,
                   std::shared_ptr<Llm> llm, std::function<void(const Scene &)> onOpenFound,
                   std::function<QList<Recalled>(RecallInput)> recall = {},
                   AskBoxArgs::Meaning byMeaning = {});

} // namespace vorela
