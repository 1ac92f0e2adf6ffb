// The settings dialog and the card picker over a real sync engine whose card side is
// scripted: defaults, provider chips, saving rules, the connection test, library moves,
// signal words, subtitles, scanning and binding.

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/retrieval/handoff.h"
#include "core/storage/files.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_desktop.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"
#include "ui_support.h"

#include "support/qt_print.h"
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class PanelsTest : public ::testing::Test {
protected:
    PanelsTest() {
        syncer = std::make_unique<Syncer>(
            hs.store.get(), &cloud,
            [](QString) -> QCoro::Task<std::unique_ptr<BleLink>> {
                co_return std::unique_ptr<BleLink>();
            },
            [this]() -> QCoro::Task<QList<CardChoice>> {
                ++scans;
                co_await QCoro::sleepFor(scanTime);
                if (scanFails)
                    throw CardError(u"蓝牙没打开"_qs);
                co_return found;
            });
        window =
            std::make_unique<test::Stage>(new QLabel(u"（首页）"_qs), QSize(900, 760), K::sage);
    }
    ~PanelsTest() override { syncer.reset(); }
    SettingsDialog *open() {
        auto *d = showSettings(window.get(), hs.store.get(), syncer.get(), &desktop);
        QApplication::processEvents();
        return d;
    }
    QCoro::Task<> save(SettingsDialog *d) { return d->save(); }

    test::HomeStore hs;
    test::FakeDesktop desktop;
    Cloud cloud{u"http://127.0.0.1:9"_qs};
    std::unique_ptr<Syncer> syncer;
    std::unique_ptr<test::Stage> window;
    QList<CardChoice> found;
    std::chrono::milliseconds scanTime{0};
    bool scanFails = false;
    int scans = 0;
};

TEST_F(PanelsTest, ModelDefaultsAndProviderChips) {
    SettingsDialog *d = open();
    EXPECT_FALSE(d->own());
    EXPECT_TRUE(d->ownSection()->isHidden());
    EXPECT_EQ(d->cardLine(), u"卡：还没选"_qs);
    EXPECT_EQ(d->cardButton()->text(), u"选卡"_qs);
    EXPECT_EQ(d->rulesField()->toPlainText(), defaultRules());
    test::saveShot(d, u"settings_relay"_qs);

    d->setOwn(true);
    EXPECT_FALSE(d->ownSection()->isHidden());
    EXPECT_EQ(d->provider(), u"DeepSeek"_qs);
    EXPECT_EQ(d->baseField()->text(), u"https://api.deepseek.com/v1"_qs);
    EXPECT_EQ(d->modelField()->text(), u"deepseek-chat"_qs);
    EXPECT_EQ(d->keyField()->echoMode(), QLineEdit::Password);

    d->chooseProvider(u"Kimi"_qs);
    d->chooseProvider(u"自定义"_qs);
    EXPECT_EQ(d->provider(), u"自定义"_qs);
    EXPECT_TRUE(d->baseField()->text().endsWith(u"/v1"_qs));
    EXPECT_EQ(d->modelField()->text(), u"moonshot-v1-32k"_qs);
    d->keyField()->setText(u"  sk-123  "_qs);
    EXPECT_EQ(dumpCompact(d->llmSettings()),
              QByteArray(R"({"own":true,"provider":"自定义","base":")") +
                  d->baseField()->text().toUtf8() +
                  R"(","key":"sk-123","model":"moonshot-v1-32k"})");
    test::saveShot(d, u"settings_own_model"_qs);

    // Every provider's endpoint has the specified ending.
    for (const Provider &p : providers()) {
        if (p.name == u"自定义"_qs)
            EXPECT_TRUE(p.base.isEmpty());
        else if (p.name == u"通义千问"_qs)
            EXPECT_TRUE(p.base.endsWith(u"/compatible-mode/v1"_qs));
        else if (p.name == u"智谱"_qs)
            EXPECT_TRUE(p.base.endsWith(u"/api/paas/v4"_qs));
        else
            EXPECT_TRUE(p.base.endsWith(u"/v1"_qs)) << p.name.toStdString();
    }
    d->reject();
}

// Finding related recordings by meaning belongs to the own model: off until turned on, its
// model name shown only then, both saved as "embed".
TEST_F(PanelsTest, MeaningSearchIsPartOfTheOwnModelAndSavedAsEmbed) {
    SettingsDialog *d = open();
    QCheckBox *embed = d->embedSwitch();
    EXPECT_FALSE(embed->isVisibleTo(d));
    d->setOwn(true);
    EXPECT_TRUE(embed->isVisibleTo(d));
    EXPECT_FALSE(embed->isChecked());
    EXPECT_FALSE(d->embedModelField()->isVisibleTo(d));
    embed->setChecked(true);
    EXPECT_TRUE(d->embedModelField()->isVisibleTo(d));
    d->embedModelField()->setText(u"  bge-m3 "_qs);
    auto *scroll = d->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(d->embedModelField());
    test::saveShot(d, u"settings_embed"_qs);
    test::run(save(d));
    EXPECT_EQ(hs.store->settings().json()["embed"], (Json{{"own", true}, {"model", "bge-m3"}}));

    d = open();
    EXPECT_TRUE(d->embedSwitch()->isChecked());
    EXPECT_EQ(d->embedModelField()->text(), u"bge-m3"_qs);
    d->embedSwitch()->setChecked(false);
    test::run(save(d));
    EXPECT_EQ(hs.store->settings().json()["embed"]["own"], false);
}

TEST_F(PanelsTest, SaveRules) {
    const QString lib = hs.store->library()->path();
    cloud.setBase(u"http://old.test"_qs);
    SettingsDialog *d = open();
    d->cloudField()->setText(u"  http://new.test:8443// "_qs);
    d->rulesField()->setPlainText(u"   "_qs);
    d->libraryField()->setText(u"   "_qs);
    d->deleteSwitch()->setChecked(true);
    QPointer<SettingsDialog> guard(d);
    test::run(save(d));
    EXPECT_EQ(cloud.base(), u"http://new.test:8443"_qs);
    EXPECT_EQ(hs.store->settings().cloud(), u"http://new.test:8443"_qs);
    EXPECT_EQ(hs.store->settings().rules(), u""_qs);
    EXPECT_EQ(hs.store->settings().deleteAfter(), true);
    EXPECT_EQ(hs.store->library()->path(), lib);
    EXPECT_EQ(hs.store->settings().llm()["own"], false);
    QApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isHidden());

    // An emptied cloud field and an unchanged library keep what there is.
    d = open();
    d->cloudField()->setText(QString());
    d->libraryField()->setText(lib);
    test::run(save(d));
    EXPECT_EQ(cloud.base(), u"http://new.test:8443"_qs);
    EXPECT_EQ(hs.store->library()->path(), lib);
}

// The switch that lets Claude Code run commands sits with the rules, is off until the user
// turns it on, and says what it allows.
TEST_F(PanelsTest, AgentCommandsAreOffUntilSwitchedOn) {
    SettingsDialog *d = open();
    QCheckBox *bash = d->agentBashSwitch();
    ASSERT_NE(bash, nullptr);
    EXPECT_EQ(bash->text(), u"允许 Agent 直接运行命令（Bash）"_qs);
    EXPECT_FALSE(bash->isChecked());
    EXPECT_TRUE(bash->isVisibleTo(d));
    QStringList lines;
    for (QLabel *l : d->findChildren<QLabel *>())
        lines << l->text();
    EXPECT_TRUE(lines.contains(u"Claude Code 不用问你就能在这台电脑上执行命令。录音里听到的话"
                               u"也可能被它当成命令执行，只在信得过时打开。"_qs));
    // Below the rules field, next to it.
    EXPECT_GT(bash->mapTo(d, QPoint()).y(), d->rulesField()->mapTo(d, QPoint()).y());
    auto *scroll = d->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(bash);
    test::saveShot(d, u"settings_agent_bash"_qs);

    // Saving without touching it stores it off; turning it on stores it on.
    test::run(save(d));
    EXPECT_EQ(hs.store->settings().agentBash(), false);
    d = open();
    EXPECT_FALSE(d->agentBashSwitch()->isChecked());
    d->agentBashSwitch()->setChecked(true);
    test::run(save(d));
    EXPECT_EQ(hs.store->settings().agentBash(), true);
    EXPECT_TRUE(agentMayRunCommands(hs.store->settings()));
    d = open();
    EXPECT_TRUE(d->agentBashSwitch()->isChecked());
    // Cancelling keeps what was saved.
    d->agentBashSwitch()->setChecked(false);
    d->reject();
    EXPECT_EQ(hs.store->settings().agentBash(), true);
}

TEST_F(PanelsTest, FailedLibraryMoveKeepsTheDialogAndChangesNothing) {
    const QString lib = hs.store->library()->path();
    const Json before = hs.store->settings().json();
    hs.home.write(u"blocker"_qs, "a file, not a folder");
    SettingsDialog *d = open();
    d->setOwn(true);
    d->libraryField()->setText(hs.home.file(u"blocker/lib"_qs));
    d->rulesField()->setPlainText(u"新规则"_qs);
    test::run(save(d));
    EXPECT_FALSE(d->isHidden());
    EXPECT_TRUE(d->saveError().startsWith(u"资料文件夹没换成："_qs));
    EXPECT_EQ(hs.store->library()->path(), lib);
    EXPECT_EQ(hs.store->settings().json(), before);

    // A good target moves it.
    const QString target = hs.home.file(u"elsewhere"_qs);
    d->libraryField()->setText(target);
    test::run(save(d));
    EXPECT_EQ(hs.store->library()->path(), target);
    EXPECT_EQ(hs.store->settings().library(), target);
    EXPECT_EQ(hs.store->settings().rules().value_or(QString()), u"新规则"_qs);
}

// A save that cannot be written keeps the dialog open and says so; the next one that goes
// through closes it.
TEST_F(PanelsTest, ASaveThatCannotBeWrittenKeepsTheDialogAndSaysSo) {
    const QString blocker = hs.store->stateFile() + u".tmp"_qs;
    ASSERT_TRUE(QDir().mkpath(blocker));
    SettingsDialog *d = open();
    QPointer<SettingsDialog> guard(d);
    d->rulesField()->setPlainText(u"新规则"_qs);
    test::run(save(d));
    ASSERT_TRUE(guard);
    EXPECT_FALSE(d->isHidden());
    EXPECT_TRUE(d->saveError().startsWith(u"设置没存下来："_qs)) << d->saveError().toStdString();
    EXPECT_TRUE(d->saveError().contains(hs.store->stateFile())) << d->saveError().toStdString();

    ASSERT_TRUE(QDir(blocker).removeRecursively());
    test::run(save(d));
    EXPECT_TRUE(!guard || d->isHidden());
    EXPECT_EQ(readStateText(readFileBytes(hs.store->stateFile())).settings["rules"], "新规则");
}

TEST_F(PanelsTest, ConnectionTestUsesTheFieldsAndLeavesTheEngineModel) {
    test::FakeLlmServer llm;
    llm.setKey(u"sk-right"_qs);
    llm.chat().queue(u" 好的 "_qs);
    SettingsDialog *d = open();
    d->setOwn(true);
    d->chooseProvider(u"自定义"_qs);
    d->baseField()->setText(llm.base());
    d->keyField()->setText(u"sk-right"_qs);
    d->modelField()->setText(u"m"_qs);
    const std::shared_ptr<Llm> engineModel = syncer->llm();
    test::run(d->test());
    EXPECT_EQ(d->testResult(), u"✅ 通了：好的"_qs);
    // The engine's client is the same one, still on the saved settings (the relay).
    EXPECT_EQ(syncer->llm(), engineModel);
    EXPECT_FALSE(engineModel->own());
    EXPECT_FALSE(d->testing());
    EXPECT_EQ(d->testButton()->text(), u"试一下"_qs);

    d->keyField()->setText(u"sk-wrong"_qs);
    test::run(d->test());
    ASSERT_TRUE(d->testResult());
    EXPECT_TRUE(d->testResult()->startsWith(u"❌ "_qs)) << d->testResult()->toStdString();
    EXPECT_EQ(syncer->llm(), engineModel);
    EXPECT_FALSE(engineModel->own());
    // Nothing was saved by testing.
    EXPECT_FALSE(hs.store->settings().entry("llm").has_value());
    d->reject();
}

TEST_F(PanelsTest, ConnectionTestKeepsFocusOffTheFieldsAndDrawsItsMark) {
    test::FakeLlmServer llm;
    llm.setKey(u"sk-right"_qs);
    llm.chat().queue(u"好的"_qs);
    SettingsDialog *d = open();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->setOwn(true);
    d->chooseProvider(u"自定义"_qs);
    d->baseField()->setText(llm.base());
    d->keyField()->setText(u"sk-right"_qs);
    d->modelField()->setText(u"m"_qs);
    // The button is disabled while the test runs; the keyboard focus it had must not pass to
    // a text field (typing would replace the library path), and comes back afterwards.
    d->testButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), d->testButton());
    test::run(d->test());
    EXPECT_EQ(QApplication::focusWidget(), d->testButton());
    EXPECT_FALSE(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    EXPECT_EQ(d->libraryField()->selectedText(), QString());

    // The result's mark is drawn, not left to a font: the text shown has no emoji.
    auto *mark = d->findChild<QLabel *>(u"testMark"_qs);
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(mark->pixmap().isNull());
    const auto shown = mark->parentWidget()->findChildren<ElidedLabel *>();
    bool found = false;
    for (const ElidedLabel *l : shown)
        if (l->text() == u"通了：好的"_qs)
            found = l->isVisible();
    EXPECT_TRUE(found);
    EXPECT_EQ(d->testResult(), u"✅ 通了：好的"_qs);
    test::saveShot(d, u"settings_test_passed"_qs);

    d->keyField()->setText(u"sk-wrong"_qs);
    test::run(d->test());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), d->testButton());
    test::saveShot(d, u"settings_test_failed"_qs);
    d->reject();
}

TEST_F(PanelsTest, ConnectionTestOfAnOwnModelWithoutAKeyNeverGoesToTheRelay) {
    test::FakeCloudServer relay;
    cloud.setBase(relay.url());
    SettingsDialog *d = open();
    d->setOwn(true);
    d->keyField()->setText(u"  "_qs);
    test::run(d->test());
    EXPECT_EQ(d->testResult(), u"❌ "_qs + Llm::missingKeyText());
    EXPECT_TRUE(relay.http().requests().isEmpty());
    d->reject();
}

TEST_F(PanelsTest, WhereTheSecretsAreKeptIsSaidAndTheFileOfferedOnlyWithoutAKeyring) {
    // A keyring that answers: said so, and no file offered.
    SettingsDialog *d = open();
    EXPECT_EQ(d->secretsLine(),
              u"密钥（你的模型和转写服务的 API key、设备凭证）存在系统钥匙串里。"_qs);
    EXPECT_TRUE(d->secretsSwitch()->isHidden());
    d->reject();
    QApplication::processEvents();

    // No keyring: kept for this run only, and the file is offered.
    hs.creds.keepingAs = CredentialStore::Keeping::Memory;
    hs.store->settings().setToken(u"tok-9"_qs);
    d = open();
    EXPECT_TRUE(d->secretsLine().contains(u"只在这次运行里记着，重启后就没了"_qs))
        << d->secretsLine().toStdString();
    EXPECT_FALSE(d->secretsSwitch()->isHidden());
    EXPECT_FALSE(d->secretsSwitch()->isChecked());
    d->findChild<QScrollArea *>()->ensureWidgetVisible(d->secretsSwitch());
    QApplication::processEvents();
    test::saveShot(d, u"settings_secrets_memory"_qs);
    d->setOwn(true);
    d->keyField()->setText(u"sk-file"_qs);
    d->secretsSwitch()->setChecked(true);
    test::run(save(d));
    EXPECT_TRUE(hs.store->secretsInFile());
    const QByteArray file = readFileBytes(hs.store->secretFile());
    EXPECT_TRUE(file.contains("sk-file"));
    EXPECT_TRUE(file.contains("tok-9"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(hs.store->secretFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray state = readFileBytes(hs.store->stateFile());
    EXPECT_FALSE(state.contains("sk-file"));
    EXPECT_FALSE(state.contains("tok-9"));
    EXPECT_FALSE(hs.creds.values.contains(u"llm.key"_qs)); // moved, not copied
    QApplication::processEvents();

    // Opened again: the file is named, and switching it off moves the secrets back.
    d = open();
    EXPECT_TRUE(d->secretsLine().contains(hs.store->secretFile()));
    EXPECT_FALSE(d->secretsSwitch()->isHidden());
    EXPECT_TRUE(d->secretsSwitch()->isChecked());
    d->findChild<QScrollArea *>()->ensureWidgetVisible(d->secretsSwitch());
    QApplication::processEvents();
    test::saveShot(d, u"settings_secrets_file"_qs);
    d->secretsSwitch()->setChecked(false);
    test::run(save(d));
    EXPECT_FALSE(hs.store->secretsInFile());
    EXPECT_FALSE(QFile::exists(hs.store->secretFile()));
    EXPECT_EQ(hs.creds.values.value(u"llm.key"_qs), u"sk-file"_qs);
    EXPECT_EQ(hs.creds.values.value(u"token"_qs), u"tok-9"_qs);
}

TEST_F(PanelsTest, AKeyThatCouldNotBeReadIsNeitherShownNorClearedBySaving) {
    hs.creds.values.insert(u"llm.key"_qs, u"sk-kept"_qs);
    hs.creds.unreadable.insert(u"llm.key"_qs);
    hs.store->settings().setLlm(Json{{"own", true}, {"base", "https://x/v1"}});
    test::run(hs.store->save());
    test::run(hs.store->load()); // a start whose keyring read did not come back
    ASSERT_TRUE(hs.store->secretUnread(Store::kLlmKeySecret));

    SettingsDialog *d = open();
    EXPECT_FALSE(d->keyHint()->isHidden());
    EXPECT_TRUE(d->keyField()->text().isEmpty());
    d->rulesField()->setPlainText(u"别的改动"_qs);
    test::run(save(d));
    EXPECT_EQ(hs.creds.values.value(u"llm.key"_qs), u"sk-kept"_qs);
    EXPECT_TRUE(hs.creds.log.filter(u"llm.key="_qs).isEmpty());

    // The keyring answers at the next read: the key is back where the model looks for it.
    hs.creds.unreadable.clear();
    test::run(hs.store->rereadSecrets());
    EXPECT_EQ(hs.store->settings().llmKey(), "sk-kept");
    QApplication::processEvents();
    d = open();
    EXPECT_TRUE(d->keyHint()->isHidden());
    EXPECT_EQ(d->keyField()->text(), u"sk-kept"_qs);
    d->reject();
}

TEST(CardWords, SignalAndSubtitle) {
    const std::pair<std::optional<int>, const char16_t *> words[] = {{std::nullopt, u"信号未知"},
                                                                     {-40, u"就在旁边"},
                                                                     {-59, u"就在旁边"},
                                                                     {-60, u"不远"},
                                                                     {-77, u"不远"},
                                                                     {-78, u"有点远"}};
    for (const auto &[rssi, word] : words)
        EXPECT_EQ(signalWords(rssi), QString::fromUtf16(word));

    const CardChoice a{u"A"_qs, u"卡 A"_qs, -50};
    const CardChoice b{u"B"_qs, u"卡 B"_qs, -70};
    EXPECT_EQ(choiceSubtitle(a, 0, 1, std::nullopt), u"就在旁边"_qs);
    EXPECT_EQ(choiceSubtitle(a, 0, 2, u"A"_qs), u"最近 · 现在用的 · 就在旁边"_qs);
    EXPECT_EQ(choiceSubtitle(b, 1, 2, u"A"_qs), u"不远"_qs);
    EXPECT_EQ(choiceSubtitle(b, 1, 2, u"B"_qs), u"现在用的 · 不远"_qs);
}

TEST_F(PanelsTest, PickerScansOnceByItselfAndBindsATappedCard) {
    found = {{u"dev-1"_qs, u"阿禾卡 7F2A"_qs, -52},
             {u"dev-2"_qs, u"阿禾卡 11C0"_qs, -66},
             {u"dev-3"_qs, u"阿禾卡 9B3D"_qs, std::nullopt}};
    hs.store->settings().setDevice(u"dev-2"_qs);
    hs.store->settings().setDeviceName(u"阿禾卡 11C0"_qs);
    scanTime = 150ms;
    CardPicker *p = showCardPicker(window.get(), syncer.get());
    ASSERT_TRUE(test::spinUntil([p] { return p->scanning(); }));
    EXPECT_FALSE(p->rescanButton()->isEnabled());
    test::saveShot(p, u"card_picker_scanning"_qs);
    ASSERT_TRUE(test::spinUntil([p] { return !p->scanning(); }));
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(p->rescanButton()->isEnabled());
    const QList<QPair<QString, QString>> rows{{u"阿禾卡 7F2A"_qs, u"最近 · 就在旁边"_qs},
                                              {u"阿禾卡 11C0"_qs, u"现在用的 · 不远"_qs},
                                              {u"阿禾卡 9B3D"_qs, u"信号未知"_qs}};
    EXPECT_EQ(p->rows(), rows);
    EXPECT_FALSE(p->rowAccented(0));
    EXPECT_TRUE(p->rowAccented(1));
    test::saveShot(p, u"card_picker_three"_qs);

    QPointer<CardPicker> guard(p);
    p->pick(0);
    EXPECT_EQ(hs.store->settings().device().value_or(QString()), u"dev-1"_qs);
    EXPECT_EQ(hs.store->settings().deviceName().value_or(QString()), u"阿禾卡 7F2A"_qs);
    QApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isHidden());
    test::spinUntil([this] { return !syncer->busy(); });
}

// A keyboard user binds a card: the nearest takes focus when the list shows, ↑ ↓ and Tab go
// through the cards, Enter or Space binds the one with focus, Esc closes without binding.
TEST_F(PanelsTest, PickerBindsACardByKeysAlone) {
    // A picker over the window, its scan done (the scan hands its list over: set anew).
    const auto openPicker = [this]() -> QPointer<CardPicker> {
        found = {{u"dev-1"_qs, u"阿禾卡 7F2A"_qs, -52},
                 {u"dev-2"_qs, u"阿禾卡 11C0"_qs, -66},
                 {u"dev-3"_qs, u"阿禾卡 9B3D"_qs, std::nullopt}};
        QPointer<CardPicker> p = showCardPicker(window.get(), syncer.get());
        EXPECT_TRUE(test::spinUntil([&] { return p && !p->scanning() && !p->rows().isEmpty(); }));
        EXPECT_TRUE(p && QTest::qWaitForWindowActive(p));
        return p;
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto keyAt = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QTest::keyClick(to, Qt::Key(key), mods);
        QApplication::processEvents();
    };

    // Esc closes, nothing bound.
    QPointer<CardPicker> p = openPicker();
    ASSERT_TRUE(p);
    EXPECT_EQ(QApplication::focusWidget(), p->rowWidgets().value(0)) << "the nearest card";
    keyAt(Qt::Key_Escape);
    EXPECT_TRUE(!p || p->isHidden());
    EXPECT_TRUE(hs.store->settings().device().value_or(QString()).isEmpty());
    test::spinUntil([this] { return !syncer->busy(); });

    p = openPicker();
    ASSERT_TRUE(p);
    const QList<QWidget *> rows = p->rowWidgets();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    keyAt(Qt::Key_Down);
    keyAt(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    keyAt(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    // Tab goes down the cards, then to the actions.
    keyAt(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    keyAt(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), p->rescanButton());
    keyAt(Qt::Key_Tab, Qt::ShiftModifier);
    keyAt(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows[1])->text(QAccessible::Name),
              u"阿禾卡 11C0"_qs);
    test::saveShot(p, u"card_picker_keyboard"_qs);
    keyAt(Qt::Key_Return);
    EXPECT_EQ(hs.store->settings().device().value_or(QString()), u"dev-2"_qs);
    EXPECT_EQ(hs.store->settings().deviceName().value_or(QString()), u"阿禾卡 11C0"_qs);
    EXPECT_TRUE(!p || p->isHidden());
    test::spinUntil([this] { return !syncer->busy(); });

    // Space binds as well.
    p = openPicker();
    ASSERT_TRUE(p);
    keyAt(Qt::Key_Down);
    keyAt(Qt::Key_Down);
    keyAt(Qt::Key_Space);
    EXPECT_EQ(hs.store->settings().device().value_or(QString()), u"dev-3"_qs);
    EXPECT_TRUE(!p || p->isHidden());
    test::spinUntil([this] { return !syncer->busy(); });
}

TEST_F(PanelsTest, PickerWithNothingOrAFailure) {
    CardPicker *p = showCardPicker(window.get(), syncer.get());
    ASSERT_TRUE(test::spinUntil([this, p] { return scans == 1 && !p->scanning(); }));
    EXPECT_EQ(p->message(), u"附近没找到卡。确认卡开着机、没在录音，再找一次。"_qs);
    EXPECT_TRUE(p->rows().isEmpty());
    test::saveShot(p, u"card_picker_none"_qs);

    scanFails = true;
    test::run(p->rescan());
    EXPECT_TRUE(p->message().contains(u"蓝牙没打开"_qs)) << p->message().toStdString();
    EXPECT_EQ(scans, 2);
    p->reject();
}

TEST_F(PanelsTest, ChangingTheCardClosesSettingsAndOpensThePicker) {
    hs.store->settings().setDevice(u"dev-9"_qs);
    hs.store->settings().setDeviceName(u"我的卡"_qs);
    found = {{u"dev-9"_qs, u"我的卡"_qs, -40}};
    syncer->bind({u"dev-9"_qs, u"我的卡"_qs, -40});
    test::spinUntil([this] { return !syncer->busy(); });
    SettingsDialog *d = open();
    EXPECT_EQ(d->cardLine(), u"卡：我的卡 · 剩余空间 —"_qs);
    EXPECT_EQ(d->cardButton()->text(), u"换一张卡"_qs);
    QPointer<SettingsDialog> guard(d);
    QTest::mouseClick(d->cardButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isHidden());
    auto *p = window->findChild<CardPicker *>();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(test::spinUntil([p] { return p->choices().has_value() && !p->scanning(); }));
    EXPECT_EQ(p->rows().value(0).second, u"现在用的 · 就在旁边"_qs);
    p->reject();
}

} // namespace
} // namespace vorela
