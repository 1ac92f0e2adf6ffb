#include "core/library/templates.h"

#include <gtest/gtest.h>

using namespace vorela;

TEST(Templates, CategoryTableAndAliases) {
    ASSERT_EQ(cats().size(), 10);
    EXPECT_EQ(cats().first().name, QStringLiteral("开会"));
    EXPECT_EQ(cats().first().folder, QStringLiteral("会议纪要"));
    EXPECT_EQ(cats().last().name, QStringLiteral("生活日常"));
    for (qsizetype i = 1; i < cats().size(); ++i)
        EXPECT_EQ(cats()[i].name, cats()[i].folder) << i;

    const struct {
        const char *in, *key, *folder;
    } cases[] = {
        {"嘉宾分享", "听课讲座", "听课讲座"},
        {"学习听课", "听课讲座", "听课讲座"},
        {"商业洽谈", "商务洽谈", "商务洽谈"},
        {"与人对话", "多人群聊", "多人群聊"},
        {"开会", "开会", "会议纪要"},
        {"杂音", "杂音", "其他"},
        {"", "", "其他"},
        {"随便什么", "随便什么", "其他"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(catKey(QString::fromUtf8(c.in)), QString::fromUtf8(c.key)) << c.in;
        EXPECT_EQ(catFolder(QString::fromUtf8(c.in)), QString::fromUtf8(c.folder)) << c.in;
    }
}

TEST(Templates, CutPromptSubjects) {
    const QString none = cutPrompt({});
    EXPECT_FALSE(none.contains(QStringLiteral("以前调研过这些对象")));
    EXPECT_TRUE(none.startsWith(QStringLiteral("你在帮我整理录音卡录下的一段录音转写。")));
    EXPECT_TRUE(none.contains(
        QStringLiteral("- category：只能从下面选一个\n  - "
                       "开会：几个人围绕工作议题开会：例会、评审、项目会、讨论会\n")));
    EXPECT_TRUE(none.contains(QStringLiteral("  - 生活日常：买东西、家务、跟家人的日常琐事\n  - "
                                             "杂音：没有能用的内容（电视声、环境声、听不清）\n")));
    EXPECT_TRUE(none.endsWith(
        QStringLiteral("\"actions\":[{\"t\":\"\",\"text\":\"\",\"who\":\"\"}],\"reminders\":[{"
                       "\"t\":\"\",\"text\":\"\",\"when\":\"\"}]}]}")));

    const QString two = cutPrompt({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_TRUE(two.contains(QStringLiteral(
        "哪个项目），4–12 字\n  以前调研过这些对象：A、B。如果这次是同一个对象，subject "
        "一字不差地用原名\n- actions：")));
    EXPECT_EQ(two.size() - none.size(),
              QStringLiteral("\n  以前调研过这些对象：A、B。如果这次是同一个对象，subject "
                             "一字不差地用原名")
                  .size());
}

TEST(Templates, DefaultTemplates) {
    ASSERT_EQ(defaultTemplates().size(), 10);
    for (qsizetype i = 0; i < 10; ++i)
        EXPECT_EQ(defaultTemplates()[i].first, cats()[i].name);
    EXPECT_TRUE(defaultTemplate(QStringLiteral("开会"))
                    .startsWith(QStringLiteral(
                        "整理成一份可以直接发给参会人的标准会议纪要：\n\n## 会议概要\n")));
    EXPECT_EQ(defaultTemplate(QStringLiteral("生活日常")),
              QStringLiteral("这是生活日常。只记有用的：\n\n## "
                             "要点\n买了什么、花了多少、约了什么、家里的安排，分条，简短。"));
    EXPECT_EQ(defaultTemplate(noiseCat()), defaultTemplate(QStringLiteral("自言自语")));
}

TEST(Templates, QuickActionsRoundTrip) {
    const QuickActionTable &table = defaultQuickActions();
    ASSERT_EQ(table.size(), 9);
    EXPECT_EQ(table[0].category, QStringLiteral("个人感悟"));
    EXPECT_EQ(table[0].actions.size(), 3);
    EXPECT_TRUE(quickActionsFor(table, QStringLiteral("生活日常")).isEmpty());
    EXPECT_EQ(quickActionsFor(table, QStringLiteral("打电话")).first().label,
              quickActionsFor(table, QStringLiteral("多人群聊")).first().label);
    EXPECT_NE(quickActionsFor(table, QStringLiteral("打电话")).first().request,
              quickActionsFor(table, QStringLiteral("多人群聊")).first().request);

    const QString md = quickActionsMd();
    EXPECT_TRUE(md.startsWith(QStringLiteral("# 一键按钮\n\n> 场景详情里「拿去用」的按钮。")));
    EXPECT_TRUE(md.contains(QStringLiteral("的经历和数字。\n\n## 我的分享\n\n- 写成复盘文章：")));
    const auto parsed = parseQuickActions(md);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, table);
}

TEST(Templates, ParseQuickActionsFile) {
    const auto folderHeading =
        parseQuickActions(QStringLiteral("# 标题\n\n## 会议纪要\n* 发群：写一段群消息\n"));
    ASSERT_TRUE(folderHeading.has_value());
    ASSERT_EQ(folderHeading->size(), 1);
    EXPECT_EQ(folderHeading->first().category, QStringLiteral("开会"));
    EXPECT_EQ(folderHeading->first().actions,
              (QList<QuickAction>{{QStringLiteral("发群"), QStringLiteral("写一段群消息")}}));

    // Alias heading, ASCII colon, white space around the label, request keeps later colons.
    const auto alias =
        parseQuickActions(QStringLiteral("## 嘉宾分享\n-   卡片  :  做成卡：每张一行 \n"));
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->first().category, QStringLiteral("听课讲座"));
    EXPECT_EQ(alias->first().actions.first().label, QStringLiteral("卡片"));
    EXPECT_EQ(alias->first().actions.first().request, QStringLiteral("做成卡：每张一行"));

    EXPECT_FALSE(
        parseQuickActions(
            QStringLiteral("- 早：在标题前\n## 开会\n- 没有冒号\n> - 引用：不算\n## 打电话\n"))
            .has_value());
    EXPECT_FALSE(parseQuickActions(QString()).has_value());
}

TEST(Templates, CleanStyle) {
    const QString defaultStyle = QStringLiteral(
        "# 我的写作风格\n\n> "
        "这里写你的口吻：句子长短、开头怎么起、常用的说法、举例子的习惯、不想要的腔调和词。\n> "
        "让阿禾写文章 / 朋友圈 / 演讲稿时会照这个写；回答事实问题时不管它。\n> "
        "以「>」开头的说明行阿禾不看。下面留空 = 不限定风格。\n");
    EXPECT_EQ(cleanStyle(defaultStyle), QString());
    EXPECT_EQ(cleanStyle(QStringLiteral("  > 说明\n短句。<!-- 备注\n两行 -->\n多用比喻。\n")),
              QStringLiteral("短句。\n多用比喻。"));
    const QString big(7000, u'字');
    EXPECT_EQ(cleanStyle(big), big.left(6000));
}
