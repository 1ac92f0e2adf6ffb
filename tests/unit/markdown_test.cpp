#include "core/retrieval/markdown.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::md;

namespace {

QList<Block::Kind> kinds(const QList<Block> &blocks) {
    QList<Block::Kind> out;
    for (const Block &b : blocks)
        out.append(b.kind);
    return out;
}

Run plain(const QString &t) {
    return Run{Run::Plain, t};
}
Run bold(const QString &t) {
    return Run{Run::Bold, t};
}
Run code(const QString &t) {
    return Run{Run::Code, t};
}
Run link(const QString &t) {
    return Run{Run::Link, t};
}

} // namespace

TEST(Markdown, EachLineKindBecomesItsBlock) {
    struct Case {
        QString line;
        Block::Kind kind;
        QString text; // label text or the source text of the runs
    } cases[] = {
        {u"# 标题"_qs, Block::Label, u"标题"_qs},
        {u"## 要点"_qs, Block::Label, u"要点"_qs},
        {u"### 小节"_qs, Block::SubHeading, u"小节"_qs},
        {u"#### 太深"_qs, Block::Paragraph, u"#### 太深"_qs},
        {u"#没空格"_qs, Block::Paragraph, u"#没空格"_qs},
        {u"> 引用"_qs, Block::Quote, u"引用"_qs},
        {u">没空格"_qs, Block::Paragraph, u">没空格"_qs},
        {u"- [ ] 待办"_qs, Block::Check, u"待办"_qs},
        {u"* [x] 做完"_qs, Block::Check, u"做完"_qs},
        {u"- [X] 做完"_qs, Block::Check, u"做完"_qs},
        {u"-[ ] 不是"_qs, Block::Paragraph, u"-[ ] 不是"_qs},
        {u"- 要点"_qs, Block::Bullet, u"要点"_qs},
        {u"* 要点"_qs, Block::Bullet, u"要点"_qs},
        {u"• 要点"_qs, Block::Bullet, u"要点"_qs},
        {u"-要点"_qs, Block::Paragraph, u"-要点"_qs},
        {u"1. 第一"_qs, Block::Numbered, u"第一"_qs},
        {u"12、 第十二"_qs, Block::Numbered, u"第十二"_qs},
        {u"1.没空格"_qs, Block::Paragraph, u"1.没空格"_qs},
        {u"１. 全角数字"_qs, Block::Paragraph, u"１. 全角数字"_qs},
        {u"普通一行"_qs, Block::Paragraph, u"普通一行"_qs},
    };
    for (const auto &c : cases) {
        const auto blocks = parseBlocks(c.line);
        ASSERT_EQ(blocks.size(), 1) << c.line.toStdString();
        EXPECT_EQ(blocks[0].kind, c.kind) << c.line.toStdString();
        EXPECT_EQ(blocks[0].text, c.text) << c.line.toStdString();
    }
}

TEST(Markdown, ItemMarkersAndIndent) {
    const auto blocks =
        parseBlocks(u"- [ ] 空\n- [x] 勾\n1、 一\n  - 两格\n        - 八格\n\t3. 缩进"_qs);
    ASSERT_EQ(blocks.size(), 6);
    EXPECT_FALSE(blocks[0].checked);
    EXPECT_TRUE(blocks[1].checked);
    EXPECT_EQ(blocks[2].marker, u"1."_qs);
    EXPECT_FALSE(blocks[0].indented);
    EXPECT_TRUE(blocks[3].indented);
    EXPECT_TRUE(blocks[4].indented);
    EXPECT_EQ(blocks[4].text, u"八格"_qs);
    EXPECT_EQ(blocks[5].marker, u"3."_qs);
    EXPECT_TRUE(blocks[5].indented);
    for (const Block &b : blocks)
        EXPECT_EQ(b.spaceBelow, 4);
}

TEST(Markdown, LabelSpacingDependsOnPosition) {
    const auto blocks = parseBlocks(u"\n# 一\n## 二\n段落\n## 三"_qs);
    ASSERT_EQ(kinds(blocks),
              (QList<Block::Kind>{Block::Label, Block::Label, Block::Paragraph, Block::Label}));
    EXPECT_EQ(blocks[0].spaceAbove, 0);
    EXPECT_EQ(blocks[1].spaceAbove, 18);
    EXPECT_EQ(blocks[3].spaceAbove, 18);
    EXPECT_EQ(blocks[0].spaceBelow, 6);
    // A label's text keeps its marks: no inline formatting.
    EXPECT_EQ(parseBlocks(u"## **粗**"_qs)[0].text, u"**粗**"_qs);
    EXPECT_TRUE(parseBlocks(u"## **粗**"_qs)[0].runs.isEmpty());
}

TEST(Markdown, BlankLinesAndLineEnds) {
    const QString lf = u"> 一\n> 二\n\n\n- 三\n"_qs;
    QString crlf = lf;
    crlf.replace(u"\n"_qs, u"\r\n"_qs);
    const auto a = parseBlocks(lf);
    const auto b = parseBlocks(crlf);
    ASSERT_EQ(kinds(a), (QList<Block::Kind>{Block::Quote, Block::Quote, Block::Bullet}));
    ASSERT_EQ(kinds(b), kinds(a));
    for (qsizetype i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].runs, b[i].runs);
    // U+0085 and U+3000 are trimmed like other white space.
    EXPECT_EQ(parseBlocks(QString(QChar(0x3000)) + u"正文"_qs + QChar(0x0085))[0].text, u"正文"_qs);
    EXPECT_TRUE(parseBlocks(u" \n\t\n"_qs).isEmpty());
}

TEST(Markdown, InlineRuns) {
    struct Case {
        QString text;
        Rich runs;
    } cases[] = {
        {u"有**粗体**和`代码`和[链接](https://x.y/z)。"_qs,
         {plain(u"有"_qs), bold(u"粗体"_qs), plain(u"和"_qs), code(u"代码"_qs), plain(u"和"_qs),
          link(u"链接"_qs), plain(u"。"_qs)}},
        {u"[来源](<../会议纪要/2024-05-01 09.30 周会.md>)"_qs, {link(u"来源"_qs)}},
        {u"[坏](有 空格)"_qs, {plain(u"[坏](有 空格)"_qs)}},
        {u"**没关"_qs, {plain(u"**没关"_qs)}},
        {u"**`里面`**"_qs, {bold(u"`里面`"_qs)}},
        {u"`**a**`"_qs, {code(u"**a**"_qs)}},
        {u"****"_qs, {plain(u"****"_qs)}},
        {u"**a** **b**"_qs, {bold(u"a"_qs), plain(u" "_qs), bold(u"b"_qs)}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseInline(c.text), c.runs) << c.text.toStdString();
}

TEST(Markdown, Tables) {
    const auto blocks =
        parseBlocks(u"| 人 | 事 |\n|:---|---:|\n| 老王 | **报价** |\n| 小李 |\n下一段"_qs);
    ASSERT_EQ(kinds(blocks), (QList<Block::Kind>{Block::Table, Block::Paragraph}));
    const Block &t = blocks[0];
    EXPECT_EQ(t.columns, 2);
    ASSERT_EQ(t.cells.size(), 3);
    EXPECT_EQ(t.cells[0], (QStringList{u"人"_qs, u"事"_qs}));
    EXPECT_EQ(t.cells[2], (QStringList{u"小李"_qs, QString()}));
    EXPECT_EQ(t.rows[1][1], (Rich{bold(u"报价"_qs)}));
    EXPECT_EQ(t.weights, (QList<int>{4, 6})); // "**报价**" is 6 units
    EXPECT_EQ(t.spaceAbove, 4);
    EXPECT_EQ(t.spaceBelow, 8);

    // Only separator rows: nothing at all. An empty line ends a table.
    EXPECT_TRUE(parseBlocks(u"|---|:--:|\n| -- |"_qs).isEmpty());
    EXPECT_EQ(kinds(parseBlocks(u"| a |\n\n| b |"_qs)),
              (QList<Block::Kind>{Block::Table, Block::Table}));
    // A cell of one dash is not a separator; weights are clamped to 30.
    const auto wide = parseBlocks(u"| - | "_qs + QString(40, u'x') + u" |"_qs);
    EXPECT_EQ(wide[0].cells.size(), 1);
    EXPECT_EQ(wide[0].weights, (QList<int>{4, 30}));
}
