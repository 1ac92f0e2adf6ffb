// The private data folder is the user's alone: start-up makes it 0700 (and narrows one an
// earlier version left wider), and a recording pulled from the card is 0600 from its first
// byte to its upload. The library is the user's documents folder and keeps their umask.
#include "sync_fixture.h"

#include <sys/stat.h>

using namespace vorela;
using namespace vorela::test;

namespace {

unsigned modeOf(const QString &path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

void setMode(const QString &path, unsigned mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The umask of a typical desktop session for one test.
class TypicalUmask {
public:
    TypicalUmask() : m_old(::umask(022)) {}
    ~TypicalUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// A pull from the card end to end (the engine's fixture).
class PrivateDataPull : public SyncEnd {};

} // namespace

TEST(PrivateData, StartNarrowsAWideDataFolderAndTheRecordingsKeptInIt) {
    const TypicalUmask umask;
    TempHome home;
    FakeCredentialStore credentials;
    // As an earlier version left it: everything readable by every user.
    const QString dir = dataDir();
    const QString raw = home.write(u".local/share/vorela/raw/REC0001.opus"_qs, "opus");
    const QString part = home.write(u".local/share/vorela/raw/REC0002.opus.part"_qs, "op");
    for (const QString &folder : {dir, dir + u"/raw"_qs})
        setMode(folder, 0755);
    for (const QString &file : {raw, part})
        setMode(file, 0644);

    StartupOptions options;
    options.services.credentials = &credentials;
    options.startSync = false;
    std::unique_ptr<AppCore> core = run(startApp(options));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir + u"/raw"_qs), 0700u);
    EXPECT_EQ(modeOf(raw), 0600u);
    EXPECT_EQ(modeOf(part), 0600u);
    EXPECT_EQ(readFileBytes(raw), QByteArray("opus")); // narrowed, not touched
    // The library is made as the umask makes folders.
    EXPECT_EQ(modeOf(core->store->library()->path()), 0755u);
}

TEST_F(PrivateDataPull, ARecordingBeingPulledIsTheUsersAloneAndItsLibraryCopyKeepsTheUmask) {
    const TypicalUmask umask;
    SimulatedCard card(&central);
    const QByteArray data = noise(20000, 7);
    card.addFile(u"REC0009.opus"_qs, data);
    card.faults().disconnectAfterBytes = 6000;
    pass();
    const QString part = store->raw(u"REC0009"_qs, true);
    ASSERT_TRUE(QFileInfo::exists(part));
    EXPECT_EQ(modeOf(part), 0600u);

    // A part an earlier version left readable is narrowed when the pull goes on.
    setMode(part, 0644);
    card.faults().disconnectAfterBytes = -1;
    pass();
    ASSERT_EQ(rec(u"REC0009"_qs).stage, Stage::Processing);
    const QString raw = store->raw(u"REC0009"_qs);
    EXPECT_EQ(readFileBytes(raw), data);
    EXPECT_EQ(modeOf(raw), 0600u);

    cloudServer.finish(cloudServer.jobIds()[0], resultFor(u"路上"_qs), "m4a");
    pass();
    ASSERT_EQ(rec(u"REC0009"_qs).stage, Stage::Done);
    EXPECT_EQ(modeOf(store->audio(u"REC0009"_qs)), 0644u);
}
