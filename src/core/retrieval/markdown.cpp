#include "core/retrieval/markdown.h"

#include "core/base/text.h"
#include "core/retrieval/retrieval_text.h"

#include <algorithm>

namespace vorela::md {

namespace {

const QRegularExpression &inlinePattern() {
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral(R"(\*\*(.+?)\*\*|`(.+?)`|\[([^\]]+)\]\((?:<[^>]*>|[^)\s]*)\))"));
    return re;
}

const QRegularExpression &checkPattern() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^[-*] \[[ xX]\] )"));
    return re;
}

const QRegularExpression &bulletPattern() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^[-*\u2022] "));
    return re;
}

const QRegularExpression &numberPattern() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^([0-9]+)[.\u3001] "));
    return re;
}

const QRegularExpression &separatorCell() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^:?-{2,}:?$"));
    return re;
}

void appendPlain(Rich &runs, const QString &text) {
    if (!text.isEmpty())
        runs.append(Run{Run::Plain, text});
}

QStringList tableCells(const QString &trimmedLine) {
    // One leading and one trailing bar go; the rest is split on bars.
    QString inner = trimmedLine;
    if (inner.startsWith(u'|'))
        inner.remove(0, 1);
    if (inner.endsWith(u'|'))
        inner.chop(1);
    QStringList cells = inner.split(u'|');
    for (QString &c : cells)
        c = trimWide(c);
    return cells;
}

bool isSeparatorRow(const QStringList &cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [](const QString &c) { return separatorCell().match(c).hasMatch(); });
}

Block lineBlock(Block::Kind kind, const QString &text) {
    Block b;
    b.kind = kind;
    b.text = text;
    b.runs = parseInline(text);
    return b;
}

Block itemBlock(Block::Kind kind, const QString &text, qsizetype indent) {
    Block b = lineBlock(kind, text);
    b.indented = indent > 0;
    b.spaceBelow = 4;
    return b;
}

} // namespace

Rich parseInline(const QString &text) {
    Rich runs;
    qsizetype at = 0;
    auto it = inlinePattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        appendPlain(runs, text.mid(at, m.capturedStart() - at));
        if (m.capturedStart(1) >= 0)
            runs.append(Run{Run::Bold, m.captured(1)});
        else if (m.capturedStart(2) >= 0)
            runs.append(Run{Run::Code, m.captured(2)});
        else
            runs.append(Run{Run::Link, m.captured(3)});
        at = m.capturedEnd();
    }
    appendPlain(runs, text.mid(at));
    return runs;
}

Block tableBlock(const QList<QStringList> &rows) {
    Block b;
    b.kind = Block::Table;
    b.spaceAbove = 4;
    b.spaceBelow = 8;
    for (const QStringList &r : rows)
        b.columns = std::max(b.columns, int(r.size()));
    for (QStringList r : rows) {
        while (r.size() < b.columns)
            r.append(QString());
        QList<Rich> rich;
        for (const QString &c : r)
            rich.append(parseInline(c));
        b.cells.append(r);
        b.rows.append(rich);
    }
    for (int c = 0; c < b.columns; ++c) {
        qsizetype longest = 0;
        for (const QStringList &r : b.cells)
            longest = std::max(longest, r.at(c).size());
        b.weights.append(int(std::clamp<qsizetype>(longest, 4, 30)));
    }
    return b;
}

QList<Block> parseBlocks(const QString &text) {
    QList<Block> blocks;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qsizetype indent = 0;
        const QString line = trimWide(lines.at(i), &indent);
        if (line.isEmpty())
            continue;

        if (line.startsWith(u'|')) {
            QList<QStringList> rows;
            for (; i < lines.size(); ++i) {
                const QString t = trimWide(lines.at(i));
                if (!t.startsWith(u'|'))
                    break;
                const QStringList cells = tableCells(t);
                if (!isSeparatorRow(cells))
                    rows.append(cells);
            }
            --i; // the line that ended the table is handled as usual
            if (!rows.isEmpty())
                blocks.append(tableBlock(rows));
            continue;
        }
        if (line.startsWith(QStringLiteral("### "))) {
            Block b = lineBlock(Block::SubHeading, line.mid(4));
            b.spaceAbove = 10;
            b.spaceBelow = 2;
            blocks.append(b);
            continue;
        }
        if (line.startsWith(QStringLiteral("## ")) || line.startsWith(QStringLiteral("# "))) {
            Block b;
            b.kind = Block::Label;
            qsizetype hashes = 0;
            while (hashes < line.size() && line.at(hashes) == u'#')
                ++hashes;
            b.text = line.mid(hashes + 1);
            b.spaceAbove = blocks.isEmpty() ? 0 : 18;
            b.spaceBelow = 6;
            blocks.append(b);
            continue;
        }
        if (line.startsWith(QStringLiteral("> "))) {
            Block b = lineBlock(Block::Quote, line.mid(2));
            b.spaceBelow = 6;
            blocks.append(b);
            continue;
        }
        if (checkPattern().match(line).hasMatch()) {
            Block b = itemBlock(Block::Check, line.mid(6), indent);
            b.checked = line.at(3) != u' ';
            blocks.append(b);
            continue;
        }
        if (bulletPattern().match(line).hasMatch()) {
            blocks.append(itemBlock(Block::Bullet, line.mid(2), indent));
            continue;
        }
        if (const auto m = numberPattern().match(line); m.hasMatch()) {
            Block b = itemBlock(Block::Numbered, line.mid(m.capturedEnd()), indent);
            b.marker = m.captured(1) + u'.';
            blocks.append(b);
            continue;
        }
        Block b = lineBlock(Block::Paragraph, line);
        b.spaceBelow = 6;
        blocks.append(b);
    }
    return blocks;
}

} // namespace vorela::md
