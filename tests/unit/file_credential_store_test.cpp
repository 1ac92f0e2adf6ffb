// The secret file: only the user can read it, whatever the umask; a file that cannot be read
// is never overwritten in place; a temporary file planted beside it is not followed.
#include "core/base/errors.h"
#include "core/storage/file_credential_store.h"
#include "core/storage/files.h"
#include "support/async.h"
#include "support/library/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vorela;
using vorela::test::run;
using vorela::test::TempHome;

namespace {

unsigned modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

struct FileSecrets : ::testing::Test {
    TempHome home;
    QString path = home.file(QStringLiteral("secrets.json"));
    FileCredentialStore store{path};
};

} // namespace

TEST_F(FileSecrets, WrittenForTheUserAloneWhateverTheUmask) {
    const mode_t old = ::umask(0);
    run(store.write(QStringLiteral("token"), QStringLiteral("t1")));
    run(store.write(QStringLiteral("llm.key"), QStringLiteral("k1")));
    ::umask(old);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(readFileBytes(path), QByteArray(R"({"token":"t1","llm.key":"k1"})"));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t1"));
    EXPECT_EQ(run(store.read(QStringLiteral("absent"))), std::nullopt);
    run(store.remove(QStringLiteral("token")));
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), std::nullopt);
    EXPECT_EQ(readFileBytes(path), QByteArray(R"({"llm.key":"k1"})"));
    EXPECT_EQ(store.keeping(), CredentialStore::Keeping::File);
    store.discard();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(run(store.read(QStringLiteral("llm.key"))), std::nullopt);
}

TEST_F(FileSecrets, AFileThatCannotBeReadIsUnknownAndSetAsideBeforeAWrite) {
    for (const QByteArray &broken : {QByteArray("{not json"), QByteArray("[\"t1\"]")}) {
        SCOPED_TRACE(broken.constData());
        home.write(QStringLiteral("secrets.json"), broken);
        QSignalSpy notices(&store, &CredentialStore::notice);
        EXPECT_THROW(run(store.read(QStringLiteral("token"))), CredentialError);
        run(store.write(QStringLiteral("token"), QStringLiteral("t2")));
        EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t2"));
        // The unreadable file is kept aside, whole.
        const QStringList aside =
            QDir(home.path()).entryList({QStringLiteral("secrets.json.broken-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFileBytes(home.file(aside[0])), broken);
        QFile::remove(home.file(aside[0]));
    }
    EXPECT_EQ(store.notices(), QStringList{FileCredentialStore::unreadableNotice()});
}

TEST_F(FileSecrets, APlantedTemporaryLinkIsNotFollowed) {
    const QString elsewhere = home.write(QStringLiteral("elsewhere.txt"), "untouched");
    ASSERT_TRUE(QFile::link(elsewhere, path + QStringLiteral(".tmp")));
    run(store.write(QStringLiteral("token"), QStringLiteral("t3")));
    EXPECT_EQ(readFileBytes(elsewhere), QByteArray("untouched"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(run(store.read(QStringLiteral("token"))), QStringLiteral("t3"));
}
