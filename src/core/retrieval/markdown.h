#pragma once
// The block model of the Markdown view: the small subset of Markdown that the app writes and
// the model is asked to produce, parsed line by line into blocks a widget only has to draw.
// There is no block nesting, no joining of lines into paragraphs and no escaping: every
// non-empty line is one block, except that consecutive table lines form one table.

#include <QList>
#include <QString>

namespace vorela::md {

// One piece of a line's inline formatting. The marks themselves (stars, backticks, brackets,
// a link's target) are never part of `text`.
struct Run {
    enum Kind { Plain, Bold, Code, Link };
    Kind kind = Plain;
    QString text;
    bool operator==(const Run &) const = default;
};
using Rich = QList<Run>;

struct Block {
    enum Kind {
        Label,      // "# " / "## ": section label, shown without inline formatting (`text`)
        SubHeading, // "### "
        Quote,      // "> "
        Check,      // "- [ ] " / "* [x] "
        Bullet,     // "- " / "* " / "• "
        Numbered,   // "1. " / "1、 "
        Paragraph,
        Table,
    };
    Kind kind = Paragraph;
    QString text;          // Label: the label text; other line blocks: the source text of `runs`
    Rich runs;             // inline runs of every kind except Label and Table
    QString marker;        // Numbered: the digits followed by "."
    bool checked = false;  // Check: the box is ticked
    bool indented = false; // items: the source line was indented (one indentation step only)
    // Table: every row padded to `columns` cells; the first row is the header.
    QList<QStringList> cells;
    QList<QList<Rich>> rows;
    QList<int> weights; // per column: longest cell text, clamped to 4..30
    int columns = 0;
    // Space in logical pixels above and below the block.
    int spaceAbove = 0;
    int spaceBelow = 0;
};

// The inline formatting of one line: bold "**…**", code "`…`" and links "[label](target)"
// (the target may be written in angle brackets and then hold spaces). Inner texts are not
// parsed again; an unclosed mark is plain text.
Rich parseInline(const QString &text);

// The blocks of a whole text. Carriage returns before line breaks are trimmed away.
QList<Block> parseBlocks(const QString &text);

// The table block of rows of cell texts (separator rows already dropped); none when empty.
Block tableBlock(const QList<QStringList> &rows);

} // namespace vorela::md
