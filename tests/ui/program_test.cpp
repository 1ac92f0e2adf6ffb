// The program started on a populated library written by the fixture generator: what the
// window shows comes from the files on disk, as on a user's machine after weeks of use.
#include "app/program.h"
#include "app/vorela_app.h"
#include "core/analysis/llm.h"
#include "core/library/templates.h"
#include "core/storage/store.h"
#include "platform/qt/keychain_credential_store.h"
#include "shots.h"
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_keyring.h"
#include "support/platform/fake_services.h"
#include "support/servers/fake_cloud_server.h"
#include "support/servers/fake_llm_server.h"
#include "ui/columns/scene_column.h"
#include "ui/detail/note_card.h"
#include "ui/shared/md_view.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QString blocksText(const MdView *view) {
    QString out;
    for (const md::Block &b : view->blocks())
        out += b.text + u'\n';
    return out;
}

} // namespace

TEST(Program, OpensOnAGeneratedLibraryAndShowsItsFiles) {
    TempHome home;
    FakeServices fakes;

    FixtureLibraryShape shape;
    shape.days = 21;
    shape.lastDay = QDate(2026, 3, 13); // a Friday
    const FixtureLibrary made = run(
        writeFixtureLibrary(dataDir(), home.file(QStringLiteral("Documents/阿禾录音卡")), shape));
    EXPECT_EQ(made.days, 21);
    EXPECT_GT(made.scenes, made.recordings);
    EXPECT_EQ(QDir(made.libraryDir + QStringLiteral("/每日")).count() - 2, 21u);

    Program program;
    program.frameSettings = [&home] {
        return std::make_unique<QSettings>(home.file(QStringLiteral("frame.ini")),
                                           QSettings::IniFormat);
    };
    StartupOptions options;
    options.services = fakes.services();
    options.startSync = false;
    run(startProgram(&program, options));
    ASSERT_TRUE(program.window);
    auto *root = qobject_cast<VorelaApp *>(program.window->content());
    ASSERT_NE(root, nullptr);
    Home *h = root->home();
    ASSERT_NE(h, nullptr);
    settle();

    // The newest day is shown with its scenes; every listed scene has its note on disk.
    EXPECT_EQ(h->day(), QStringLiteral("2026-03-13"));
    ASSERT_FALSE(h->scenes().isEmpty());
    for (const Scene &s : h->scenes())
        EXPECT_TRUE(QFile::exists(s.file())) << s.title().toStdString();
    saveShot(program.window, QStringLiteral("program_fixture_library"));

    // A field visit's note shows the body written into the library.
    h->setMode(true);
    h->pickCat(QStringLiteral("现场调研"));
    settle();
    const QList<Scene> visits = h->scenes();
    ASSERT_FALSE(visits.isEmpty());
    const auto groups = SceneColumn::groups(QStringLiteral("现场调研"), visits);
    EXPECT_GE(groups.size(), 2); // the same companies visited again and again
    h->pickScene(visits.first());
    settle();
    auto *note = h->detailPane()->findChild<NoteCard *>();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(blocksText(note->view()).trimmed().isEmpty());
    EXPECT_TRUE(
        blocksText(note->view()).contains(visits.first().body().section(u'\n', 1, 1).mid(2)))
        << blocksText(note->view()).toStdString();
    saveShot(program.window, QStringLiteral("program_fixture_visit"));

    // The kept drafts are listed from the library's drafts folder.
    h->pickCat(Home::kDrafts);
    settle();
    EXPECT_TRUE(h->inDrafts());
    EXPECT_EQ(program.core->store->drafts().size(), 3);

    program.window->close();
    settle();
}

TEST(Program, AKeyringThatDoesNotAnswerAtStartIsSaidInTheWindowAndReadAgainWhenNeeded) {
    TempHome home;
    FakeServices fakes;
    FakeCloudServer cloud;
    FakeLlmServer provider;
    provider.setKey(QStringLiteral("sk-own"));
    provider.chat().queue(QStringLiteral("好的"));
    // The user chose their own model; its key and the device token are in the keyring.
    const Json settings{{"cloud", toStd(cloud.url())},
                        {"llm",
                         {{"own", true},
                          {"provider", "自定义"},
                          {"base", toStd(provider.base())},
                          {"model", "m"}}}};
    home.write(QStringLiteral(".local/share/vorela/state.json"),
               dumpCompact(Json{{"settings", settings}, {"recs", Json::array()}}));
    FakeKeyring keyring(Keyring::Stalls);
    keyring.setTimeLimit(std::chrono::milliseconds(20));
    keyring.entries.insert(QStringLiteral("llm.key"), QStringLiteral("sk-own"));
    keyring.entries.insert(QStringLiteral("token"), QStringLiteral("tok-1"));

    Program program;
    program.frameSettings = [&home] {
        return std::make_unique<QSettings>(home.file(QStringLiteral("frame.ini")),
                                           QSettings::IniFormat);
    };
    StartupOptions options;
    options.services = fakes.services();
    options.services.credentials = &keyring;
    options.startSync = false;
    run(startProgram(&program, options));
    ASSERT_TRUE(program.window);
    Home *h = qobject_cast<VorelaApp *>(program.window->content())->home();
    ASSERT_NE(h, nullptr);
    settle();
    EXPECT_TRUE(h->noticeText().contains(KeychainCredentialStore::slowNotice()))
        << h->noticeText().toStdString();
    saveShot(program.window, QStringLiteral("program_keyring_slow"));

    // The keyring answers again: the next question to the model reads the key again and
    // goes to the user's own model with it, never to the relay.
    keyring.gate.open();
    ASSERT_TRUE(spinUntil([&] { return keyring.finishedLate == keyring.jobs; }));
    keyring.mode = Keyring::Works;
    ASSERT_TRUE(program.core);
    const std::shared_ptr<Llm> model = program.core->syncer->llm();
    EXPECT_EQ(run(model->chat(QStringLiteral("s"), QStringLiteral("u"))), QStringLiteral("好的"));
    ASSERT_EQ(provider.http().requests().size(), 1);
    EXPECT_EQ(provider.http().requests()[0].header("Authorization"), QByteArray("Bearer sk-own"));
    EXPECT_TRUE(cloud.http().requests().isEmpty());
    EXPECT_EQ(program.core->store->settings().llmKey(), "sk-own");

    program.window->close();
    settle();
    program.core.reset();
}
