// The Markdown view: what a reader sees and copies.

#include "shots.h"
#include "ui/shared/md_view.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace vorela {
namespace {

const QString kNote = QStringLiteral(
    "## 会议纪要\n"
    "今天和**老王**谈了报价，他说`下周`给答复，详见[报价单](<../商务洽谈/报 价.md>)。\n"
    "### 要点\n"
    "> 价格不是问题，交期才是。\n"
    "> 第二段引用\n"
    "- 先把样品寄过去\n"
    "        - 缩进很深的一条\n"
    "1、 第一件事\n"
    "2. 第二件事\n"
    "- [ ] 周五前回复\n"
    "* [x] 已发报价\n"
    "\n"
    "| 项目 | 金额 | 备注 |\n"
    "|:--|--:|---|\n"
    "| 样品 | 300 |\n"
    "| 运费 | 45 | 顺丰 |\n"
    "#### 四个井号\n");

TEST(MdView, ShowsEveryBlockKindAndCopiesAcrossBlocks) {
    MdView view(kNote);
    view.resize(520, 10);
    view.resize(520, view.heightForWidth(520));
    const QString plain = view.document()->toPlainText();
    // Marks are gone, inner texts stay.
    EXPECT_TRUE(plain.contains(u"今天和老王谈了报价，他说下周给答复，详见报价单。"_qs))
        << plain.toStdString();
    EXPECT_FALSE(plain.contains(u"**"_qs));
    EXPECT_FALSE(plain.contains(u"报 价.md"_qs));
    EXPECT_TRUE(plain.contains(u"#### 四个井号"_qs)); // four hashes: a paragraph
    EXPECT_TRUE(plain.contains(u"顺丰"_qs));

    int labels = 0, quotes = 0, items = 0;
    for (const md::Block &b : view.blocks()) {
        labels += b.kind == md::Block::Label;
        quotes += b.kind == md::Block::Quote;
        items += b.kind == md::Block::Bullet || b.kind == md::Block::Check ||
                 b.kind == md::Block::Numbered;
    }
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(quotes, 2);
    EXPECT_EQ(items, 6);

    // One selection runs from the first block into the table.
    view.selectAll();
    view.copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(u"会议纪要"_qs)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"价格不是问题"_qs));
    EXPECT_TRUE(copied.contains(u"运费"_qs));
    view.moveCursor(QTextCursor::Start);

    EXPECT_GT(view.heightForWidth(520), 300);
    EXPECT_GT(view.heightForWidth(260), view.heightForWidth(520)); // wraps when narrower
    test::saveShot(&view, u"md_view"_qs);
}

TEST(MdView, EmptyTextAndSeparatorOnlyTableShowNothing) {
    MdView view(u"|---|:--:|\n\n"_qs);
    view.resize(400, 100);
    EXPECT_LE(view.heightForWidth(400), 2);
    view.setMarkdown(QString());
    EXPECT_LE(view.heightForWidth(400), 2);
}

// The ink of each body cell sits in the middle of its row: as much paper above the text as
// below it, the last row included (it does not touch the table's border).
TEST(MdView, TableTextSitsInTheMiddleOfItsRows) {
    MdView view(QStringLiteral("| 供应商 | 单价 |\n|---|---|\n| 华东物流 | 12 元 |\n"
                               "| 北方快运 | 10.5 元 |\n| 南方快递 | 9 元 |"));
    view.resize(320, view.heightForWidth(320) + 20);
    view.show();
    QApplication::processEvents();
    QImage img(view.size(), QImage::Format_ARGB32);
    img.fill(K::paper);
    view.render(&img);
    test::saveShot(&view, QStringLiteral("md_table"));

    // Rows of the first column's band: runs of lines holding dark (text) pixels.
    const auto dark = [&](int y) {
        for (int x = 14; x < 120; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.lightness() < 120)
                return true;
        }
        return false;
    };
    // The table's border and the header's fill bound the rows; find the border's bottom.
    int bottom = img.height() - 1;
    while (bottom > 0 && img.pixelColor(img.width() / 2, bottom) == K::paper)
        --bottom;
    QList<std::pair<int, int>> inks;
    for (int y = 0; y < img.height(); ++y) {
        if (!dark(y))
            continue;
        int end = y;
        while (end + 1 < img.height() && dark(end + 1))
            ++end;
        inks.append({y, end});
        y = end;
    }
    std::string found;
    for (const auto &[a, b] : inks)
        found += std::to_string(a) + "-" + std::to_string(b) + " ";
    ASSERT_EQ(inks.size(), 4) << found; // the header and three body rows
    // Body rows are evenly spaced; the gap between rows splits evenly around each text.
    const int pitch = inks[2].first - inks[1].first;
    EXPECT_EQ(inks[3].first - inks[2].first, pitch);
    const int height = inks[1].second - inks[1].first;
    const int gap = pitch - height; // paper between two body texts
    // Below the last row: half a gap of padding down to the border, as above its text.
    const int below = bottom - inks[3].second;
    EXPECT_NEAR(below, gap / 2.0, 3.0) << found << " bottom " << bottom;
}

} // namespace
} // namespace vorela
