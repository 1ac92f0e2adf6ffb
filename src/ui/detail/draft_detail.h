#pragma once
// One draft opened: the chip "成稿" with its time, the title, buttons to copy the text and to
// show the file, and the whole file drawn by the Markdown view in a bordered box. The scroll
// position is remembered per draft file.

#include "core/retrieval/draft.h"

#include <QScrollArea>

class QPushButton;

namespace vorela {

class Desktop;
class MdView;

class DraftDetail : public QScrollArea {
    Q_OBJECT
public:
    // The copy and show-in-folder buttons go to desktop, which outlives the view.
    DraftDetail(const Draft &draft, Desktop *desktop, int top, QWidget *parent = nullptr);
    const Draft &draft() const { return m_draft; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *revealButton() const { return m_reveal; }
    MdView *view() const { return m_view; }

signals:
    void notice(const QString &text, int ms);

protected:
    void showEvent(QShowEvent *e) override;

private:
    Draft m_draft;
    QPushButton *m_copy;
    QPushButton *m_reveal;
    MdView *m_view;
    bool m_restored = false;
};

} // namespace vorela
