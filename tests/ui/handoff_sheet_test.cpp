// The hand-off sheet and the agent output dialog, with small scripts standing in for the
// agents in a temporary HOME.

#include "core/retrieval/agent_connect.h"
#include "core/retrieval/handoff.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_desktop.h"
#include "ui/dialogs/agent_connect_dialog.h"
#include "ui/dialogs/handoff_sheet.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include "support/qt_print.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <QFileInfo>
#include <gtest/gtest.h>

namespace vorela {
namespace {

class HandoffTest : public ::testing::Test {
protected:
    HandoffTest() {
        hs.addSampleDays();
        for (const auto &[key, list] : hs.store->days())
            if (key == day)
                scenes = list;
        window =
            std::make_unique<test::Stage>(new QLabel(u"（首页）"_qs), QSize(900, 640), K::sage);
    }
    void agent(const QString &name, const QByteArray &script) {
        const QString path = hs.home.write(u".local/bin/"_qs + name, "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    QStringList titles(HandoffSheet *sheet) const {
        QStringList out;
        for (DestTile *t : sheet->tiles())
            out << t->title();
        return out;
    }
    // The open output dialog of an agent (closed ones go away on the event loop).
    AgentDialog *dialog(const QString &agentName = u"Claude Code"_qs) const {
        for (AgentDialog *d : window->findChildren<AgentDialog *>())
            if (!d->isHidden() && d->windowTitle() == agentDialogTitle(agentName))
                return d;
        return nullptr;
    }

    test::HomeStore hs;
    test::FakeDesktop desktop;
    QString day = u"2026-04-30"_qs;
    QList<Scene> scenes;
    std::unique_ptr<test::Stage> window;
};

TEST_F(HandoffTest, TilesFollowTheAgentsFound) {
    if (findAgent(u"claude"_qs) || findAgent(u"codex"_qs))
        GTEST_SKIP() << "an agent is installed system-wide";
    HandoffSheet *sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), u"把 "_qs + dayTitle(day) + u" 交给…"_qs);
    EXPECT_EQ(sheet->subtitleText(), u"3 个场景，带要点、要办的和逐字稿"_qs);
    EXPECT_EQ(titles(sheet),
              (QStringList{u"复制给任意 AI"_qs, u"分享到其他 App"_qs, u"存成 Markdown 文件"_qs}));
    sheet->dismiss();

    agent(u"claude"_qs, "echo hi\n");
    agent(u"codex"_qs, "exit 0\n");
    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    EXPECT_EQ(titles(sheet), (QStringList{u"Claude Code"_qs, u"Codex"_qs, u"复制给任意 AI"_qs,
                                          u"分享到其他 App"_qs, u"存成 Markdown 文件"_qs}));
    EXPECT_EQ(sheet->tile(u"Claude Code"_qs)->subtitle(),
              u"按你的整理规则，放进你的工作台 / 飞书"_qs);
    test::spinUntil([sheet] { return !sheet->rising(); });
    test::saveShot(window.get(), u"handoff_sheet"_qs);
}

TEST_F(HandoffTest, NothingToHandOverShowsANotice) {
    EXPECT_EQ(showHandoff(window.get(), hs.store.get(), &desktop, day, {}), nullptr);
    EXPECT_EQ(shownNotice(window.get()), u"这天还没有整理好的录音"_qs);
    EXPECT_EQ(showHandoff(window.get(), hs.store.get(), &desktop, QString(), scenes), nullptr);
    EXPECT_EQ(window->findChild<HandoffSheet *>(), nullptr);
}

TEST_F(HandoffTest, AgentRunShowsWaitingThenItsOutput) {
    agent(u"claude"_qs, "echo \"收到 $1 $3\"\necho 注意 >&2\n");
    agent(u"codex"_qs, "exit 3\n");
    hs.store->settings().setRules(u""_qs);
    HandoffSheet *sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    QPointer<HandoffSheet> guard(sheet);
    sheet->tile(u"Claude Code"_qs)->tap();
    QApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isHidden());
    AgentDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), u"交给 Claude Code"_qs);
    ASSERT_TRUE(test::spinUntil([d] { return d->text().startsWith(u"收到"_qs); }));
    EXPECT_EQ(d->text(), u"收到 -p Read,Write,Edit,mcp__*\n注意"_qs);
    // The export was written before the agent ran.
    const QString folder = hs.store->dir() + u"/export/"_qs + day;
    EXPECT_TRUE(QFileInfo::exists(folder + u"/scenes.json"_qs));
    test::saveShot(d, u"handoff_agent_dialog"_qs);
    QTest::mouseClick(d->findChild<QPushButton *>(u"close"_qs), Qt::LeftButton);

    // An agent that prints nothing: its exit code.
    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    sheet->tile(u"Codex"_qs)->tap();
    ASSERT_TRUE(test::spinUntil([this] {
        return dialog(u"Codex"_qs) &&
               dialog(u"Codex"_qs)->text() != agentWaitingText(u"Codex"_qs, day);
    }));
    EXPECT_EQ(dialog(u"Codex"_qs)->text(), u"做完了（退出码 3）"_qs);
}

// What the tile runs: Bash only with the setting on, and the rules (which may start with a
// dash) as the one argument after "--".
TEST_F(HandoffTest, TheAgentGetsBashOnlyWhenTheSettingIsOn) {
    agent(u"claude"_qs, "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    hs.store->settings().setRules(u"--help"_qs);
    const QString prompt = agentPrompt(u"--help"_qs, hs.store->dir() + u"/export/"_qs + day, day);
    const auto ran = [&] {
        HandoffSheet *sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
        sheet->tile(u"Claude Code"_qs)->tap();
        AgentDialog *d = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            d = dialog();
            return d && d->text().startsWith(u'[');
        }));
        const QString text = d ? d->text() : QString();
        if (d)
            d->close();
        QApplication::processEvents();
        return text;
    };
    for (const Json &value : {Json(), Json(false), Json("true")}) {
        hs.store->settings().restore("agentBash",
                                     value.is_null() ? std::nullopt : std::optional<Json>(value));
        EXPECT_EQ(ran(), u"[-p][--allowedTools][Read,Write,Edit,mcp__*][--]["_qs + prompt + u']')
            << value.dump();
    }
    hs.store->settings().setAgentBash(true);
    EXPECT_EQ(ran(), u"[-p][--allowedTools][Read,Write,Edit,Bash,mcp__*][--]["_qs + prompt + u']');
}

TEST_F(HandoffTest, CopySaveAndShare) {
    hs.store->settings().setRules(u"我的规则"_qs);
    HandoffSheet *sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    QPointer<HandoffSheet> copied(sheet);
    sheet->tile(u"复制给任意 AI"_qs)->tap();
    EXPECT_EQ(desktop.clipboardText(),
              u"我的规则\n\n---\n\n"_qs + dayMarkdown(day, scenes, dayTitle(day)));
    EXPECT_EQ(shownNotice(window.get()), u"复制好了，去 AI 那里粘贴"_qs);
    EXPECT_TRUE(!copied || copied->isHidden());

    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    sheet->tile(u"存成 Markdown 文件"_qs)->tap();
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString copy = downloads + u"/"_qs + day + u" 录音整理.md"_qs;
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(shownNotice(window.get()), u"存好了："_qs + copy);

    // Without a mail composer, share hands the file to the desktop at once.
    desktop.clear();
    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    sheet->tile(u"分享到其他 App"_qs)->tap();
    const QString md = hs.store->dir() + u"/export/"_qs + day + u"/"_qs + day + u" 录音整理.md"_qs;
    EXPECT_EQ(desktop.calls(), (QList<test::FakeDesktop::Call>{
                                   {u"share"_qs, {md, dayTitle(day) + u" 录音整理"_qs}}}));

    // With one, a chooser offers the file manager or mail.
    desktop.clear();
    desktop.setCanMail(true);
    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    sheet->tile(u"分享到其他 App"_qs)->tap();
    auto *chooser = window->findChild<QDialog *>(u"shareChooser"_qs);
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->findChild<QPushButton *>(u"mail"_qs), Qt::LeftButton);
    EXPECT_EQ(desktop.calls(), (QList<test::FakeDesktop::Call>{
                                   {u"mail"_qs, {md, dayTitle(day) + u" 录音整理"_qs}}}));
}

// "连接到 Agent": the entry is there only with an agent found, and shows for each agent the
// command that registers the server, ready to copy.
// From the keyboard: Tab and the arrows go round the destinations and never reach the screen
// under the sheet; Enter runs one; Esc closes the sheet from wherever focus is in it.
TEST_F(HandoffTest, TheSheetFromTheKeyboard) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto keyAt = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, Qt::Key(key), mods);
        QApplication::processEvents();
    };
    // Opened from a button, which has focus again once the sheet closes (not the first
    // control of the window, where focus would fall otherwise).
    (new QPushButton(u"设置"_qs, window.get()))->show();
    auto *opener = new QPushButton(u"交给 Agent"_qs, window.get());
    opener->show();
    opener->setFocus(Qt::TabFocusReason);
    QPointer<HandoffSheet> sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    QApplication::processEvents();
    const QList<DestTile *> tiles = sheet->tiles();
    ASSERT_GE(tiles.size(), 3);
    EXPECT_EQ(QApplication::focusWidget(), sheet.data());
    keyAt(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tiles.first());
    for (qsizetype i = 0; i < 2 * tiles.size(); ++i) {
        keyAt(Qt::Key_Tab);
        EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "Tab stays in the sheet";
    }
    EXPECT_EQ(QApplication::focusWidget(), tiles.first()) << "round and back";
    keyAt(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), tiles.last());
    keyAt(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), tiles.first());
    keyAt(Qt::Key_Escape);
    EXPECT_TRUE(!sheet || sheet->isHidden()) << "Esc from a destination closes the sheet";
    EXPECT_EQ(QApplication::focusWidget(), opener);

    hs.store->settings().setRules(u"我的规则"_qs);
    sheet = showHandoff(window.get(), hs.store.get(), &desktop, day, scenes);
    QApplication::processEvents();
    keyAt(Qt::Key_Down);
    while (QApplication::focusWidget() != sheet->tile(u"复制给任意 AI"_qs))
        keyAt(Qt::Key_Down);
    keyAt(Qt::Key_Return);
    EXPECT_EQ(desktop.clipboardText(),
              u"我的规则\n\n---\n\n"_qs + dayMarkdown(day, scenes, dayTitle(day)));
    EXPECT_TRUE(!sheet || sheet->isHidden());
}

TEST_F(HandoffTest, ConnectEntryShowsTheRegisteringCommands) {
    HandoffSheet *sheet = new HandoffSheet(window.get(), hs.store.get(), &desktop, day, scenes,
                                           std::nullopt, std::nullopt);
    sheet->setConnections(agentConnections(u"/x/vorela-mcp"_qs, std::nullopt, std::nullopt));
    EXPECT_EQ(sheet->connectTile(), nullptr);
    sheet->dismiss();

    const QString server = u"/opt/Vorela App/bin/vorela-mcp"_qs;
    sheet = new HandoffSheet(window.get(), hs.store.get(), &desktop, day, scenes, std::nullopt,
                             std::nullopt);
    sheet->setConnections(agentConnections(server, u"/usr/bin/claude"_qs, u"/usr/bin/codex"_qs));
    ASSERT_NE(sheet->connectTile(), nullptr);
    EXPECT_EQ(sheet->connectTile()->title(), u"连接到 Agent"_qs);
    EXPECT_FALSE(titles(sheet).contains(u"连接到 Agent"_qs)); // not one of the destinations
    test::spinUntil([sheet] { return !sheet->rising(); });
    test::saveShot(window.get(), u"handoff_sheet_connect"_qs);
    QPointer<HandoffSheet> guard(sheet);
    sheet->connectTile()->tap();
    QApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isHidden());
    auto *d = window->findChild<AgentConnectDialog *>();
    ASSERT_NE(d, nullptr);
    QStringList shown;
    for (QPlainTextEdit *e : d->findChildren<QPlainTextEdit *>(u"command"_qs))
        shown << e->toPlainText();
    EXPECT_EQ(
        shown,
        (QStringList{u"claude mcp add --scope user vorela -- '/opt/Vorela App/bin/vorela-mcp'"_qs,
                     u"[mcp_servers.vorela]\ncommand = \"/opt/Vorela App/bin/vorela-mcp\""_qs}));
    ASSERT_EQ(d->copyButtons().size(), 2);
    QTest::mouseClick(d->copyButtons()[1], Qt::LeftButton);
    EXPECT_EQ(desktop.clipboardText(), shown[1]);
    EXPECT_EQ(d->copyButtons()[1]->text(), u"已复制"_qs);
    test::saveShot(d, u"handoff_connect_dialog"_qs);
}

} // namespace
} // namespace vorela
