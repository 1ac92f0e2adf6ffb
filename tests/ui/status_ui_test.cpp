// What the screens say while recordings are on their way and when something needs the user:
// placeholder rows for pending recordings, a refused model key with the way to the settings,
// the sidebar's status that is never cut off for good, Bluetooth said once in the card
// picker, an unwritable library refused, and a file manager that cannot be started.

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/ports/ble_central.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/library/fixture_scenes.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"
#include "ui/columns/list_column.h"
#include "ui/columns/row_list.h"
#include "ui/columns/scene_column.h"
#include "ui/detail/draft_detail.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/home.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"
#include "ui/shared/decorations.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

Rec pendingRec(const char *stem, Stage stage, const QString &error = {}) {
    Rec r;
    r.stem = QString::fromLatin1(stem);
    r.stage = stage;
    r.size = 1000;
    if (!error.isEmpty())
        r.error = error;
    return r;
}

QList<ListRow> rowsOf(Home &home) {
    auto *list = home.middleColumn()->findChild<RowList *>();
    return list ? list->rows() : QList<ListRow>{};
}

// --- recordings on their way ------------------------------------------------------------------

TEST(PendingRows, ADayWithRecordingsOnTheirWayShowsThemInsteadOfTheWelcome) {
    test::HomeStore data;
    StoreStatusSource status(data.store.get());
    data.store->putRecord(pendingRec("REC0001", Stage::Pulling));
    data.store->putRecord(pendingRec("REC0002", Stage::Processing));
    data.store->putRecord(pendingRec("REC0003", Stage::Transcribed, Llm::keyRefusedText()));
    data.store->putRecord(
        pendingRec("REC0004", Stage::Error, u"音频太短"_qs)); // no row: stuck for good
    test::FakeAudioPlayer audio;
    Home home(data.store.get(), data.search.get(), &status, &audio);
    home.resize(1280, 820);
    home.show();
    settle();

    ASSERT_EQ(home.day(), Home::arrivalDay()) << "the day they arrive, not 还没有录音";
    auto *column = qobject_cast<ListColumn *>(home.middleColumn());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->hint(), nullptr);
    EXPECT_EQ(column->titleText(), dayTitle(Home::arrivalDay(), false));
    EXPECT_TRUE(column->statTexts().contains(u"3 段在路上"_qs))
        << column->statTexts().join(u' ').toStdString();
    QStringList shown;
    for (const ListRow &r : rowsOf(home)) {
        EXPECT_EQ(r.kind, ListRow::Pending);
        shown << r.heading + u'|' + r.count;
    }
    EXPECT_EQ(shown, (QStringList{u"正在拉录音…|新录音 REC0001"_qs, u"正在转写…|新录音 REC0002"_qs,
                                  u"等着整理…|"_qs + Llm::keyRefusedText()}));
    // Not something to pick.
    auto *list = home.middleColumn()->findChild<RowList *>();
    test::clickRow(list, 0);
    EXPECT_FALSE(home.pickedSceneId());
    test::saveShot(&home, u"day_pending_rows"_qs);

    // They move on: the rows follow the stages.
    data.store->putRecord(pendingRec("REC0001", Stage::Uploading));
    data.store->putRecord(pendingRec("REC0002", Stage::Analyzing));
    test::run(data.store->save());
    settle();
    shown.clear();
    for (const ListRow &r : rowsOf(home))
        shown << r.heading;
    EXPECT_EQ(shown, (QStringList{u"正在转写…"_qs, u"正在整理…"_qs, u"等着整理…"_qs}));

    // All through (here without scenes): the welcome again, without a prompt Linux never shows.
    for (const char *stem : {"REC0001", "REC0002", "REC0003"})
        data.store->putRecord(pendingRec(stem, Stage::Done));
    test::run(data.store->save());
    settle();
    column = qobject_cast<ListColumn *>(home.middleColumn());
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->hint(), nullptr);
    EXPECT_EQ(column->hint()->title(), u"还没有录音"_qs);
#ifndef Q_OS_MACOS
    EXPECT_FALSE(column->hint()->body().contains(u"允许"_qs))
        << column->hint()->body().toStdString();
#endif
}

TEST(PendingRows, TodaysScenesComeFirstAndOtherDaysStayWhereTheUserIs) {
    test::HomeStore data;
    StoreStatusSource status(data.store.get());
    const std::string today = Home::arrivalDay().toStdString();
    const std::string at = today + "T09:30:00";
    data.addResult(u"R1"_qs, {{"t1", at.c_str(), "开会", "早会"}});
    data.addResult(u"R0"_qs, {{"y1", "2026-04-29T10:00:00", "开会", "更早的会"}});
    data.store->putRecord(pendingRec("REC0009", Stage::Processing));
    test::FakeAudioPlayer audio;
    Home home(data.store.get(), data.search.get(), &status, &audio);
    home.resize(1280, 820);
    home.show();
    settle();
    ASSERT_EQ(home.day(), Home::arrivalDay());
    const QList<ListRow> rows = rowsOf(home);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].kind, ListRow::SceneItem);
    EXPECT_EQ(rows[1].kind, ListRow::Pending);
    EXPECT_EQ(rows[1].heading, u"正在转写…"_qs);

    // Another day shows only its own scenes.
    home.pickDay(u"2026-04-29"_qs);
    settle();
    for (const ListRow &r : rowsOf(home))
        EXPECT_EQ(r.kind, ListRow::SceneItem);
}

// --- the status line -------------------------------------------------------------------------

CardStatusInput boundCard() {
    CardStatusInput in;
    in.boundId = u"AA:BB"_qs;
    in.boundName = u"阿禾卡 9C3F"_qs;
    return in;
}

TEST(StatusLine, WhilePullingItShowsTheFileCountAndTheShareOfThePull) {
    CardStatusInput in = boundCard();
    in.connected = true;
    in.pending = {PendingRecView{Stage::Pulled, 1000, 1000, 0, {}, u"REC0001"_qs},
                  PendingRecView{Stage::Pulling, 4000, 400, 0, {}, u"REC0002"_qs}};
    in.pull = PullView{2, 5, 6400, 10000};
    auto *search = new SearchField(nullptr, nullptr);
    auto *panel = new CardPanel(in, {});
    Sidebar side(new ModeSwitch(false, false, nullptr), search, nullptr, panel);
    side.resize(Sidebar::kWidth, 560);
    side.show();
    settle();
    EXPECT_EQ(panel->detailText(), u"正在拉录音 第 2 / 5 段 · 64%"_qs);
    EXPECT_FALSE(panel->detailLabel()->cut());
    test::saveShot(panel, u"status_pulling"_qs);

    TopBar bar(in, {});
    bar.resize(760, 56);
    bar.show();
    settle();
    EXPECT_EQ(bar.detailText(), u"正在拉录音 第 2 / 5 段 · 64%"_qs);
    test::saveShot(&bar, u"status_pulling_top_bar"_qs);
}

TEST(StatusLine, ALongStatusWrapsToTwoLinesAndIsWholeOnHoverAndClick) {
    CardStatusInput in = boundCard();
    in.message = u"连不上卡：蓝牙适配器没有回应，请确认电脑的蓝牙已经打开，并且录音卡在旁边开着机，"
                 u"然后再点一次同步；如果还是不行，把卡关机再开机试试"_qs;
    auto *panel = new CardPanel(in, {});
    Sidebar side(new ModeSwitch(false, false, nullptr), new SearchField(nullptr, nullptr), nullptr,
                 panel);
    side.resize(Sidebar::kWidth, 560);
    side.show();
    settle();
    ElidedLabel *detail = panel->detailLabel();
    ASSERT_EQ(detail->text(), in.message);
    EXPECT_EQ(detail->visibleLines().size(), 2);
    EXPECT_GE(detail->height(), 2 * QFontMetrics(K::font(12)).height())
        << "both lines have room: none is clipped";
    ASSERT_TRUE(detail->cut());

    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), detail->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(detail, &hover);
    EXPECT_EQ(QToolTip::text(), in.message);
    QToolTip::hideText();
    settle();
    QTest::mouseClick(detail, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), in.message);
    test::saveShot(panel, u"status_long_two_lines"_qs);
    QToolTip::hideText();

    // The narrow top bar keeps to one line, and tells the whole too.
    TopBar bar(in, {});
    bar.resize(640, 56);
    bar.show();
    settle();
    ASSERT_TRUE(bar.detailLabel()->cut());
    QHelpEvent barHover(QEvent::ToolTip, QPoint(5, 5),
                        bar.detailLabel()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar.detailLabel(), &barHover);
    EXPECT_EQ(QToolTip::text(), in.message);
    QToolTip::hideText();
}

// --- a sync engine's conflict copy -------------------------------------------------------------

TEST(ConflictCopy, IsToldOnceWithTheWayToFindItAndLetGoOnceLookedAt) {
    test::HomeStore data;
    data.addSampleDays();
    StoreStatusSource status(data.store.get());
    HomeParts parts = HomeParts::defaults();
    QStringList revealed;
    parts.revealFile = [&revealed](const QString &path) { revealed << path; };
    test::FakeAudioPlayer audio;
    Home home(data.store.get(), data.search.get(), &status, &audio, parts);
    home.resize(1280, 820);
    home.show();
    settle();

    const QString text =
        u"另一台电脑改过同一段录音 REC0007，两份都留着：另一份在“.pemmo/"
        u"REC0007.sync-conflict-20261229-101010-ABCDEFG.json”，没有读进来，也不会删"_qs;
    const QString path = u"/lib/.pemmo/REC0007.sync-conflict-20261229-101010-ABCDEFG.json"_qs;
    CardStatusInput card;
    card.conflict = text;
    card.conflictPath = path;
    status.setCard(card);
    settle();
    EXPECT_EQ(home.noticeText(), text);
    CardPanel *panel = home.sidebar()->cardPanel();
    EXPECT_EQ(panel->detailText(), text);
    QAbstractButton *action = home.noticeAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), u"打开所在位置"_qs);
    test::saveShot(&home, u"conflict_copy_notice"_qs);

    // Told once: another change of the status brings no second notice.
    action->click();
    EXPECT_EQ(revealed, QStringList{path});
    EXPECT_TRUE(home.noticeText().isEmpty());
    settle();
    EXPECT_NE(panel->detailText(), text);
    test::run(data.store->save());
    settle();
    EXPECT_TRUE(home.noticeText().isEmpty());
}

// --- a refused model key ----------------------------------------------------------------------

TEST(KeyRefused, TheScreenSaysWhatToDoOnceAndItsButtonsOpenTheSettings) {
    test::HomeStore data;
    data.addSampleDays();
    StoreStatusSource status(data.store.get());
    HomeParts parts = HomeParts::defaults();
    int opened = 0;
    parts.showSettings = [&opened](QWidget *) { ++opened; };
    test::FakeAudioPlayer audio;
    Home home(data.store.get(), data.search.get(), &status, &audio, parts);
    home.resize(1280, 820);
    home.show();
    settle();
    EXPECT_EQ(home.noticeAction(), nullptr);

    data.store->putRecord(pendingRec("REC0001", Stage::Transcribed, Llm::keyRefusedText()));
    data.store->putRecord(pendingRec("REC0002", Stage::Transcribed, Llm::keyRefusedText()));
    test::run(data.store->save());
    settle();
    EXPECT_EQ(home.noticeText(), u"模型的 API key 不对，去设置里换一个"_qs);
    QAbstractButton *action = home.noticeAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), u"打开设置"_qs);
    CardPanel *panel = home.sidebar()->cardPanel();
    EXPECT_EQ(panel->detailText(), u"模型的 API key 不对，去设置里换一个"_qs);
    ASSERT_TRUE(panel->keyButton()->isVisible());
    test::saveShot(&home, u"key_refused_notice"_qs);

    action->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(home.noticeText().isEmpty());
    QTest::mouseClick(panel->keyButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 2);

    // Said once while it lasts: another pass with the same problem brings no new notice.
    test::run(data.store->save());
    settle();
    EXPECT_TRUE(home.noticeText().isEmpty());

    home.resize(800, 700);
    settle();
    ASSERT_TRUE(home.topBar()->keyButton()->isVisible());
    test::saveShot(&home, u"key_refused_narrow"_qs);
    QTest::mouseClick(home.topBar()->keyButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 3);

    // The key changed and the recordings went through: the buttons go.
    for (const char *stem : {"REC0001", "REC0002"})
        data.store->putRecord(pendingRec(stem, Stage::Done));
    test::run(data.store->save());
    settle();
    EXPECT_FALSE(home.topBar()->keyButton()->isVisible());
    EXPECT_FALSE(panel->keyButton()->isVisibleTo(panel));
}

// The settings dialog over an engine whose card side finds nothing.
class SettingsAndPicker : public ::testing::Test {
protected:
    SettingsAndPicker() {
        syncer = std::make_unique<Syncer>(
            hs.store.get(), &cloud,
            [](QString) -> QCoro::Task<std::unique_ptr<BleLink>> {
                co_return std::unique_ptr<BleLink>();
            },
            [this]() -> QCoro::Task<QList<CardChoice>> {
                ++scans;
                if (!scanFailure.isEmpty())
                    throw CardError(scanFailure);
                co_return QList<CardChoice>{};
            });
        window =
            std::make_unique<test::Stage>(new QLabel(u"（首页）"_qs), QSize(900, 760), K::sage);
    }
    ~SettingsAndPicker() override { syncer.reset(); }
    SettingsDialog *open() {
        auto *d = showSettings(window.get(), hs.store.get(), syncer.get(), &desktop);
        settle();
        return d;
    }

    test::HomeStore hs;
    test::FakeDesktop desktop;
    test::FakeCloudServer relay;
    Cloud cloud{relay.url(), u"tok-1"_qs};
    std::unique_ptr<Syncer> syncer;
    std::unique_ptr<test::Stage> window;
    QString scanFailure;
    int scans = 0;
};

// The test's result, for every way a service refuses or fails with a JSON body: words only.
TEST_F(SettingsAndPicker, TheModelTestShowsWordsNeverTheServicesJson) {
    test::FakeLlmServer provider;
    const Json openAi{{"error",
                       {{"message", "Incorrect API key provided: sk-wr**ng"},
                        {"type", "invalid_request_error"},
                        {"code", "invalid_api_key"}}}};
    struct Case {
        const char *what;
        bool own;
        test::FakeReply reply;
        const char *result;
    } cases[] = {
        {"own 401", true, test::FakeReply::json(openAi, 401), "❌ 模型的 API key 不对，换一个再试"},
        {"own 403", true, test::FakeReply::json(openAi, 403), "❌ 模型的 API key 不对，换一个再试"},
        {"own 500 with an error object", true,
         test::FakeReply::json(Json{{"error", {{"code", 500}, {"type", "server_error"}}}}, 500),
         "❌ 你的模型没回好（500）"},
        {"relay 403 with an error object", false,
         test::FakeReply::json(Json{{"error", {{"code", 40301}, {"hint", "x"}}}}, 403),
         "❌ 模型的 API key 不对，换一个再试"},
        {"relay 500 with an error object", false,
         test::FakeReply::json(Json{{"error", {{"code", 50001}, {"detail", {{"a", 1}}}}}}, 500),
         "❌ 整理出错（500）"},
    };
    SettingsDialog *d = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d->setOwn(c.own);
        if (c.own) {
            d->chooseProvider(u"自定义"_qs);
            d->baseField()->setText(provider.base());
            d->keyField()->setText(u"sk-wrong"_qs);
            d->modelField()->setText(u"m"_qs);
            provider.http().script("POST", test::FakeLlmServer::kCompletions, c.reply);
        } else {
            relay.http().script("POST", test::FakeCloudServer::kLlm, c.reply);
        }
        test::run(d->test());
        ASSERT_TRUE(d->testResult());
        EXPECT_EQ(*d->testResult(), QString::fromUtf8(c.result));
        EXPECT_FALSE(d->testResult()->contains(u'{'));
        if (c.own && QString::fromUtf8(c.what) == u"own 401"_qs)
            test::saveShot(d, u"settings_test_refused_key"_qs);
    }
    d->reject();
}

TEST_F(SettingsAndPicker, NoBluetoothIsSaidOnceInThePicker) {
    scanFailure = noBluetoothMessage();
    CardPicker *p = showCardPicker(window.get(), syncer.get());
    ASSERT_TRUE(test::spinUntil([this, p] { return scans == 1 && !p->scanning(); }));
    EXPECT_EQ(p->message(),
              u"这台电脑没有可用的蓝牙：打开蓝牙，或插上蓝牙适配器，然后再找一次。"_qs);
    EXPECT_FALSE(p->message().contains(u"确认蓝牙开着"_qs));
    test::saveShot(p, u"card_picker_no_bluetooth"_qs);

    // Another radio failure that names Bluetooth itself is not told to check it again.
    scanFailure = u"蓝牙扫描失败：设备忙"_qs;
    test::run(p->rescan());
    EXPECT_EQ(p->message(), u"找卡没成功：蓝牙扫描失败：设备忙。再找一次试试。"_qs);
    p->reject();
}

// A folder that exists and cannot be written to: made so by its permissions, or (for an
// administrator, whom permissions do not stop) by the immutable attribute. False when neither
// holds on this machine.
bool makeUnwritable(const QString &dir) {
    ::chmod(QFile::encodeName(dir).constData(), 0555);
    if (Library::unusableFolder(dir))
        return true;
    QProcess::execute(u"chattr"_qs, {u"+i"_qs, dir});
    return Library::unusableFolder(dir).has_value();
}

void makeWritable(const QString &dir) {
    QProcess::execute(u"chattr"_qs, {u"-i"_qs, dir});
    ::chmod(QFile::encodeName(dir).constData(), 0755);
}

TEST_F(SettingsAndPicker, AFolderThatCannotBeWrittenIsRefusedWhenChosenAndWhenSaved) {
    // A library that was complete once and is read-only now: nothing would tell, until the
    // first note could not be written.
    const QString readOnly = hs.home.file(u"readonly-lib"_qs);
    test::run(Library(readOnly).ensure());
    struct Restore {
        QString dir;
        ~Restore() { makeWritable(dir); } // so that the temporary home can go
    } restore{readOnly};
    if (!makeUnwritable(readOnly))
        GTEST_SKIP() << "no way to make a folder unwritable here";
    const QString current = hs.store->library()->path();
    const QString good = hs.home.file(u"good-lib"_qs);
    QDir().mkpath(good);

    SettingsDialog *d = open();
    ASSERT_NE(d->chooseFolderButton(), nullptr);
    EXPECT_TRUE(d->chooseFolderButton()->isVisible());
    QStringList offered;
    QString answer = readOnly;
    d->setFolderChooser([&](QWidget *, const QString &start) {
        offered << start;
        return answer;
    });
    d->chooseFolderButton()->click();
    EXPECT_EQ(offered, QStringList{current}) << "the chooser starts at the folder in use";
    EXPECT_EQ(d->libraryField()->text(), current);
    EXPECT_EQ(d->libraryProblem(), u"这个文件夹写不进去（没有写入权限）："_qs + readOnly +
                                       u"。换一个你能写入的文件夹。"_qs);
    test::saveShot(d, u"settings_library_refused"_qs);

    // Typed in instead: refused by 保存, which changes nothing.
    d->libraryField()->setText(readOnly);
    test::run(d->save());
    EXPECT_FALSE(d->isHidden());
    EXPECT_EQ(d->saveError(),
              u"资料文件夹没换成：这个文件夹写不进去（没有写入权限）："_qs + readOnly);
    EXPECT_EQ(hs.store->library()->path(), current);

    // A folder that works goes into the field.
    answer = good;
    d->chooseFolderButton()->click();
    EXPECT_EQ(d->libraryField()->text(), good);
    EXPECT_TRUE(d->libraryProblem().isEmpty());
    // Nothing chosen (the dialog cancelled): the field stays.
    answer.clear();
    d->chooseFolderButton()->click();
    EXPECT_EQ(d->libraryField()->text(), good);
    d->reject();
}

// --- a file manager that cannot be started ----------------------------------------------------

TEST(RevealFailure, ShowingADraftInTheFileManagerSaysSoWhenNothingCanShowIt) {
    test::FakeDesktop desktop;
    desktop.setRevealFails(true);
    const auto drafts = test::fixtureDrafts(u"/lib"_qs);
    auto *detail = new DraftDetail(drafts[0], &desktop, 36);
    test::Stage stage(detail, {640, 640}, K::paper);
    QSignalSpy notices(detail, &DraftDetail::notice);
    detail->revealButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices[0][0].toString(),
              u"这台电脑上打不开文件管理器，文件在："_qs + drafts[0].file);

    // When it works, nothing is said.
    desktop.setRevealFails(false);
    detail->revealButton()->click();
    settle();
    EXPECT_EQ(notices.count(), 1);
}

} // namespace
} // namespace vorela
