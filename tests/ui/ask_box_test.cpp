// The ask panel against a fake chat model: questions, answers with cited scenes, errors,
// clearing while an answer is on its way, quick actions, drafts and the clipboard.

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/sync/cloud.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "support/servers/fake_llm_server.h"
#include "ui/ask/ask_box.h"
#include "ui/ask/ask_bubbles.h"
#include "ui/ask/found_card.h"
#include "ui/columns/scene_column.h"
#include "ui/detail/quick_bar.h"
#include "ui/home/home.h"
#include "ui/home/status_source.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include "support/qt_print.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <QFileInfo>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class AskBoxTest : public ::testing::Test {
protected:
    AskBoxTest()
        : model(std::make_shared<Llm>(&cloud, [this] {
              Json s = Json::object();
              s["own"] = true;
              s["provider"] = "自定义";
              s["base"] = toStd(llm.base());
              s["key"] = modelKey;
              s["model"] = "m";
              return s;
          })) {
        hs.addSampleDays();
        box = new AskBox;
        box->setChild(new QLabel(QStringLiteral("（列表）")));
        stage = std::make_unique<test::Stage>(box, QSize(460, 720), K::paper);
        AskBoxArgs args;
        args.store = hs.store.get();
        args.desktop = &desktop;
        args.llm = model;
        args.all = [this] { return hs.store->scenes(); };
        args.scenes = dayScenes(QStringLiteral("2026-04-30"));
        args.scope = QStringLiteral("day:2026-04-30");
        args.hint = QStringLiteral("问问阿禾：这天我答应了谁什么？也可以让它帮你找哪一段");
        args.onOpenFound = [this](const Scene &s) { opened.append(s.id()); };
        state()->setArgs(args);
    }

    QList<Scene> dayScenes(const QString &day) const {
        for (const auto &[key, scenes] : hs.store->days())
            if (key == day)
                return scenes;
        return {};
    }
    AskBoxState *state() const { return box->state(); }
    void type(const QString &text) {
        box->inputField()->setText(text);
        QTest::keyClick(box->inputField(), Qt::Key_Return);
    }
    bool waitIdle() {
        return test::spinUntil([this] { return !state()->busy(); });
    }
    ReplyBubble *reply(int i) const { return qobject_cast<ReplyBubble *>(box->bubbles().value(i)); }
    // The messages of the i-th request the model received.
    Json sent(int i) { return llm.http().requests().at(i).json()["messages"]; }

    test::HomeStore hs;
    test::FakeLlmServer llm;
    test::FakeDesktop desktop;
    Cloud cloud{QStringLiteral("http://127.0.0.1:9")};
    std::string modelKey = "sk-test";
    std::shared_ptr<Llm> model;
    AskBox *box = nullptr;
    std::unique_ptr<test::Stage> stage;
    QStringList opened;
};

TEST_F(AskBoxTest, AnswerShowsCitedScenesInOrderAndOnlyKnownOnes) {
    EXPECT_EQ(box->inputField()->placeholderText(), state()->args().hint);
    llm.chat().queue(u"这周你答应了两件事：\n\n- 周一例会后发纪要\n- 给客户回续约报价\n"
                     u"[[找到: b3, a1, b3, nope]]"_qs);
    type(u"这周我答应了谁什么？"_qs);
    EXPECT_TRUE(state()->busy());
    EXPECT_FALSE(box->sendButton()->isEnabled());
    EXPECT_TRUE(box->inputField()->text().isEmpty());
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(state()->msgs().size(), 2);
    EXPECT_EQ(state()->msgs()[0]->text, u"这周我答应了谁什么？"_qs);
    ReplyBubble *r = reply(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shownText(), u"这周你答应了两件事：\n\n- 周一例会后发纪要\n- 给客户回续约报价"_qs);
    QStringList cards;
    for (FoundCard *c : r->cards())
        cards << c->scene().title();
    EXPECT_EQ(cards, (QStringList{u"与客户谈续约"_qs, u"周一例会"_qs}));
    EXPECT_TRUE(box->sendButton()->isEnabled());
    EXPECT_EQ(box->inputField()->placeholderText(), u"接着问，或者让阿禾改一改…"_qs);

    // The request: temperature 0.5, the question last.
    const Json body = llm.http().requests().at(0).json();
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.5);
    EXPECT_EQ(textOrEmpty(body["messages"].back()["content"]), u"这周我答应了谁什么？"_qs);
    test::saveShot(stage.get(), u"ask_panel_answer"_qs);

    // Tapping a card opens the scene; a scope change caused by it keeps the conversation.
    QTest::mouseClick(r->cards().at(0), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{u"b3"_qs});
    AskBoxArgs moved = state()->args();
    moved.scope = u"day:2026-04-29"_qs;
    state()->setArgs(moved);
    EXPECT_EQ(state()->msgs().size(), 2);
    QApplication::processEvents();
    // Choosing another day later clears it.
    moved.scope = u"day:2026-05-01"_qs;
    state()->setArgs(moved);
    EXPECT_TRUE(state()->msgs().isEmpty());
    EXPECT_TRUE(box->bubbles().isEmpty() || box->conversation()->isHidden());
}

TEST_F(AskBoxTest, ScenesFoundInTheWholeLibraryGoFirstAndAreShownUnderTheAnswer) {
    // The day in view is 2026-04-30; the question is about a scene of the day after.
    const QList<Scene> all = hs.store->scenes();
    const SearchIndex index(all);
    AskBoxArgs args = state()->args();
    args.recall = [&](RecallInput in) {
        in.scenes = all;
        in.words = wordSearchOf(index);
        return recall(in);
    };
    args.now = [] { return QDateTime(QDate(2026, 5, 2), QTime(10, 0)); };
    state()->setArgs(args);
    llm.chat().queue(u"那天走访门店看到客流一般。[[找到: c1]]"_qs);
    type(u"昨天走访门店看到了什么"_qs);
    ASSERT_TRUE(waitIdle());

    const Json body = llm.http().requests().at(0).json();
    const QString system = textOrEmpty(body["messages"][0]["content"]);
    const qsizetype head = system.indexOf(u"## 我的录音记录（JSON）\n"_qs);
    ASSERT_GE(head, 0);
    const qsizetype start = head + u"## 我的录音记录（JSON）\n"_qs.size();
    const qsizetype end = system.indexOf(u"\n\n## 全部记录目录"_qs, start);
    ASSERT_GT(end, start);
    const QString background = system.mid(start, end - start);
    EXPECT_LE(background.size(), AskLimits::kBackground);
    // The scenes found first, most relevant first, then those in view, each once.
    const Json list = Json::parse(background.toStdString());
    QStringList ids;
    for (const Json &s : list)
        ids << textOrEmpty(s["id"]);
    EXPECT_EQ(ids, (QStringList{u"c1"_qs, u"c2"_qs, u"b1"_qs, u"b2"_qs, u"b3"_qs}));

    ReplyBubble *r = reply(1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->cards().size(), 1);
    ASSERT_NE(r->recalledButton(), nullptr);
    EXPECT_EQ(r->recalledButton()->text(), u"参考了 2 段：昨天 · 现场调研 · 门店"_qs);
    test::saveShot(stage.get(), u"ask_panel_recalled"_qs);
    // The line opens the scenes sent; choosing one opens it.
    QTest::mouseClick(r->recalledButton(), Qt::LeftButton);
    auto *menu = r->findChild<QMenu *>(QStringLiteral("recalledMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(opened, QStringList{u"c1"_qs});
    menu->close();

    // Without a search of the whole library only the scenes in view go, and no line shows.
    args.recall = {};
    state()->setArgs(args);
    llm.chat().queue(u"好的。"_qs);
    type(u"再说说"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(reply(3)->recalledButton(), nullptr);
}

TEST_F(AskBoxTest, ScenesNearInMeaningGoAlongAndAMeaningThatFailsAsksWithout) {
    const QList<Scene> all = hs.store->scenes();
    const SearchIndex index(all);
    AskBoxArgs args = state()->args();
    args.recall = [&](RecallInput in) {
        in.scenes = all;
        in.words = wordSearchOf(index);
        return recall(in);
    };
    args.now = [] { return QDateTime(QDate(2026, 5, 2), QTime(10, 0)); };
    // A scene of another day that no word of the question names.
    const Scene near = all.last();
    ASSERT_NE(near.dayKey(), u"2026-04-30"_qs);
    args.byMeaning = [near](QString) -> QCoro::Task<QList<Scene>> { co_return {near}; };
    state()->setArgs(args);
    const auto sentIds = [&](int request) {
        const Json body = llm.http().requests().at(request).json();
        const QString system = textOrEmpty(body["messages"][0]["content"]);
        const QString head = u"## 我的录音记录（JSON）\n"_qs;
        const qsizetype start = system.indexOf(head) + head.size();
        const qsizetype end = system.indexOf(u"\n\n## 全部记录目录"_qs, start);
        QStringList ids;
        for (const Json &s : Json::parse(system.mid(start, end - start).toStdString()))
            ids << textOrEmpty(s["id"]);
        return ids;
    };
    llm.chat().queue(u"说过。"_qs);
    type(u"我有一次说过的那个念头"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sentIds(0).value(0), near.id());
    ASSERT_FALSE(state()->msgs().at(1)->recalled.isEmpty());
    EXPECT_EQ(state()->msgs().at(1)->recalled.first().why, u"意思相近"_qs);

    // Meaning that fails: the question goes as without it.
    args.byMeaning = [](QString) -> QCoro::Task<QList<Scene>> {
        throw Error(u"没有向量"_qs);
        co_return {};
    };
    state()->setArgs(args);
    llm.chat().queue(u"好的。"_qs);
    type(u"我有一次说过的那个念头"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(sentIds(1).contains(near.id()));
    EXPECT_FALSE(state()->msgs().at(3)->failed);
}

TEST_F(AskBoxTest, MarkerOnlyAnswerAndCollapsedBar) {
    llm.chat().queue(u"[[找到: a2]]"_qs);
    type(u"那节课是哪天？"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(reply(1)->shownText(), u"找到这几段："_qs);
    EXPECT_EQ(reply(1)->cards().size(), 1);

    QTest::mouseClick(box->findChild<QPushButton *>(u"fold"_qs), Qt::LeftButton);
    EXPECT_FALSE(state()->isOpen());
    EXPECT_TRUE(box->collapsedBar()->isVisible());
    EXPECT_EQ(box->collapsedBar()->text(), u"展开对话（1 轮）"_qs);
    QTest::mouseClick(box->collapsedBar(), Qt::LeftButton);
    EXPECT_TRUE(state()->isOpen());
    EXPECT_FALSE(box->collapsedBar()->isVisible());
}

TEST_F(AskBoxTest, FailuresBecomeErrorBubblesWithoutHistory) {
    llm.http().script("POST", test::FakeLlmServer::kCompletions,
                      test::FakeReply::text("upstream busy", 503));
    type(u"第一个问题"_qs);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(state()->msgs().size(), 2);
    EXPECT_TRUE(state()->msgs()[1]->failed);
    EXPECT_TRUE(state()->msgs()[1]->text.startsWith(u"没问成："_qs));
    EXPECT_EQ(reply(1)->saveButton(), nullptr); // an error offers no save or copy
    EXPECT_TRUE(state()->history().isEmpty());

    llm.chat().queue(QString());
    type(u"第二个问题"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state()->msgs()[3]->text, u"模型没回内容，再问一次试试。"_qs);
    EXPECT_TRUE(state()->history().isEmpty());
    // No answered question yet: no count of zero turns.
    EXPECT_EQ(box->collapsedBar()->text(), u"展开对话"_qs);

    // Enter with an empty input sends nothing.
    type(u"   "_qs);
    EXPECT_FALSE(state()->busy());
    EXPECT_EQ(llm.http().requests().size(), 2);
}

TEST_F(AskBoxTest, OwnModelWithoutAKeyAsksForItInsteadOfUsingTheRelay) {
    modelKey.clear();
    type(u"这天我答应了谁什么？"_qs);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(state()->msgs().size(), 2);
    EXPECT_TRUE(state()->msgs()[1]->failed);
    // Not a failed relay call (the relay address here refuses connections): the request was
    // never made anywhere.
    EXPECT_EQ(state()->msgs()[1]->text, u"没问成："_qs + Llm::missingKeyText());
    EXPECT_TRUE(llm.http().requests().isEmpty());
}

TEST_F(AskBoxTest, ClearingWhileWaitingDropsTheLateAnswer) {
    llm.http().script(
        "POST", test::FakeLlmServer::kCompletions,
        test::FakeReply::json(test::FakeLlmServer::completion("迟到的回答")).after(300ms));
    type(u"先问一个"_qs);
    ASSERT_TRUE(state()->busy());
    QTest::mouseClick(box->findChild<QPushButton *>(u"clear"_qs), Qt::LeftButton);
    EXPECT_FALSE(state()->busy());
    EXPECT_TRUE(box->sendButton()->isEnabled());
    EXPECT_TRUE(state()->msgs().isEmpty());

    llm.chat().queue(u"新的回答"_qs);
    type(u"重新问"_qs);
    ASSERT_TRUE(waitIdle());
    // Let the late answer arrive too.
    ASSERT_TRUE(test::spinUntil([this] { return llm.chat().calls() >= 1; }));
    test::spinUntil([] { return false; }, 600);
    ASSERT_EQ(state()->msgs().size(), 2);
    EXPECT_EQ(state()->msgs()[1]->text, u"新的回答"_qs);
    // The fresh conversation sent no history: system and question only.
    EXPECT_EQ(sent(1).size(), 2u);
}

TEST_F(AskBoxTest, QuickActionShowsTheLabelAndSendsThePrompt) {
    const Scene scene = dayScenes(u"2026-04-30"_qs).at(2);
    const auto actions = QuickBar::actionsFor(scene, hs.store.get());
    ASSERT_FALSE(actions.isEmpty());
    std::optional<std::tuple<QString, QString>> handed;
    QuickBar bar(scene, hs.store.get(), [&](const Scene &s, const QString &l, const QString &p) {
        handed = std::make_tuple(l, p);
        state()->quick(s, l, p);
    });
    ASSERT_EQ(bar.buttons().size(), actions.size());
    EXPECT_EQ(bar.buttons().at(0)->text(), actions.at(0).label);

    llm.chat().queue(u"写好了：……"_qs);
    bar.buttons().at(0)->click();
    ASSERT_TRUE(handed);
    EXPECT_EQ(state()->msgs().at(0)->text, actions.at(0).label);
    // A second quick action while waiting only shows a notice.
    state()->quick(scene, u"再来"_qs, u"再来一个"_qs);
    EXPECT_EQ(shownNotice(box), u"阿禾还在写上一条，写完再点"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(textOrEmpty(sent(0).back()["content"]), actions.at(0).request);

    llm.chat().queue(u"改短了"_qs);
    type(u"再短一点"_qs);
    ASSERT_TRUE(waitIdle());
    // The follow-up carries the full prompt of the quick action as history.
    const Json msgs = sent(1);
    ASSERT_GE(msgs.size(), 4u);
    EXPECT_EQ(textOrEmpty(msgs[msgs.size() - 3]["content"]), actions.at(0).request);
    EXPECT_EQ(textOrEmpty(msgs[msgs.size() - 2]["content"]), u"写好了：……"_qs);
}

TEST_F(AskBoxTest, SavingTwiceRevealsTheDraftAndCopyTakesTheShownText) {
    llm.chat().queue(u"# 周报\n\n本周谈了续约。\n[[找到: b3]]"_qs);
    type(u"帮我写周报"_qs);
    ASSERT_TRUE(waitIdle());
    ReplyBubble *r = reply(1);
    EXPECT_EQ(r->saveButton()->text(), u"存成稿"_qs);

    QTest::mouseClick(r->saveButton(), Qt::LeftButton);
    const QString path = state()->savedPath(state()->msgs()[1].get());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(r->saveButton()->text(), u"已存 ✓"_qs);
    EXPECT_TRUE(r->saveButton()->icon().isNull()); // one tick, not an icon beside it too
    EXPECT_EQ(shownNotice(box), u"存进了资料文件夹的「成稿」："_qs + QFileInfo(path).fileName());
    // Linux has no Finder: the button names the file manager.
    EXPECT_EQ(r->saveButton()->toolTip(), u"在文件管理器里显示"_qs);

    desktop.clear();
    QTest::mouseClick(r->saveButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.calls(), (QList<test::FakeDesktop::Call>{{u"reveal"_qs, {path}}}));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);

    QTest::mouseClick(r->copyButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.clipboardText(), u"# 周报\n\n本周谈了续约。"_qs);
    EXPECT_EQ(shownNotice(box), u"已复制"_qs);

    // Without a library the answer is not saved.
    hs.store->useLibrary(nullptr);
    llm.chat().queue(u"另一个回答"_qs);
    type(u"再写一个"_qs);
    ASSERT_TRUE(waitIdle());
    QTest::mouseClick(reply(3)->saveButton(), Qt::LeftButton);
    EXPECT_EQ(shownNotice(box), u"资料文件夹还没准备好，没存成"_qs);
    EXPECT_EQ(reply(3)->saveButton()->text(), u"存成稿"_qs);
}

// The panel as the home screen hosts it: one panel for every day column, quick actions
// through the home screen, the scope rule across real rebuilds.
TEST_F(AskBoxTest, HostedByTheHomeScreenColumns) {
    StoreStatusSource status(hs.store.get());
    HomeParts parts;
    parts.dayColumn = [this](const ColumnArgs &a) -> QWidget * {
        auto *col = new SceneColumn;
        col->setDay(a.day.isEmpty() ? std::nullopt : std::optional<QString>(a.day), a.scenes,
                    a.selectedSceneId.isEmpty() ? std::nullopt
                                                : std::optional<QString>(a.selectedSceneId));
        hostAskBox(col, a.askKey, a.store, &desktop, model, a.onOpenFound, a.recall);
        return col;
    };
    test::FakeAudioPlayer audio;
    Home home(hs.store.get(), hs.search.get(), &status, &audio, parts);
    home.resize(1280, 820);
    home.show();
    auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    };
    settle();
    home.pickDay(u"2026-04-30"_qs);
    settle();
    AskBox *hosted = AskBox::forKey(home.askKey());
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(hosted->state()->args().scope, u"day:2026-04-30"_qs);

    const Scene scene = dayScenes(u"2026-04-30"_qs).at(2);
    llm.chat().queue(u"续约这段的要点：价格、期限。\n[[找到: c1]]"_qs);
    home.quickAction(scene, u"提炼要点"_qs, u"请把这一段提炼成要点（长提示）"_qs);
    ASSERT_EQ(hosted->state()->msgs().size(), 1);
    EXPECT_EQ(hosted->state()->msgs()[0]->text, u"提炼要点"_qs);
    ASSERT_TRUE(test::spinUntil([hosted] { return !hosted->state()->busy(); }));
    settle();
    test::saveShot(&home, u"home_with_ask_panel"_qs);

    // A card of another day opens that day and keeps the conversation.
    auto *r = qobject_cast<ReplyBubble *>(hosted->bubbles().value(1));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->cards().size(), 1);
    QTest::mouseClick(r->cards().at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(home.day(), u"2026-05-01"_qs);
    EXPECT_EQ(AskBox::forKey(home.askKey()), hosted);
    EXPECT_EQ(hosted->state()->args().scope, u"day:2026-05-01"_qs);
    EXPECT_EQ(hosted->state()->msgs().size(), 2);

    // Picking another day clears it.
    home.pickDay(u"2026-04-29"_qs);
    settle();
    EXPECT_TRUE(hosted->state()->msgs().isEmpty());

    // A question goes with what the app's own search finds in the whole library, first.
    ASSERT_TRUE(hosted->state()->args().recall);
    llm.chat().queue(u"好的。"_qs);
    hosted->state()->setInput(u"和供应商通话说了什么"_qs);
    hosted->state()->ask();
    ASSERT_TRUE(test::spinUntil([hosted] { return !hosted->state()->busy(); }));
    const QString system =
        textOrEmpty(llm.http().requests().back().json()["messages"][0]["content"]);
    const qsizetype b2 = system.indexOf(u"\"id\":\"b2\""_qs);
    // The day in view (a1 is the scene looked at, in its own block).
    const qsizetype a2 = system.indexOf(u"\"id\":\"a2\""_qs);
    ASSERT_GE(b2, 0);
    ASSERT_GE(a2, 0);
    EXPECT_LT(b2, a2);
    EXPECT_EQ(hosted->state()->msgs().at(1)->recalled.value(0).scene.id(), u"b2"_qs);
}

TEST_F(AskBoxTest, QuestionBubblesUseTheWidthTheyAreAllowed) {
    llm.chat().queue(u"两家报价对比如下：\n\n| 供应商 | 单价 | 到货 |\n|---|---|---|\n"
                     u"| 华东物流 | 12 元 | 3 天 |\n| 北方快运 | 10.5 元 | 5 天 |"_qs);
    const QString shortQuestion = u"帮我比较一下两家供应商的报价"_qs;
    type(shortQuestion);
    ASSERT_TRUE(waitIdle());
    const QString longQuestion = u"上周和华东区经销商谈框架协议的时候，我到底答应了对方哪些返点条件"
                                 u"？把每一条和原话都列出来，"
                                 u"再说说哪些还没落实"_qs;
    llm.chat().queue(u"好的。"_qs);
    type(longQuestion);
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();

    QList<QLabel *> texts;
    for (QWidget *b : box->bubbles())
        if (qobject_cast<UserBubble *>(b))
            texts << b->findChild<QLabel *>(u"text"_qs);
    ASSERT_EQ(texts.size(), 2);
    // A question that fits on one line within the allowance takes one line.
    const QFontMetrics fm(texts[0]->font());
    EXPECT_LT(texts[0]->height(), fm.lineSpacing() * 2) << texts[0]->width();
    EXPECT_GE(texts[0]->width(), fm.horizontalAdvance(shortQuestion));
    // A longer one fills the room it has before it wraps (three lines here, not five).
    EXPECT_LT(texts[1]->height(), fm.lineSpacing() * 4) << texts[1]->width();
    test::saveShot(stage.get(), u"ask_long_question"_qs);
}

} // namespace
} // namespace vorela
