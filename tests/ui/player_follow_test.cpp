// The transcript as it plays: the line under the player's position highlighted and kept in
// view, the pill after a scroll by the user, the player bar's controls and keys, the search's
// terms, where each line lies in the recording, and the speakers and their names.

#include "app/home_wiring.h"
#include "core/library/library.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "shots.h"
#include "support/async.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/detail/player.h"
#include "ui/detail/player_bar.h"
#include "ui/detail/scene_detail.h"
#include "ui/detail/speaker_editor.h"
#include "ui/detail/transcript_view.h"
#include "ui/home/content_parts.h"
#include "ui/home/status_source.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"
#include "ui_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vorela {
namespace {

constexpr double kOffset = 120; // the meeting starts two minutes into its recording
constexpr int kGap = 20;        // seconds between its lines
constexpr int kMeetingLines = 60;

QString clock(int secondsAfterNineThirty) {
    return QTime(9, 30).addSecs(secondsAfterNineThirty).toString(u"HH:mm:ss"_qs);
}

// A scene map as the scene cutting writes it.
Json sceneMap(const QString &id, const QString &start, const QString &end, double offset,
              const QString &title, const Json &lines) {
    return Json{{"id", toStd(id)},
                {"recording", "rec1"},
                {"offset", offset},
                {"start", toStd(start)},
                {"end", toStd(end)},
                {"category", "开会"},
                {"title", toStd(title)},
                {"event", "过了一遍本周排期。"},
                {"place", ""},
                {"people", Json::array()},
                {"subject", ""},
                {"reminders", Json::array()},
                {"actions", Json::array()},
                {"text", lines},
                {"body", ""}};
}

class FollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<Store>(dir.filePath(u"data"_qs));
        QDir().mkpath(dir.filePath(u"lib"_qs)); // a library's folder is there before it is written
        store->useLibrary(std::make_shared<Library>(dir.filePath(u"lib"_qs)));
    }

    // Recording rec1: the meeting (kMeetingLines lines, kGap apart from 09:30:00, kOffset into
    // the audio) and the chat after it. Each line may carry a speaker label.
    void writeRecording(const QMap<int, QString> &texts = {},
                        const QMap<int, QString> &speakers = {}) {
        Json lines = Json::array();
        for (int i = 0; i < kMeetingLines; ++i) {
            Json line = Json::array(
                {toStd(clock(i * kGap)),
                 toStd(texts.value(i, QStringLiteral("第%1句，说到下周的排期。").arg(i)))});
            if (speakers.contains(i))
                line.push_back(toStd(speakers.value(i)));
            lines.push_back(line);
        }
        const int after = kMeetingLines * kGap;
        Json chat = Json::array({Json::array({toStd(clock(after)), "散会以后聊两句。", "A"})});
        Json all = lines;
        all.push_back(chat[0]);
        Json result{
            {"lines", all},
            {"start", "2024-05-01T09:28:00"},
            {"scenes",
             Json::array(
                 {sceneMap(u"20240501-093000-vrl"_qs, u"2024-05-01T09:30:00"_qs,
                           u"2024-05-01T09:50:00"_qs, kOffset, u"周一产品例会"_qs, lines),
                  sceneMap(u"20240501-095000-vrl"_qs, u"2024-05-01T09:50:00"_qs,
                           u"2024-05-01T09:52:00"_qs, kOffset + after, u"会后闲聊"_qs, chat)})}};
        test::run(store->putResult(u"rec1"_qs, result));
        const QString audioFile = store->audio(u"rec1"_qs);
        QDir().mkpath(QFileInfo(audioFile).path());
        QFile f(audioFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Scene scene(int index) const { return store->byStem().find(u"rec1"_qs)->at(index); }
    qint64 lineMs(int line) const { return qint64((kOffset + line * kGap) * 1000); }

    // The detail over a player bar, as the wide layout shows them.
    QWidget *page(SceneDetail *detail) {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(detail, 1);
        bar = new PlayerBar(&player);
        l->addWidget(bar);
        return w;
    }
    // Whether a transcript line lies wholly inside the detail's view.
    static bool inView(SceneDetail *detail, int line) {
        TranscriptView *tv = detail->transcript();
        const QRect r = tv->lineRect(line);
        const QPoint top = tv->mapTo(detail->viewport(), r.topLeft());
        return top.y() >= 0 && top.y() + r.height() <= detail->viewport()->height();
    }
    static void clickTime(SceneDetail *detail, int line) {
        TranscriptView *tv = detail->transcript();
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->timeRect(line).center());
    }
    static void settle() {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    test::FakeAudioPlayer audio;
    Player player{&audio};
    test::FakeDesktop desktop;
    PlayerBar *bar = nullptr;
};

TEST(PlayingLine, TheLatestStartAtOrBeforeThePosition) {
    const QList<std::optional<double>> starts{10, 20, 20, std::nullopt, 35, 50};
    struct Case {
        double at;
        std::optional<int> preferred;
        std::optional<int> want;
    } cases[] = {
        {9.5, {}, {}},   // before the first line
        {10, {}, 0},     // exactly at a start
        {9.9995, {}, 0}, // a report a hair before the start it was sought to
        {19.9, {}, 0},   //
        {20, {}, 1},     // lines of the same time: the first of them
        {34, {}, 1},     //
        {25, 2, 2},      // ... or the one played from
        {25, 4, 1},      // a line played from that is not among them
        {36, {}, 4},     // a line without a time is never the one playing
        {59.9, {}, 5},   //
        {60, {}, {}},    // the next scene of the recording from here on
    };
    for (const Case &c : cases)
        EXPECT_EQ(playingLine(starts, c.at, 60, c.preferred), c.want) << c.at;
    EXPECT_EQ(playingLine({}, 5, 60), std::nullopt);
}

// The highlight follows the position reports and the view keeps the line in sight; lines of
// the next scene and positions before the first line highlight nothing.
TEST_F(FollowTest, TheHighlightFollowsThePlayersPosition) {
    writeRecording();
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {640, 640}, K::paper);
    settle();
    TranscriptView *tv = detail->transcript();
    detail->ensureWidgetVisible(tv);
    settle();
    clickTime(detail, 0);
    ASSERT_EQ(audio.seeks.last(), lineMs(0));
    audio.reportDuration(30 * 60 * 1000);
    struct Case {
        qint64 ms;
        std::optional<int> line;
    } cases[] = {
        {lineMs(0), 0},
        {lineMs(1) - 1, 0},
        {lineMs(1), 1},
        {lineMs(1) + 9'500, 1},
        {lineMs(45) + 3'000, 45}, // far below: the view follows
        {lineMs(kMeetingLines - 1) + 19'000, kMeetingLines - 1},
        {lineMs(kMeetingLines), std::nullopt}, // the chat after the meeting
        {lineMs(0) - 1'000, std::nullopt},     // before the first line
        {lineMs(12), 12},                      // back up: the view follows again
    };
    for (const Case &c : cases) {
        audio.reportPosition(c.ms);
        settle();
        EXPECT_EQ(tv->current(), c.line) << c.ms;
        for (int i = 0; i < tv->lineCount(); ++i)
            ASSERT_EQ(tv->isHighlighted(i), c.line == i) << c.ms << " line " << i;
        if (c.line) {
            EXPECT_TRUE(inView(detail, *c.line)) << c.ms;
        }
    }
    EXPECT_FALSE(detail->backPill()->isVisible());

    // Closed: nothing of this recording is playing.
    player.close();
    EXPECT_EQ(tv->current(), std::nullopt);
}

// Scrolled away by the user, the view stays put and offers the way back; the pill brings the
// line into view and the view follows again.
TEST_F(FollowTest, AScrollByTheUserStopsFollowingUntilThePillIsClicked) {
    writeRecording();
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {640, 640}, K::paper);
    settle();
    detail->ensureWidgetVisible(detail->transcript());
    settle();
    clickTime(detail, 3);
    audio.reportDuration(30 * 60 * 1000);
    audio.reportPosition(lineMs(20)); // far down: the view follows
    settle();
    EXPECT_TRUE(detail->following());
    ASSERT_GT(detail->verticalScrollBar()->value(), 0);

    // The wheel, up to the top of the page.
    QScrollBar *scroll = detail->verticalScrollBar();
    for (int i = 0; i < 30 && scroll->value() > 0; ++i) {
        QWheelEvent wheel(QPointF(200, 200), detail->viewport()->mapToGlobal(QPointF(200, 200)),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(detail->viewport(), &wheel);
    }
    ASSERT_EQ(scroll->value(), 0);
    EXPECT_FALSE(detail->following());
    audio.reportPosition(lineMs(30));
    settle();
    EXPECT_EQ(detail->transcript()->current(), 30);
    EXPECT_EQ(scroll->value(), 0); // left where the user put it
    ASSERT_TRUE(detail->backPill()->isVisible());
    EXPECT_EQ(detail->backPill()->text(), u"回到正在播的地方"_qs);
    // It floats at the foot of the view, above the player bar.
    const QRect pill(detail->backPill()->mapTo(&stage, QPoint()), detail->backPill()->size());
    EXPECT_LE(pill.bottom(), bar->mapTo(&stage, QPoint()).y());
    test::saveShot(&stage, u"transcript_back_to_playing"_qs);

    // Paused, nothing is playing to go back to.
    player.toggle();
    settle();
    EXPECT_FALSE(detail->backPill()->isVisible());
    player.toggle();
    settle();
    ASSERT_TRUE(detail->backPill()->isVisible());

    QTest::mouseClick(detail->backPill(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(detail->following());
    EXPECT_TRUE(inView(detail, 30));
    EXPECT_FALSE(detail->backPill()->isVisible());
    audio.reportPosition(lineMs(50));
    settle();
    EXPECT_TRUE(inView(detail, 50));
    test::saveShot(&stage, u"transcript_following"_qs);
}

// The bar: the scene's title, back 15 s and ahead 30 s within the recording, the speeds in
// turn, and the close button that unloads the recording.
TEST_F(FollowTest, TheBarsControls) {
    writeRecording();
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {760, 640}, K::paper);
    detail->play(clock(0));
    audio.reportDuration(200'000);
    settle();
    EXPECT_EQ(bar->titleText(), u"周一产品例会"_qs);
    EXPECT_EQ(bar->backButton()->toolTip(), u"后退 15 秒"_qs);
    EXPECT_EQ(bar->aheadButton()->toolTip(), u"前进 30 秒"_qs);
    EXPECT_EQ(bar->closeButton()->toolTip(), u"关掉播放器"_qs);

    struct Skip {
        qint64 from;
        FlatButton *button;
        qint64 to;
    } skips[] = {
        {130'000, bar->backButton(), 115'000},
        {10'000, bar->backButton(), 0},
        {100'000, bar->aheadButton(), 130'000},
        {185'000, bar->aheadButton(), 200'000},
    };
    for (const Skip &s : skips) {
        audio.reportPosition(s.from);
        s.button->click();
        EXPECT_EQ(audio.seeks.last(), s.to) << s.from;
        EXPECT_EQ(bar->positionText(), playTime(s.to));
    }

    QStringList shown;
    for (int i = 0; i < 5; ++i) {
        bar->rateButton()->click();
        shown << bar->rateButton()->text();
    }
    EXPECT_EQ(shown, (QStringList{u"1.25×"_qs, u"1.5×"_qs, u"2×"_qs, u"0.75×"_qs, u"1×"_qs}));
    EXPECT_EQ(audio.rates.mid(audio.rates.size() - 5), (QList<double>{1.25, 1.5, 2, 0.75, 1}));
    // A speed chosen stays for the next recording.
    bar->rateButton()->click();
    player.close();
    detail->play(clock(0));
    EXPECT_EQ(audio.rates.last(), 1.25);

    EXPECT_TRUE(bar->isVisible());
    bar->closeButton()->click();
    EXPECT_FALSE(bar->isVisible()); // a page that holds the bar loses it with the recording
    EXPECT_FALSE(player.recording().has_value());
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(audio.releases, 2);
    EXPECT_EQ(detail->transcript()->current(), std::nullopt);
}

// Space, ← and → drive the player wherever the focus is, but in a text field; a focused
// button keeps Space for itself.
TEST_F(FollowTest, ThePlayersKeys) {
    writeRecording();
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    auto *root = new QWidget;
    auto *col = new QVBoxLayout(root);
    auto *field = new QLineEdit;
    auto *button = new QPushButton(u"别处的按钮"_qs);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, button, [&pressed] { ++pressed; });
    col->addWidget(field);
    col->addWidget(button);
    col->addWidget(page(detail), 1);
    test::Stage stage(root, {700, 700}, K::paper);
    stage.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage));
    detail->transcript()->setFocus();

    // Nothing loaded: Space plays this scene from its first line; ← and → have nothing to move.
    QTest::keyClick(detail->transcript(), Qt::Key_Right);
    EXPECT_TRUE(audio.seeks.isEmpty());
    QTest::keyClick(detail->transcript(), Qt::Key_Space);
    ASSERT_EQ(player.recording(), u"rec1"_qs);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(audio.seeks.last(), lineMs(0));
    audio.reportDuration(1'500'000);

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        qint64 to;
    } presses[] = {
        {Qt::Key_Right, Qt::NoModifier, lineMs(0) + 5'000},
        {Qt::Key_Right, Qt::ShiftModifier, lineMs(0) + 35'000},
        {Qt::Key_Left, Qt::NoModifier, lineMs(0) + 30'000},
        {Qt::Key_Left, Qt::ShiftModifier, lineMs(0)},
    };
    for (const Press &p : presses) {
        QTest::keyClick(detail->transcript(), p.key, p.mods);
        EXPECT_EQ(audio.seeks.last(), p.to);
    }
    QTest::keyClick(detail->transcript(), Qt::Key_Space);
    EXPECT_FALSE(player.playing());
    detail->setFocus();
    QTest::keyClick(detail, Qt::Key_Space);
    EXPECT_TRUE(player.playing());

    // In a text field the keys type and move the cursor.
    field->setFocus();
    const qsizetype seeks = audio.seeks.size();
    QTest::keyClicks(field, u"a b"_qs);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->text(), u"a b"_qs);
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(audio.seeks.size(), seeks);

    // A focused button is pressed by Space; the arrows still move the player.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(player.playing());
    QTest::keyClick(button, Qt::Key_Right);
    EXPECT_EQ(audio.seeks.size(), seeks + 1);

    // Paused after playing on into the next scene: Space plays this one from its start again.
    player.toggle();
    audio.reportPosition(lineMs(kMeetingLines) + 4'000);
    detail->transcript()->setFocus();
    QTest::keyClick(detail->transcript(), Qt::Key_Space);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(audio.seeks.last(), lineMs(0));

    // Hidden, the scene takes no keys.
    detail->hide();
    detail->transcript()->clearFocus();
    stage.setFocus();
    QTest::keyClick(&stage, Qt::Key_Space);
    EXPECT_TRUE(player.playing());
}

// Without a sound output the player says so: in the bar where one shows, else in a notice;
// until an output comes.
TEST_F(FollowTest, NoSoundOutputIsSaid) {
    writeRecording();
    audio.output = false;
    {
        // No bar (a page opened before anything played): a notice.
        auto *alone = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
        test::Stage stage(alone, {760, 640}, K::paper);
        QSignalSpy notices(alone, &SceneDetail::notice);
        alone->play(clock(0));
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices[0][0].toString(), u"这台电脑没有可用的声音输出，放不出声音"_qs);
        player.close();
    }
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {760, 640}, K::paper);
    QSignalSpy notices(detail, &SceneDetail::notice);
    detail->ensureWidgetVisible(detail->transcript());
    settle();
    clickTime(detail, 1);
    EXPECT_EQ(bar->outputText(), u"这台电脑没有可用的声音输出，放不出声音"_qs);
    EXPECT_EQ(notices.count(), 0); // said once, where the player is
    test::saveShot(bar, u"player_bar_no_output"_qs);
    audio.setOutput(true);
    EXPECT_EQ(bar->outputText(), QString());
}

// Each line shows where it lies in the recording: m:ss, h:mm:ss from an hour on.
TEST_F(FollowTest, LinesShowTheirPlaceInTheRecording) {
    struct Case {
        const char *start;
        double offset;
        const char *t;
        const char *want;
    } cases[] = {
        {"2024-05-01T09:30:00", 120, "09:30:00", "2:00"},
        {"2024-05-01T09:30:00", 120, "09:31:15", "3:15"},
        {"2024-05-01T09:30:00", 0, "09:30:07", "0:07"},
        {"2024-05-01T09:30:00", 3540, "09:31:00", "1:00:00"},
        {"2024-05-01T09:30:00", 3600, "09:32:05", "1:02:05"},
        {"2024-05-01T09:30:00", 36000, "09:30:00", "10:00:00"},
        {"2024-05-01T23:59:30", 0, "00:00:10", "0:40"}, // past midnight
        {"2024-05-01T09:30:00", 0, "约十点", ""},
    };
    for (const Case &c : cases) {
        // With a second line at the start, so that some line has a place.
        const Json lines =
            Json::array({Json::array({c.t, "说话"}), Json::array({c.start + 11, "接着说"})});
        Json map = sceneMap(u"x"_qs, QString::fromUtf8(c.start), QString::fromUtf8(c.start),
                            c.offset, u"t"_qs, lines);
        SceneDetail detail(Scene(map, u"rec9"_qs), &player, store.get(), &desktop, 36, {});
        const QStringList columns = detail.transcript()->lineText(0).split(u'\t');
        ASSERT_EQ(columns.size(), 3) << c.t;
        EXPECT_EQ(columns[0], QString::fromUtf8(c.t).left(5));
        EXPECT_EQ(columns[1], QString::fromUtf8(c.want)) << c.t;
        EXPECT_EQ(columns[2], u"说话"_qs);
    }
}

// A line's speaker reads before its text; naming one names it in every line of the recording,
// keeps the name in the result file and hands it to the model when a note is made again.
TEST_F(FollowTest, SpeakersAreShownAndNamedOncePerRecording) {
    writeRecording({}, {{0, u"A"_qs}, {1, u"B"_qs}, {2, u"A"_qs}});
    auto *detail = new SceneDetail(scene(0), &player, store.get(), &desktop, 36, {});
    test::Stage stage(page(detail), {760, 700}, K::paper);
    detail->ensureWidgetVisible(detail->transcript());
    settle();
    TranscriptView *tv = detail->transcript();
    EXPECT_TRUE(tv->lineText(0).endsWith(u"\t说话人 A：第0句，说到下周的排期。"_qs));
    EXPECT_TRUE(tv->lineText(1).endsWith(u"\t说话人 B：第1句，说到下周的排期。"_qs));
    EXPECT_TRUE(tv->lineText(3).endsWith(u"\t第3句，说到下周的排期。"_qs));

    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->speakerRect(2).center());
    ASSERT_NE(detail->speakerEditor(), nullptr);
    EXPECT_TRUE(audio.seeks.isEmpty()); // naming is not playing
    SpeakerEditor *editor = detail->speakerEditor();
    editor->field()->setText(u"王总"_qs);
    test::saveShot(editor, u"speaker_editor"_qs);
    QTest::keyClick(editor->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return tv->lineText(0).contains(u"王总："_qs); }));
    EXPECT_TRUE(tv->lineText(2).contains(u"\t王总：第2句"_qs));
    EXPECT_TRUE(tv->lineText(1).contains(u"\t说话人 B：第1句"_qs));
    test::saveShot(&stage, u"transcript_speakers"_qs);

    const Json file = parseJson(readFileBytes(store->result(u"rec1"_qs)));
    EXPECT_EQ(file["speakers"], (Json{{"A", "王总"}}));
    // The other scene of the recording reads the same name.
    SceneDetail chat(scene(1), &player, store.get(), &desktop, 36, {});
    EXPECT_TRUE(chat.transcript()->lineText(0).contains(u"\t王总：散会以后聊两句。"_qs));

    // Made again, the note's model reads the names.
    QString asked;
    const QString body = test::run(
        redoNote(store.get(), scene(0), [&asked](QString, QString user) -> QCoro::Task<QString> {
            asked = user;
            co_return u"## 要点\n- 好"_qs;
        }));
    EXPECT_EQ(body, u"## 要点\n- 好"_qs);
    EXPECT_TRUE(asked.contains(u"[09:30:00] 王总：第0句"_qs)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"[09:30:20] 说话人 B：第1句"_qs));
}

// Opened from a search, the scene marks its terms in the transcript and opens at the first
// line that has one.
TEST_F(FollowTest, ASearchMarksItsTermsAndOpensAtTheFirstHit) {
    writeRecording(
        {{40, u"验收标准这周定下来，ABC 那版先不管。"_qs}, {52, u"验收的人找好了吗？"_qs}});
    StoreStatusSource status(store.get());
    SearchService search(store.get());
    Home home(store.get(), &search, &status, &audio, contentParts(&desktop));
    home.resize(1280, 820);
    home.show();
    home.pickScene(scene(0));
    home.rebuild();
    settle();
    home.setSearchDelay(0);
    home.typeSearch(u"验收　abc"_qs); // an ideographic space between the terms
    ASSERT_TRUE(test::spinUntil([&] { return home.searching(); }));
    home.rebuild();
    settle();
    auto *detail = qobject_cast<SceneDetail *>(home.detailPane());
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->scene().title(), u"周一产品例会"_qs);
    ASSERT_TRUE(test::spinUntil([&] { return inView(detail, 40); }));
    TranscriptView *tv = detail->transcript();
    EXPECT_EQ(tv->markedSpans(40), (QList<std::pair<int, int>>{{0, 2}, {10, 13}}));
    EXPECT_EQ(tv->markedSpans(52), (QList<std::pair<int, int>>{{0, 2}}));
    EXPECT_TRUE(tv->markedSpans(41).isEmpty());
    test::saveShot(&home, u"home_search_in_transcript"_qs);

    // Out of the search, the same scene shows no marks.
    home.clearSearch();
    home.rebuild();
    settle();
    detail = qobject_cast<SceneDetail *>(home.detailPane());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->transcript()->markedSpans(40).isEmpty());
}

// In the home screen the player bar comes in under the detail when a line is first played:
// the line clicked at the foot of the view moves up above it.
TEST_F(FollowTest, TheClickedLineStaysAboveTheBar) {
    writeRecording();
    StoreStatusSource status(store.get());
    SearchService search(store.get());
    Home home(store.get(), &search, &status, &audio, contentParts(&desktop));
    home.resize(1280, 820);
    home.show();
    home.pickScene(scene(0));
    home.rebuild();
    settle();
    auto *detail = qobject_cast<SceneDetail *>(home.detailPane());
    ASSERT_NE(detail, nullptr);
    settle();
    // Scroll so that a line sits at the very foot of the view.
    TranscriptView *tv = detail->transcript();
    const int line = 20;
    const QRect r = tv->lineRect(line);
    const int lineTop = tv->mapTo(detail->widget(), r.topLeft()).y();
    detail->verticalScrollBar()->setValue(lineTop + r.height() + 4 - detail->viewport()->height());
    settle();
    ASSERT_TRUE(inView(detail, line));
    ASSERT_FALSE(home.playerArea()->isVisible());

    clickTime(detail, line);
    settle();
    auto *shownBar = home.playerArea()->findChild<PlayerBar *>();
    ASSERT_NE(shownBar, nullptr);
    ASSERT_TRUE(shownBar->isVisible());
    EXPECT_TRUE(inView(detail, line));
    const QRect at = tv->lineRect(line);
    const int bottom = tv->mapTo(&home, at.bottomLeft()).y();
    EXPECT_LT(bottom, shownBar->mapTo(&home, QPoint()).y());
    test::saveShot(&home, u"home_playing_bar"_qs);

    // The close button takes the bar away.
    shownBar->closeButton()->click();
    settle();
    EXPECT_FALSE(home.playerArea()->isVisible());
    EXPECT_EQ(tv->current(), std::nullopt);
}

} // namespace
} // namespace vorela
