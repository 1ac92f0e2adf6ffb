// The scene detail and the player bar as a user meets them: what is shown for scenes with and
// without a note, clicking transcript and memorable times, the played-line highlight.

#include "core/library/library.h"
#include "core/storage/store.h"
#include "shots.h"
#include "support/async.h"
#include "support/library/fixture_scenes.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/detail/minutes_view.h"
#include "ui/detail/note_card.h"
#include "ui/detail/player.h"
#include "ui/detail/player_bar.h"
#include "ui/detail/scene_boxes.h"
#include "ui/detail/scene_detail.h"
#include "ui/detail/transcript_view.h"
#include "ui/shared/md_view.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vorela {
namespace {

const QDate kToday(2024, 5, 1);

class SceneDetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<Store>(dir.filePath(u"data"_qs));
        store->useLibrary(std::make_shared<Library>(dir.filePath(u"lib"_qs)));
        for (const Scene &s : all) {
            const QString audio = store->audio(s.stem);
            QDir().mkpath(QFileInfo(audio).path());
            QFile f(audio);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // The detail over a player bar, as the wide layout shows them.
    QWidget *page(SceneDetail *detail) {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(detail, 1);
        l->addWidget(new PlayerBar(&player));
        return w;
    }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QList<Scene> all = test::fixtureScenes(kToday);
    test::FakeAudioPlayer audio;
    Player player{&audio};
    test::FakeDesktop desktop;
};

TEST_F(SceneDetailTest, NoteSceneShowsNoteAndTranscriptAndPlaysClickedLine) {
    const Scene scene = test::fixtureScene(all, u"周一产品例会"_qs);
    auto *detail = new SceneDetail(scene, &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {640, 900}, K::paper);
    ASSERT_NE(detail->noteCard(), nullptr);
    ASSERT_NE(detail->noteCard()->view(), nullptr);
    EXPECT_TRUE(
        detail->noteCard()->view()->document()->toPlainText().contains(u"小李负责回归测试"_qs));
    EXPECT_EQ(detail->noteCard()->redoButton()->text(), u"重新整理"_qs);
    EXPECT_EQ(detail->minutes(), nullptr);
    EXPECT_EQ(detail->keyPoints(), nullptr);
    EXPECT_EQ(detail->todos(), nullptr); // the note replaces the boxes, to-dos included
    ASSERT_EQ(detail->transcript()->lineCount(), 5);

    // Click the time of the second line: 09:31:15 is 75 s after the start, offset 30.
    TranscriptView *tv = detail->transcript();
    detail->ensureWidgetVisible(tv);
    QApplication::processEvents();
    const QPoint at = tv->timeRect(1).center();
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(audio.loads.size(), 1);
    EXPECT_EQ(audio.loads[0], store->audio(scene.stem));
    EXPECT_EQ(audio.seeks.last(), 105'000);
    EXPECT_EQ(player.lineTime(), u"09:31:15"_qs);
    EXPECT_TRUE(tv->isHighlighted(1));
    EXPECT_FALSE(tv->isHighlighted(0));

    // Another line of the same recording only seeks; the highlight moves.
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->timeRect(3).center());
    EXPECT_EQ(audio.loads.size(), 1);
    EXPECT_TRUE(tv->isHighlighted(3));
    EXPECT_FALSE(tv->isHighlighted(1));
    audio.reportDuration(35 * 60 * 1000);
    audio.reportPosition(11 * 60 * 1000 + 5000);

    // Copy the note.
    QSignalSpy notices(detail, &SceneDetail::notice);
    detail->noteCard()->copyButton()->click();
    EXPECT_EQ(desktop.clipboardText(), u"# 周一产品例会\n\n"_qs + scene.body());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"复制好了，可以直接粘到微信 / 飞书"_qs);
    EXPECT_EQ(notices[0][1].toInt(), 4000);
    test::saveShot(&stage, u"scene_note_playing"_qs);
}

TEST_F(SceneDetailTest, SceneWithoutNoteShowsMinutesBoxesAndMemorable) {
    const Scene scene = test::fixtureScene(all, u"和甲公司谈年度报价"_qs);
    auto *detail = new SceneDetail(scene, &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {720, 1700}, K::paper);
    EXPECT_EQ(detail->noteCard()->redoButton()->text(), u"按模板整理"_qs);
    ASSERT_NE(detail->minutes(), nullptr);
    EXPECT_EQ(detail->minutes()->sections(),
              (QStringList{u"概要"_qs, u"讨论内容"_qs, u"决议"_qs, u"待办"_qs, u"待定问题"_qs,
                           u"下次会议"_qs}));
    ASSERT_NE(detail->boxPair(), nullptr);
    ASSERT_NE(detail->memorable(), nullptr);
    EXPECT_EQ(detail->memorable()->rows(), (QStringList{u"14:22 「价格不是问题，交期才是。」"_qs,
                                                        u"「我们看重的是长期合作。」"_qs}));

    // Clicking the memorable time plays from it: 1025 s after the start, offset 60.
    TextView *mv = detail->memorable()->view();
    detail->ensureWidgetVisible(mv);
    QApplication::processEvents();
    QTextCursor c(mv->document());
    c.setPosition(1);
    QTest::mouseClick(mv->viewport(), Qt::LeftButton, {}, mv->cursorRect(c).center());
    ASSERT_FALSE(audio.seeks.isEmpty());
    EXPECT_EQ(audio.seeks.last(), 1'085'000);
    EXPECT_EQ(player.lineTime(), u"14:22:05"_qs);
    EXPECT_TRUE(detail->transcript()->isHighlighted(2));

    // Copy the minutes.
    QSignalSpy notices(detail, &SceneDetail::notice);
    detail->minutes()->findChild<QToolButton *>(u"copyMinutes"_qs)->click();
    EXPECT_EQ(desktop.clipboardText(), scene.minutesMd());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"纪要已复制，可以直接粘到微信 / 飞书"_qs);
    detail->verticalScrollBar()->setValue(0);
    test::saveShot(&stage, u"scene_minutes_boxes"_qs);
}

TEST_F(SceneDetailTest, BoxesStandSideBySideFrom520) {
    const Scene scene = test::fixtureScene(all, u"和甲公司谈年度报价"_qs);
    BoxPair pair(keyPointBox(scene), todoBox(scene));
    pair.show();
    pair.resize(519, pair.heightForWidth(519));
    EXPECT_FALSE(pair.sideBySide());
    EXPECT_GT(pair.second()->y(), pair.first()->height());
    pair.resize(520, pair.heightForWidth(520));
    EXPECT_TRUE(pair.sideBySide());
    EXPECT_EQ(pair.second()->y(), 0);
    EXPECT_EQ(pair.first()->width(), pair.second()->width());
    EXPECT_EQ(pair.first()->height(), pair.second()->height());
    EXPECT_EQ(pair.second()->x() - pair.first()->width(), 12);
}

TEST_F(SceneDetailTest, NoiseHasNoNoteCardAndMissingAudioPlaysNothing) {
    const Scene noise = test::fixtureScene(all, u"路上"_qs);
    QFile::remove(store->audio(noise.stem));
    SceneDetail detail(noise, &player, store.get(), &desktop, 36, {});
    EXPECT_EQ(detail.noteCard(), nullptr);
    detail.play(u"20:10:05"_qs);
    EXPECT_TRUE(audio.loads.isEmpty());
    detail.play(u"not a time"_qs);
    EXPECT_TRUE(audio.seeks.isEmpty());
}

TEST_F(SceneDetailTest, RedoWithoutAModelReportsAndKeepsTheNote) {
    const Scene scene = test::fixtureScene(all, u"周一产品例会"_qs);
    const QString before = scene.body();
    SceneDetail detail(scene, &player, store.get(), &desktop, 36, {});
    QSignalSpy notices(&detail, &SceneDetail::notice);
    detail.noteCard()->redoButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return notices.count() > 0; }));
    EXPECT_TRUE(notices[0][0].toString().startsWith(u"没整理成："_qs));
    EXPECT_FALSE(detail.noteCard()->busy());
    EXPECT_EQ(scene.body(), before);
}

TEST_F(SceneDetailTest, RetranscribeIsOfferedBesideTheTranscriptAndStartsOnce) {
    const Scene scene = test::fixtureScene(all, u"周一产品例会"_qs);
    SceneDetail detail(scene, &player, store.get(), &desktop, 36, {});
    EXPECT_EQ(detail.retranscribeButton(), nullptr); // only where it is offered
    int asked = 0;
    detail.offerRetranscribe([&asked] { ++asked; });
    QAbstractButton *button = detail.retranscribeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"重新转写"_qs);
    detail.resize(640, 900);
    detail.show();
    QApplication::processEvents();
    detail.ensureWidgetVisible(button);
    test::saveShot(&detail, u"scene_detail_retranscribe"_qs);

    QSignalSpy notices(&detail, &SceneDetail::notice);
    button->click();
    button->click(); // disabled once it started
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), u"在转写…"_qs);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"在重新转写，转好后会自动重新整理"_qs);
}

TEST_F(SceneDetailTest, PlayerBarFollowsThePlayer) {
    PlayerBar bar(&player);
    EXPECT_EQ(bar.positionText(), u"0:00"_qs);
    EXPECT_EQ(bar.lengthText(), u"0:00"_qs);
    EXPECT_EQ(bar.slider()->value(), 0);
    EXPECT_EQ(bar.button()->toolTip(), u"播放"_qs);
    const Scene scene = test::fixtureScene(all, u"周一产品例会"_qs);
    player.play(*store, scene.stem, u"09:30:05"_qs, 35);
    audio.reportDuration(200'000);
    audio.reportPosition(65'000);
    EXPECT_EQ(bar.positionText(), u"1:05"_qs);
    EXPECT_EQ(bar.lengthText(), u"3:20"_qs);
    EXPECT_DOUBLE_EQ(bar.slider()->value(), 0.325);
    EXPECT_EQ(bar.button()->toolTip(), u"暂停"_qs);
    bar.button()->click();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(bar.button()->toolTip(), u"播放"_qs);
    bar.resize(600, 60);
    bar.show();
    QTest::mouseClick(bar.slider(), Qt::LeftButton, {}, QPoint(bar.slider()->width() / 2, 10));
    EXPECT_NEAR(double(audio.seeks.last()), 100'000, 2'000);
    EXPECT_EQ(player.lineTime(), u"09:30:05"_qs); // dragging keeps the played line
}

// A long conversation: the scene opens with its first lines laid out and the rest follows while
// idle. Every line is there for playing, highlighting, select-all and a place further down.
TEST_F(SceneDetailTest, LongTranscriptIsWholeForEveryUse) {
    Scene scene = test::fixtureScene(all, u"周一产品例会"_qs);
    Json map = *scene.data;
    Json lines = Json::array();
    for (int i = 0; i < 150; ++i)
        lines.push_back(
            Json::array({QStringLiteral("09:%1:%2")
                             .arg(30 + i / 60, 2, 10, QChar(u'0'))
                             .arg(i % 60, 2, 10, QChar(u'0'))
                             .toStdString(),
                         QStringLiteral("第%1句，说到下周的排期。").arg(i).toStdString()}));
    map["text"] = lines;
    scene = Scene(map, scene.stem);
    const QString last = u"第149句，说到下周的排期。"_qs;

    // Played before the line is laid out: it takes the highlight when it comes.
    auto *detail = new SceneDetail(scene, &player, store.get(), &desktop, 36, {});
    TranscriptView *tv = detail->transcript();
    EXPECT_EQ(tv->lineCount(), 150);
    tv->setCurrent(140);
    test::Stage stage(page(detail), {640, 900}, K::paper);
    for (int i = 0; i < 20 && !tv->complete(); ++i)
        QApplication::processEvents();
    ASSERT_TRUE(tv->complete());
    EXPECT_TRUE(tv->document()->toPlainText().contains(last));
    EXPECT_TRUE(tv->isHighlighted(140));
    EXPECT_FALSE(tv->isHighlighted(139));

    // Select-all right after opening takes every line.
    auto *fresh = new SceneDetail(scene, &player, store.get(), &desktop, 36, {});
    test::Stage second(page(fresh), {640, 900}, K::paper);
    fresh->transcript()->setFocus();
    QTest::keyClick(fresh->transcript(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(fresh->transcript()->selectedText().endsWith(last));

    // Scrolled far down, closed and opened again: back at the same place.
    QScrollBar *bar = detail->verticalScrollBar();
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 2000);
    bar->setValue(bar->maximum() - 10);
    const int place = bar->value();
    auto *again = new SceneDetail(scene, &player, store.get(), &desktop, 36, {});
    test::Stage third(page(again), {640, 900}, K::paper);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(again->verticalScrollBar()->value(), place);
    test::saveShot(&third, u"scene_long_transcript_end"_qs);
}

} // namespace
} // namespace vorela
