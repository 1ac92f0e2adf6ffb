#pragma once
// The bubbles of the ask panel's conversation: the user's own question (right-aligned on
// rose) and the assistant's reply beside the mascot (an answer in Markdown with its found
// cards and its save and copy buttons, or an error on a pale yellow box).

#include "ui/ask/ask_box.h"

#include <QWidget>

class QPushButton;

namespace vorela {

// The line under an answer: "参考了 N 段：" and why the first of them was chosen.
QString recalledLabel(const QList<Recalled> &recalled);

class UserBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    explicit UserBubble(const AskMsgPtr &msg, QWidget *parent = nullptr);
    const AskMsgPtr &msg() const { return m_msg; }

private:
    AskMsgPtr m_msg;
};

class ReplyBubble : public QWidget {
    Q_OBJECT
public:
    ReplyBubble(const AskMsgPtr &msg, AskBoxState *state, QWidget *parent = nullptr);
    const AskMsgPtr &msg() const { return m_msg; }
    // The save button follows whether the answer was saved.
    void refresh();

    QPushButton *saveButton() const { return m_save; }
    // "参考了 N 段：上周三 · 甲公司", opening the scenes sent; none when none were found.
    QPushButton *recalledButton() const { return m_recalled; }
    QPushButton *copyButton() const { return m_copy; }
    // The cards shown under the answer, in order.
    QList<class FoundCard *> cards() const;
    // The text as shown (Markdown source for an answer, the text for an error).
    QString shownText() const;

private:
    AskMsgPtr m_msg;
    QPointer<AskBoxState> m_state;
    QPushButton *m_save = nullptr;
    QPushButton *m_recalled = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace vorela
