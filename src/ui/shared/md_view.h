#pragma once
// Shows Markdown text as formatted, selectable text: section labels, sub-headings, quotes,
// bullet, numbered and check-box items, tables, and bold, code and link marks in a line. All
// blocks live in one document, so one selection can run across any number of them and copy
// works as everywhere else. Links are not followed. Markers, quote bars and table borders are
// painted over the laid-out document.

#include "core/retrieval/markdown.h"
#include "ui/shared/text_view.h"

namespace vorela {

class MdView : public TextView {
    Q_OBJECT
public:
    explicit MdView(const QString &text = {}, QWidget *parent = nullptr);
    void setMarkdown(const QString &text);
    QString markdown() const { return m_text; }
    const QList<md::Block> &blocks() const { return m_blocks; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    struct Mark {
        md::Block::Kind kind;
        bool checked = false;
        bool indented = false;
        QString marker;
    };
    void build();
    void paintMarks(QPainter &p, bool under);

    QString m_text;
    QList<md::Block> m_blocks;
    QList<Mark> m_marks; // indexed by a block's user state
    QList<class QTextTable *> m_tables;
};

} // namespace vorela
