#include "core/base/errors.h"
#include "core/ports/credential_store.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"
#include "support/stage_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vorela;
using vorela::test::FakeCredentialStore;
using vorela::test::run;
using vorela::test::TempHome;

namespace {

struct StoreFixture : ::testing::Test {
    TempHome home;
    FakeCredentialStore creds;
    QString data = home.file(QStringLiteral("data"));
    QString lib = home.file(QStringLiteral("lib"));

    // Writes a state file whose settings point at the test library, which the user picked
    // (and so made) before.
    void writeState(const QByteArray &json) {
        makeDirs(lib);
        home.write(QStringLiteral("data/state.json"), json);
    }
    std::unique_ptr<Store> loaded() {
        auto s = std::make_unique<Store>(data, &creds);
        run(s->load());
        return s;
    }
    QByteArray stateBytes() const { return readFileBytes(data + QStringLiteral("/state.json")); }
    QByteArray libState() const { return "{\"settings\":{\"library\":\"" + lib.toUtf8() + "\"}}"; }
};

Json sceneJson(const char *id, const char *start, const char *end, const char *category,
               const char *title) {
    return Json{{"id", id},
                {"recording", "R"},
                {"offset", 0},
                {"start", start},
                {"end", end},
                {"category", category},
                {"title", title},
                {"event", "事"},
                {"place", ""},
                {"people", Json::array()},
                {"subject", ""},
                {"reminders", Json::array()},
                {"actions", Json::array()},
                {"text", Json::array()},
                {"body", "## 要点\n内容"}};
}

} // namespace

TEST_F(StoreFixture, StateFileRoundTripKeepsKeyOrderAndCompactForm) {
    const QByteArray state =
        "{\"settings\":{\"zeta\":1,\"library\":\"" + lib.toUtf8() +
        "\",\"alpha\":{\"b\":[1,2],\"a\":null},\"deleteAfter\":true},\"recs\":["
        "{\"stem\":\"A\",\"size\":10,\"stage\":\"done\",\"got\":10,\"progress\":100,\"job\":\"j1\","
        "\"error\":null,\"deletedOnCard\":true,\"tried\":5},"
        "{\"tried\":0,\"stem\":\"B\",\"extra\":1}]}";
    writeState(state);
    auto store = loaded();
    EXPECT_EQ(store->loadWarning(), QString());
    run(store->save());
    EXPECT_EQ(stateBytes(),
              "{\"settings\":{\"zeta\":1,\"library\":\"" + lib.toUtf8() +
                  "\",\"alpha\":{\"b\":[1,2],\"a\":null},\"deleteAfter\":true},\"recs\":["
                  "{\"stem\":\"A\",\"size\":10,\"stage\":\"done\",\"got\":10,\"progress\":100,"
                  "\"job\":\"j1\",\"error\":null,\"deletedOnCard\":true,\"tried\":5},"
                  "{\"stem\":\"B\",\"size\":0,\"stage\":\"card\",\"got\":0,\"progress\":0,"
                  "\"job\":null,\"error\":null,\"deletedOnCard\":false,\"tried\":0}]}");
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/state.json.tmp")));
}

TEST(Rec, EveryStageReadsAndWritesAsItsTextAndAnUnknownOneIsWrittenBackAsItWas) {
    const struct {
        const char *text;
        Stage stage;
    } cases[] = {
        {"card", Stage::Card},
        {"pulling", Stage::Pulling},
        {"pulled", Stage::Pulled},
        {"uploading", Stage::Uploading},
        {"processing", Stage::Processing},
        {"error", Stage::Error},
        {"transcribed", Stage::Transcribed},
        {"analyzing", Stage::Analyzing},
        {"done", Stage::Done},
        // A later version's stage, one that differs from a known one only in case, and none.
        {"archived", Stage::Unknown},
        {"Done", Stage::Unknown},
        {"", Stage::Unknown},
    };
    for (const auto &c : cases) {
        const Json in = {{"stem", "A"}, {"stage", c.text}};
        const Rec rec = Rec::fromJson(in);
        EXPECT_EQ(rec.stage, c.stage) << c.text;
        EXPECT_EQ(rec.toJson()["stage"], c.text);
    }
    // Absent or null: still on the card.
    EXPECT_EQ(Rec::fromJson(Json{{"stem", "A"}}).stage, Stage::Card);
    EXPECT_EQ(Rec::fromJson(Json{{"stem", "A"}, {"stage", nullptr}}).stage, Stage::Card);
    EXPECT_THROW(Rec::fromJson(Json{{"stem", "A"}, {"stage", 3}}), FormatError);
}

TEST_F(StoreFixture, ARecordInAStageOfALaterVersionStaysPendingAndIsSavedAsItWas) {
    writeState("{\"settings\":{\"library\":\"" + lib.toUtf8() +
               "\"},\"recs\":[{\"stem\":\"A\",\"stage\":\"archived\",\"job\":\"j1\"}]}");
    auto store = loaded();
    EXPECT_EQ(store->loadWarning(), QString());
    ASSERT_EQ(store->pending().size(), 1);
    EXPECT_EQ(store->pending().first().stage, Stage::Unknown);
    store->putRecord(Rec{QStringLiteral("B")});
    run(store->save());
    EXPECT_EQ(stateBytes(),
              "{\"settings\":{\"library\":\"" + lib.toUtf8() +
                  "\"},\"recs\":[{\"stem\":\"A\",\"size\":0,\"stage\":\"archived\","
                  "\"got\":0,\"progress\":0,\"job\":\"j1\",\"error\":null,"
                  "\"deletedOnCard\":false,\"tried\":0},"
                  "{\"stem\":\"B\",\"size\":0,\"stage\":\"card\",\"got\":0,"
                  "\"progress\":0,\"job\":null,\"error\":null,\"deletedOnCard\":false,"
                  "\"tried\":0}]}");
}

// A setting changed through its accessor keeps its place among the others, a new one comes
// last, and keys this program does not read stay as they were. A value of the wrong type
// reads as the key's default.
TEST_F(StoreFixture, SettingsChangeInPlaceAndKeepWhatTheyDoNotKnow) {
    writeState("{\"settings\":{\"zeta\":1,\"deleteAfter\":true,\"library\":\"" + lib.toUtf8() +
               "\",\"device\":7,\"notify\":\"yes\"}}");
    auto store = loaded();
    EXPECT_TRUE(store->settings().deleteAfter());
    EXPECT_FALSE(store->settings().device()) << "a number names no card";
    EXPECT_TRUE(store->settings().notify()) << "on unless it is false";
    store->settings().setDeleteAfter(false);
    store->settings().setRules(QStringLiteral("规则"));
    run(store->save());
    EXPECT_EQ(stateBytes(), "{\"settings\":{\"zeta\":1,\"deleteAfter\":false,\"library\":\"" +
                                lib.toUtf8() +
                                "\",\"device\":7,\"notify\":\"yes\",\"rules\":\"规则\"},"
                                "\"recs\":[]}");
}

TEST_F(StoreFixture, RecordsLoadWithDefaultsLaterStemWinsAndInterruptedStagesFallBack) {
    writeState(
        "{\"settings\":{\"library\":\"" + lib.toUtf8() +
        "\"},\"recs\":[{\"stem\":\"A\",\"size\":1},{\"stem\":\"B\",\"stage\":\"uploading\"},"
        "{\"stem\":\"C\",\"stage\":\"analyzing\",\"progress\":40},"
        "{\"stem\":\"A\",\"size\":2,\"stage\":\"error\"},{\"stem\":\"D\",\"stage\":\"done\"}]}");
    auto store = loaded();
    ASSERT_EQ(store->recs().size(), 4);
    QStringList order;
    for (const auto &r : store->recs())
        order << r->stem;
    EXPECT_EQ(order, (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(store->recs().find("A")->size, 2);
    EXPECT_EQ(store->recs().find("A")->stage, Stage::Error);
    EXPECT_EQ(store->recs().find("B")->stage, Stage::Pulled);
    EXPECT_EQ(store->recs().find("C")->stage, Stage::Transcribed);
    EXPECT_FALSE(store->recs().find("B")->deletedOnCard);
    QStringList pending;
    for (const Rec &r : store->pending())
        pending << r.stem;
    EXPECT_EQ(pending, (QStringList{"A", "B", "C"}));

    // No "settings" or "recs" at all: empty state, default library.
    writeState("{}");
    auto empty = loaded();
    EXPECT_TRUE(empty->recs().isEmpty());
    EXPECT_EQ(empty->library()->path(), Library::defaultDir());
    EXPECT_TRUE(QFileInfo(Library::defaultDir() + QStringLiteral("/模板")).isDir());
}

TEST_F(StoreFixture, BrokenStateFileIsSetAsideAndTheLibraryStays) {
    for (const QByteArray &broken :
         {QByteArray("{\"settings\":{"), QByteArray("[1,2]"), QByteArray("\"text\""),
          // A setting nested far deeper than any state file: refused before it is parsed.
          "{\"settings\":{\"x\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}}",
          // A settings map with more keys than any state file has: refused before it is
          // parsed, since its parse time would grow with the square of the count.
          "{\"settings\":{\"k\":0" + QByteArray(",\"k\":0").repeated(20000) + "}}"}) {
        TempHome h;
        FakeCredentialStore c;
        const QString d = h.file(QStringLiteral("data"));
        h.write(QStringLiteral("data/state.json"), broken);
        h.write(
            QStringLiteral("Documents/阿禾录音卡/.pemmo/R.json"),
            R"({"scenes":[{"id":"x","start":"2024-05-01T09:00:00","category":"开会","title":"t"}]})");
        Store store(d, &c);
        run(store.load());
        EXPECT_FALSE(store.loadWarning().isEmpty()) << broken.left(40).toStdString();
        EXPECT_TRUE(store.recs().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("/state.json")));
        const QStringList aside =
            QDir(d).entryList({QStringLiteral("state.json.broken-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^state\\.json\\.broken-\\d{8}-\\d{6}$"))
                        .match(aside.first())
                        .hasMatch());
        EXPECT_EQ(readFileBytes(d + u'/' + aside.first()), broken);
        EXPECT_EQ(store.scenes().size(), 1); // the library is read as usual
        run(store.save());
        EXPECT_TRUE(QFileInfo::exists(d + QStringLiteral("/state.json")));
    }
}

TEST_F(StoreFixture, AStateFileWithBadPartsKeepsEverythingThatReads) {
    // Settings, two good records, and three that do not read: a size of the wrong type, no
    // stem, and a stem that would leave the raw folder.
    const QByteArray state = "{\"settings\":{\"library\":\"" + lib.toUtf8() +
                             "\",\"device\":\"C0:FF\",\"deleteAfter\":true},\"recs\":["
                             "{\"stem\":\"A\",\"stage\":\"processing\",\"job\":\"job-7\"},"
                             "{\"stem\":\"B\",\"size\":\"12\"},{\"size\":1},{\"stem\":\"../x\"},"
                             "{\"stem\":\"C\",\"stage\":\"done\"}]}";
    writeState(state);
    auto store = loaded();
    EXPECT_EQ(store->settings().device(), u"C0:FF"_qs);
    EXPECT_EQ(store->settings().deleteAfter(), true);
    EXPECT_EQ(store->library()->path(), lib);
    ASSERT_EQ(store->recs().size(), 2);
    EXPECT_EQ(store->recs().find("A")->job, QStringLiteral("job-7"));
    EXPECT_EQ(store->recs().find("C")->stage, Stage::Done);
    const QString warning = store->loadWarning();
    for (const QString &named :
         {QStringLiteral("“B”"), QStringLiteral("第 3 条"), QStringLiteral("“../x”")})
        EXPECT_TRUE(warning.contains(named)) << warning.toStdString();
    // The file as it was stays beside it, and in place until the next save replaces it.
    const QStringList aside = QDir(data).entryList({QStringLiteral("state.json.broken-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFileBytes(data + u'/' + aside.first()), state);
    EXPECT_EQ(stateBytes(), state);

    // A "settings" that is not an object loses only the settings.
    TempHome h2;
    FakeCredentialStore c2;
    const QString d2 = h2.file(QStringLiteral("data"));
    h2.write(QStringLiteral("data/state.json"), R"({"settings":3,"recs":[{"stem":"A"}]})");
    Store other(d2, &c2);
    run(other.load());
    EXPECT_EQ(other.recs().size(), 1);
    EXPECT_TRUE(other.loadWarning().contains(QStringLiteral("设置")));
}

TEST_F(StoreFixture, LoadRemovesWhatAKilledWriteLeftInTheDataFolder) {
    writeState(libState());
    home.write(QStringLiteral("data/state.json.tmp"), "{\"half");
    home.write(QStringLiteral("data/raw/R.opus.part"), "resumable");
    auto store = loaded();
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/state.json.tmp")));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/raw/R.opus.part")));
}

TEST_F(StoreFixture, SecretsLiveOnlyInTheCredentialStore) {
    writeState(libState());
    {
        auto store = loaded();
        store->settings().setToken(u"tok-123"_qs);
        store->settings().setLlm(
            Json{{"own", true}, {"base", "https://x"}, {"key", "sk-456"}, {"model", "m"}});
        store->settings().setAsr(true, u"http://127.0.0.1:8080/v1//"_qs, u"whisper-1"_qs, u"zh"_qs);
        store->settings().setAsrKey(u"sk-asr-789"_qs);
        run(store->save());
        EXPECT_FALSE(stateBytes().contains("tok-123"));
        EXPECT_FALSE(stateBytes().contains("sk-456"));
        EXPECT_FALSE(stateBytes().contains("sk-asr-789"));
        EXPECT_TRUE(stateBytes().contains("\"asr\":{\"own\":true,\"base\":\"http://"
                                          "127.0.0.1:8080/v1\",\"model\":\"whisper-1\","
                                          "\"language\":\"zh\"}"));
        EXPECT_EQ(creds.values.value("asr.key"), QStringLiteral("sk-asr-789"));
        EXPECT_TRUE(
            stateBytes().contains("\"llm\":{\"own\":true,\"base\":\"https://x\",\"model\":\"m\"}"));
        EXPECT_EQ(creds.values.value("token"), QStringLiteral("tok-123"));
        EXPECT_EQ(creds.values.value("llm.key"), QStringLiteral("sk-456"));
        // The map keeps them for every reader while the app runs.
        EXPECT_EQ(store->settings().token(), u"tok-123"_qs);
        // Unchanged secrets are not written again.
        const auto writes = creds.log.filter(QStringLiteral("write")).size();
        run(store->save());
        EXPECT_EQ(creds.log.filter(QStringLiteral("write")).size(), writes);
    }
    auto again = loaded();
    EXPECT_EQ(again->settings().token(), u"tok-123"_qs);
    EXPECT_EQ(again->settings().llmKey(), "sk-456");
    EXPECT_EQ(again->settings().llm()["model"], "m");
    EXPECT_EQ(again->settings().asrKey(), "sk-asr-789");
    EXPECT_TRUE(again->settings().ownAsr());

    // A removed secret is removed from the credential store too.
    again->settings().clearToken();
    run(again->save());
    EXPECT_FALSE(creds.values.contains("token"));
}

TEST_F(StoreFixture, SecretsLeftInAnOldStateFileMoveAtTheNextSave) {
    writeState("{\"settings\":{\"library\":\"" + lib.toUtf8() +
               "\",\"token\":\"old-tok\",\"llm\":{\"key\":\"old-key\",\"own\":false}}}");
    auto store = loaded();
    EXPECT_EQ(store->settings().token(), u"old-tok"_qs);
    EXPECT_EQ(store->settings().llmKey(), "old-key");
    run(store->save());
    EXPECT_FALSE(stateBytes().contains("old-tok"));
    EXPECT_FALSE(stateBytes().contains("old-key"));
    EXPECT_EQ(creds.values.value("token"), QStringLiteral("old-tok"));
    EXPECT_EQ(creds.values.value("llm.key"), QStringLiteral("old-key"));
}

TEST_F(StoreFixture, SecretsThatCouldNotBeReadStayUnknownUntilReadAgain) {
    writeState(libState());
    creds.values.insert(QStringLiteral("token"), QStringLiteral("tok-1"));
    creds.values.insert(QStringLiteral("llm.key"), QStringLiteral("sk-1"));
    creds.unreadable = {QStringLiteral("token"), QStringLiteral("llm.key")};
    auto store = loaded();
    EXPECT_FALSE(store->settings().entry("token").has_value());
    EXPECT_TRUE(store->secretUnread(Store::kTokenSecret));
    EXPECT_TRUE(store->secretUnread(Store::kLlmKeySecret));

    // Saves meanwhile clear nothing, also with the key emptied (a settings dialog saved
    // with its key field empty, because there was nothing to show in it).
    store->settings().setLlm(Json{{"own", true}, {"key", ""}});
    run(store->save());
    EXPECT_EQ(creds.values.value(QStringLiteral("token")), QStringLiteral("tok-1"));
    EXPECT_EQ(creds.values.value(QStringLiteral("llm.key")), QStringLiteral("sk-1"));
    EXPECT_TRUE(creds.log.filter(QStringLiteral("write")).isEmpty());
    EXPECT_TRUE(creds.log.filter(QStringLiteral("remove")).isEmpty());

    // Asked for, they are read again: still unknown while the store cannot tell.
    EXPECT_THROW(run(store->knownToken()), CredentialError);
    EXPECT_THROW(run(store->recoverModelKey()), CredentialError);
    creds.unreadable.clear();
    EXPECT_EQ(run(store->knownToken()), QStringLiteral("tok-1"));
    EXPECT_EQ(store->settings().token(), u"tok-1"_qs);
    EXPECT_EQ(store->settings().llmKey(), "sk-1"); // read along with it
    EXPECT_FALSE(store->secretUnread(Store::kLlmKeySecret));
    EXPECT_NO_THROW(run(store->recoverModelKey()));
    run(store->save());
    EXPECT_TRUE(creds.log.filter(QStringLiteral("write")).isEmpty()); // nothing changed
}

TEST_F(StoreFixture, ASecretTypedInWhileUnreadIsNewerThanTheLateRead) {
    writeState(libState());
    creds.values.insert(QStringLiteral("llm.key"), QStringLiteral("sk-old"));
    creds.unreadable = {QStringLiteral("llm.key")};
    auto store = loaded();
    store->settings().setLlm(Json{{"own", true}, {"key", "sk-new"}});
    creds.unreadable.clear();
    run(store->rereadSecrets());
    EXPECT_EQ(store->settings().llmKey(), "sk-new");
    run(store->save());
    EXPECT_EQ(creds.values.value(QStringLiteral("llm.key")), QStringLiteral("sk-new"));
    // A store that found no token knows there is none (no read failed).
    EXPECT_EQ(run(store->knownToken()), QString());
}

TEST_F(StoreFixture, TheSecretFileKeepsSecretsAcrossRestartsForTheUserAlone) {
    writeState(libState());
    {
        auto store = loaded();
        store->settings().setToken(u"tok-f"_qs);
        store->settings().setLlm(Json{{"own", true}, {"key", "sk-f"}});
        store->settings().setAsrKey(u"sk-asr-f"_qs);
        run(store->save());
        run(store->keepSecretsInFile(true));
        EXPECT_EQ(store->credentials()->keeping(), CredentialStore::Keeping::File);
        // Moved out of the keyring, into the file.
        EXPECT_TRUE(creds.values.isEmpty());
    }
    struct stat st {};
    const QString file = data + QStringLiteral("/secrets.json");
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileBytes(file),
              QByteArray(R"({"token":"tok-f","llm.key":"sk-f","asr.key":"sk-asr-f"})"));
    EXPECT_TRUE(stateBytes().contains("\"secretsInFile\":true"));
    EXPECT_FALSE(stateBytes().contains("tok-f"));
    EXPECT_FALSE(stateBytes().contains("sk-f"));
    EXPECT_FALSE(stateBytes().contains("sk-asr-f"));

    // A restart finds them in the file (the keyring holds nothing).
    auto again = loaded();
    EXPECT_EQ(again->settings().token(), u"tok-f"_qs);
    EXPECT_EQ(again->settings().llmKey(), "sk-f");
    EXPECT_EQ(again->settings().asrKey(), "sk-asr-f");
    again->settings().setToken(u"tok-g"_qs);
    run(again->save());
    EXPECT_TRUE(readFileBytes(file).contains("tok-g"));
    EXPECT_TRUE(creds.values.isEmpty());

    // Switched off: back into the keyring, and the file is gone.
    run(again->keepSecretsInFile(false));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(creds.values.value(QStringLiteral("token")), QStringLiteral("tok-g"));
    EXPECT_EQ(creds.values.value(QStringLiteral("llm.key")), QStringLiteral("sk-f"));
    EXPECT_TRUE(stateBytes().contains("\"secretsInFile\":false"));
    auto third = loaded();
    EXPECT_EQ(third->settings().token(), u"tok-g"_qs);
}

TEST_F(StoreFixture, ASecretFileThatCannotBeWrittenChangesNothing) {
    writeState(libState());
    auto store = loaded();
    store->settings().setToken(u"tok-h"_qs);
    run(store->save());
    // A folder in the way of the temporary file: the file cannot be written.
    makeDirs(store->secretFile() + QStringLiteral(".tmp"));
    EXPECT_THROW(run(store->keepSecretsInFile(true)), FileError);
    EXPECT_FALSE(store->secretsInFile());
    EXPECT_FALSE(store->settings().entry("secretsInFile").has_value());
    EXPECT_EQ(creds.values.value(QStringLiteral("token")), QStringLiteral("tok-h"));
}

TEST_F(StoreFixture, SavesRunOneAtATimeInCallOrder) {
    writeState(libState());
    auto store = loaded();
    QSignalSpy changed(store.get(), &Store::changed);
    QList<QByteArray> written;
    QObject::connect(store.get(), &Store::changed, store.get(), [&] { written << stateBytes(); });
    creds.writeDelayTurns = 3;
    store->settings().setToken(u"A"_qs);
    QCoro::Task<> first = store->save();
    store->settings().setToken(u"B"_qs);
    store->putRecord(Rec{QStringLiteral("late")});
    QCoro::Task<> second = store->save();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(creds.log.filter(QStringLiteral("write")),
              (QStringList{QStringLiteral("write token=A"), QStringLiteral("write token=B")}));
    EXPECT_EQ(creds.values.value("token"), QStringLiteral("B"));
    ASSERT_EQ(written.size(), 2);
    // Each write holds the state of the moment its turn came.
    EXPECT_TRUE(written[0].contains("\"late\""));
    EXPECT_TRUE(written[1].contains("\"late\""));
}

TEST_F(StoreFixture, ASaveThatChangesNothingWritesNothingAndTellsNoOne) {
    writeState(libState());
    auto store = loaded();
    QSignalSpy changed(store.get(), &Store::changed);
    run(store->save()); // the file is not yet in the form a save writes
    EXPECT_EQ(changed.count(), 1);
    const QByteArray written = stateBytes();

    // A mark added behind the store's back shows whether the file is written again.
    writeFileAtomic(store->stateFile(), written + ' ');
    for (int i = 0; i < 3; ++i)
        run(store->save());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stateBytes(), written + ' ');

    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"a record", [&] { store->putRecord(Rec{QStringLiteral("R9")}); }},
        {"a record's field", [&] { store->record(QStringLiteral("R9"))->progress = 40; }},
        {"a record gone", [&] { store->removeRecord(QStringLiteral("R9")); }},
        {"one record gone and another come",
         [&] {
             store->removeRecord(store->recs().all().first()->stem);
             store->putRecord(Rec{QStringLiteral("R10")});
         }},
        {"a setting", [&] { store->settings().setDeleteAfter(true); }},
        {"a secret alone", [&] { store->settings().setToken(u"T2"_qs); }},
        {"the file removed by hand", [&] { QFile::remove(store->stateFile()); }},
    };
    int told = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        run(store->save());
        EXPECT_EQ(changed.count(), ++told);
        ASSERT_TRUE(QFileInfo::exists(store->stateFile()));
        EXPECT_FALSE(stateBytes().endsWith(' '));
        // The text is the compact form of what the store holds, every record as it is now
        // (a record's text is kept between saves only while the record stays the same).
        const QByteArray bytes = stateBytes();
        const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
        EXPECT_EQ(bytes, dumpCompact(doc));
        Json recs = Json::array();
        for (const auto &r : store->recs())
            recs.push_back(r->toJson());
        EXPECT_EQ(doc["recs"], recs);
        writeFileAtomic(store->stateFile(), stateBytes() + ' ');
        run(store->save());
        EXPECT_EQ(changed.count(), told);
    }
    EXPECT_EQ(creds.values.value("token"), QStringLiteral("T2"));

    // A state file in the very form a save writes is not written again after a start.
    QFile::remove(store->stateFile());
    run(store->save());
    auto again = loaded();
    QSignalSpy againChanged(again.get(), &Store::changed);
    writeFileAtomic(again->stateFile(), stateBytes() + ' ');
    run(again->save());
    EXPECT_EQ(againChanged.count(), 0);
}

TEST_F(StoreFixture, AFailedSaveReachesItsCallerAndLaterSavesGoOn) {
    writeState(libState());
    auto store = loaded();
    creds.failWrites = 1;
    creds.writeDelayTurns = 1;
    store->settings().setToken(u"T"_qs);
    QCoro::Task<> first = store->save();
    store->putRecord(Rec{QStringLiteral("X")});
    QCoro::Task<> second = store->save();
    EXPECT_THROW(run(std::move(first)), FileError);
    EXPECT_NO_THROW(run(std::move(second)));
    EXPECT_EQ(creds.values.value("token"), QStringLiteral("T"));
    EXPECT_TRUE(stateBytes().contains("\"X\""));
    EXPECT_FALSE(stateBytes().contains("\"T\""));
}

TEST_F(StoreFixture, PutResultWritesNotesResultFileAndDayFiles) {
    writeState(libState());
    auto store = loaded();
    QSignalSpy changed(store.get(), &Store::changed);
    Json result{
        {"lines", Json::array({Json::array({"09:00:00", "你好"})})},
        {"start", "2024-05-01T09:00:00"},
        {"scenes",
         Json::array(
             {sceneJson("s1", "2024-05-01T09:00:00", "2024-05-01T09:30:00", "开会", "周会"),
              sceneJson("s2", "2024-05-01T10:00:00", "2024-05-01T10:05:00", "杂音", "电视")})},
        {"cloudExtra", 7}};
    const Json written = run(store->putResult(QStringLiteral("R1"), result));
    EXPECT_EQ(changed.count(), 1);
    const QString note = lib + QStringLiteral("/会议纪要/2024-05-01 09.00 周会.md");
    EXPECT_TRUE(QFileInfo::exists(note));
    EXPECT_EQ(written["scenes"][0]["file"], note.toStdString());
    EXPECT_FALSE(written["scenes"][1].contains("file"));

    const QByteArray file = readFileBytes(lib + QStringLiteral("/.pemmo/R1.json"));
    EXPECT_TRUE(file.startsWith("{\n \"lines\": [\n  [\n   \"09:00:00\","))
        << file.left(60).toStdString();
    EXPECT_EQ(parseJson(file), written);
    EXPECT_EQ(parseJson(file)["cloudExtra"], 7);

    // A second result of the same day: the day file lists every scene of the day, oldest first.
    Json other{{"scenes", Json::array({sceneJson("s3", "2024-05-01T08:00:00", "2024-05-01T08:10:00",
                                                 "商业洽谈", "早谈")})}};
    run(store->putResult(QStringLiteral("R2"), other));
    const QString day = readFileText(lib + QStringLiteral("/每日/2024-05-01.md"));
    EXPECT_TRUE(
        day.startsWith(QStringLiteral("# 2024-05-01\n\n- **08:00–08:10** [商务洽谈] 早谈")));
    EXPECT_TRUE(
        day.contains(QStringLiteral("- **09:00–09:30** [开会] 周会（[笔记](<../会议纪要/")));
    EXPECT_FALSE(day.contains(QStringLiteral("电视")));

    // Reading the results back from disk gives the same scenes.
    run(store->reload());
    EXPECT_EQ(store->scenes().size(), 2);
    EXPECT_EQ(*store->scenes().first().data, written["scenes"][0]);

    // A result whose scenes are all noise: no note, a day file with its heading only.
    Json noise{{"scenes", Json::array({sceneJson("n", "2024-05-03T08:00:00", "2024-05-03T08:10:00",
                                                 "杂音", "噪声")})}};
    run(store->putResult(QStringLiteral("R3"), noise));
    EXPECT_EQ(readFileText(lib + QStringLiteral("/每日/2024-05-03.md")),
              QStringLiteral("# 2024-05-03\n\n"));
    EXPECT_FALSE(QDir(lib + QStringLiteral("/其他")).exists());
    EXPECT_TRUE(QFileInfo::exists(lib + QStringLiteral("/.pemmo/R3.json")));

    EXPECT_THROW(run(store->putResult(QStringLiteral("../R"), Json::object())), FileError);
    EXPECT_THROW(run(store->putResult(QStringLiteral("R4"), Json{{"scenes", Json::array({1})}})),
                 FormatError);
}

TEST_F(StoreFixture, ASyncEnginesCopiesOfResultFilesAreNoRecordings) {
    // A folder shared by a sync engine: its conflict copies and temporaries of a result file
    // beside the real one load neither as recordings nor as the same scenes again, at start-up
    // or at a reload, and are left as they are (one may hold the only copy of something).
    writeState(libState());
    auto store = loaded();
    run(store->putResult(
        QStringLiteral("REC0007"),
        Json{{"scenes", Json::array({sceneJson("a", "2026-12-29T09:00:00", "2026-12-29T09:10:00",
                                               "开会", "a")})}}));
    const QByteArray result = readFileBytes(lib + QStringLiteral("/.pemmo/REC0007.json"));
    const QStringList copies = {
        QStringLiteral("REC0007.sync-conflict-20261229-101010-ABCDEFG.json"),
        QStringLiteral("REC0007 (conflicted copy 2026-12-29 101010).json"),
        QStringLiteral("REC0007 (Someone's conflicted copy 2026-12-29).json"),
        QStringLiteral(".syncthing.REC0007.json.tmp"),
        QStringLiteral("~syncthing~REC0007.json.tmp")};
    for (const QString &copy : copies)
        home.write(QStringLiteral("lib/.pemmo/") + copy, result);
    auto check = [&](const Store &s) {
        EXPECT_EQ(s.byStem().size(), 1);
        ASSERT_EQ(s.scenes().size(), 1);
        EXPECT_EQ(s.scenes().first().id(), QStringLiteral("a"));
        EXPECT_EQ(s.days().size(), 1);
        for (const QString &copy : copies)
            EXPECT_EQ(readFileBytes(lib + QStringLiteral("/.pemmo/") + copy), result)
                << copy.toStdString();
    };
    run(store->reload());
    check(*store);
    store.reset();
    check(*loaded());
}

TEST_F(StoreFixture, ViewsAndReload) {
    writeState(libState());
    auto store = loaded();
    run(store->putResult(
        QStringLiteral("R1"),
        Json{{"scenes",
              Json::array(
                  {sceneJson("a", "2024-05-01T09:00:00", "2024-05-01T09:10:00", "开会", "a"),
                   sceneJson("b", "2024-05-02T09:00:00", "2024-05-02T09:10:00", "嘉宾分享", "b"),
                   sceneJson("c", "2024-05-01T18:00:00", "2024-05-01T18:10:00", "自创类别", "c"),
                   sceneJson("n", "2024-05-02T10:00:00", "2024-05-02T10:10:00", "杂音", "n")})}}));
    auto ids = [](const QList<Scene> &l) {
        QStringList out;
        for (const Scene &s : l)
            out << s.id();
        return out;
    };
    EXPECT_EQ(ids(store->scenes()), (QStringList{"b", "c", "a"}));
    const SceneGroups days = store->days();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].first, QStringLiteral("2024-05-02"));
    EXPECT_EQ(ids(days[1].second), (QStringList{"a", "c"}));
    const SceneGroups cats = store->byCategory();
    ASSERT_EQ(cats.size(), 3);
    EXPECT_EQ(cats[0].first, QStringLiteral("开会"));
    EXPECT_EQ(cats[1].first, QStringLiteral("听课讲座"));
    EXPECT_EQ(cats[2].first, QStringLiteral("其他"));
    EXPECT_EQ(ids(cats[2].second), QStringList{"c"});

    // Reload skips unsafe and undecodable names, and the inbox folder.
    const QString hidden = lib + QStringLiteral("/.pemmo/");
    QDir().mkpath(hidden + QStringLiteral("inbox"));
    home.write(QStringLiteral("lib/.pemmo/inbox/x.json"), "{\"scenes\":[{\"id\":\"inbox\"}]}");
    home.write(QStringLiteral("lib/.pemmo/bad.json"), "{not json");
    home.write(QStringLiteral("lib/.pemmo/..json"),
               "{\"scenes\":[{\"id\":\"dots\",\"start\":\"2030-01-01T00:00:00\"}]}");
    home.write(QStringLiteral("lib/.pemmo/wrong.json"), "{\"scenes\":[3]}");
    QSignalSpy changed(store.get(), &Store::changed);
    run(store->reload());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ids(store->scenes()), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(store->byStem().size(), 1);

    // Scenes with a value of the wrong type (a category, or a title and people edited by
    // hand) are loaded but cannot be listed; their well-formed neighbours can.
    home.write(QStringLiteral("lib/.pemmo/typed.json"),
               "{\"scenes\":[{\"id\":\"typed\",\"category\":3,\"start\":\"2031-01-01T00:00:00\"},"
               "{\"id\":\"hand\",\"title\":5,\"start\":\"2031-01-02T00:00:00\"},"
               "{\"id\":\"who\",\"people\":\"王总\",\"start\":\"2031-01-03T00:00:00\"},"
               "{\"id\":\"fine\",\"start\":\"2031-01-04T00:00:00\"}]}");
    run(store->reload());
    EXPECT_EQ(store->byStem().size(), 2);
    EXPECT_EQ(store->byStem().find(QStringLiteral("typed"))->size(), 4);
    EXPECT_EQ(ids(store->scenes()), (QStringList{"fine", "b", "c", "a"}));
    EXPECT_EQ(store->days().first().second.size(), 1);
    QFile::remove(lib + QStringLiteral("/.pemmo/typed.json"));
    run(store->reload());

    // putScene replaces one scene by id and rewrites its result.
    // (the note redo edits a copy of the loaded scene, "file" included)
    Json edited = *store->days()[1].second[0].data;
    ASSERT_EQ(edited["id"], "a");
    edited["title"] = "改过的标题";
    const Scene redo(edited, QStringLiteral("R1"));
    run(store->putScene(redo));
    EXPECT_EQ((*store->readResult(QStringLiteral("R1")))["scenes"][0]["title"], "改过的标题");
    EXPECT_EQ((*store->readResult(QStringLiteral("R1")))["scenes"].size(), 4u);
    EXPECT_FALSE(QFileInfo::exists(lib + QStringLiteral("/会议纪要/2024-05-01 09.00 a.md")));
    EXPECT_TRUE(
        QFileInfo::exists(lib + QStringLiteral("/会议纪要/2024-05-01 09.00 改过的标题.md")));
    run(store->putScene(
        Scene(Json{{"id", "zz"}}, QStringLiteral("nothing")))); // no result: nothing

    EXPECT_TRUE(store->drafts().isEmpty());
    EXPECT_EQ(store->raw(QStringLiteral("R1")), data + QStringLiteral("/raw/R1.opus"));
    EXPECT_EQ(store->raw(QStringLiteral("R1"), true), data + QStringLiteral("/raw/R1.opus.part"));
    EXPECT_THROW(store->raw(QStringLiteral("a/b")), FileError);
}

// Speaker names live in the recording's result file beside what the services wrote, and are
// written through the same path as every result.
TEST_F(StoreFixture, SpeakerNamesAreKeptInTheResultFile) {
    writeState(libState());
    auto store = loaded();
    const QString stem = QStringLiteral("R1");
    run(store->putResult(
        stem, Json{{"lines", Json::array({Json::array({"09:00:00", "开始吧", "A"})})},
                   {"scenes", Json::array({sceneJson("s1", "2024-05-01T09:00:00",
                                                     "2024-05-01T09:30:00", "开会", "周会")})},
                   {"cloudExtra", 7}}));
    EXPECT_TRUE(store->speakerNames(stem).isEmpty());
    EXPECT_TRUE(store->speakerNames(QStringLiteral("none")).isEmpty());

    struct Step {
        const char *label;
        QString name;
        SpeakerNames want;
    } steps[] = {
        {"A", u" 王总 "_qs, {{u"A"_qs, u"王总"_qs}}},
        {"B", u"陈\n经理"_qs, {{u"A"_qs, u"王总"_qs}, {u"B"_qs, u"陈 经理"_qs}}},
        {"A", u"\u3000"_qs, {{u"B"_qs, u"陈 经理"_qs}}}, // nothing typed: back to 说话人 A
        {"C", QString(30, u'名'), {{u"B"_qs, u"陈 经理"_qs}, {u"C"_qs, QString(20, u'名')}}},
    };
    for (const Step &step : steps) {
        run(store->nameSpeaker(stem, QString::fromUtf8(step.label), step.name));
        EXPECT_EQ(store->speakerNames(stem), step.want) << step.label;
    }
    const Json file = parseJson(readFileBytes(lib + QStringLiteral("/.pemmo/R1.json")));
    EXPECT_EQ(file["speakers"], (Json{{"B", "陈 经理"}, {"C", toStd(QString(20, u'名'))}}));
    EXPECT_EQ(file["cloudExtra"], 7);
    EXPECT_EQ(file["lines"][0][2], "A");
    ASSERT_EQ(file["scenes"].size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(fromStd(file["scenes"][0]["file"].get<std::string>())));

    // Names of another shape are not names; a recording without a result has none to keep.
    home.write(QStringLiteral("lib/.pemmo/R2.json"),
               R"({"speakers": {"A": 3, "B": "", "C": "小李"}, "scenes": []})");
    EXPECT_EQ(store->speakerNames(QStringLiteral("R2")), (SpeakerNames{{u"C"_qs, u"小李"_qs}}));
    home.write(QStringLiteral("lib/.pemmo/R3.json"), R"({"speakers": ["A"]})");
    EXPECT_TRUE(store->speakerNames(QStringLiteral("R3")).isEmpty());
    EXPECT_THROW(run(store->nameSpeaker(QStringLiteral("gone"), u"A"_qs, u"王总"_qs)), FileError);
}

TEST_F(StoreFixture, MoveLibrary) {
    writeState(libState());
    auto store = loaded();
    store->putRecord(Rec{QStringLiteral("keep")});
    run(store->putResult(
        QStringLiteral("R1"),
        Json{{"scenes", Json::array({sceneJson("a", "2024-05-01T09:00:00", "2024-05-01T09:10:00",
                                               "开会", "a")})}}));
    const QString other = home.file(QStringLiteral("other"));
    run(store->moveLibrary(other));
    EXPECT_EQ(store->library()->path(), other);
    EXPECT_TRUE(QFileInfo(other + QStringLiteral("/模板/开会.md")).isFile());
    EXPECT_TRUE(store->scenes().isEmpty());
    EXPECT_TRUE(store->recs().contains(QStringLiteral("keep")));
    EXPECT_TRUE(stateBytes().contains(other.toUtf8()));
}

// A move that fails once it has begun (here its save) leaves the old library, its setting
// and its scenes as they were.
TEST_F(StoreFixture, AFailedMoveOfTheLibraryLeavesEverythingAsItWas) {
    writeState(libState());
    auto store = loaded();
    run(store->putResult(
        QStringLiteral("R1"),
        Json{{"scenes", Json::array({sceneJson("a", "2024-05-01T09:00:00", "2024-05-01T09:10:00",
                                               "开会", "a")})}}));
    run(store->save());
    const QByteArray before = stateBytes();
    const QString blocker = data + QStringLiteral("/state.json.tmp");
    ASSERT_TRUE(QDir().mkpath(blocker));
    EXPECT_THROW(run(store->moveLibrary(home.file(QStringLiteral("other")))), FileError);
    EXPECT_EQ(store->library()->path(), lib);
    EXPECT_EQ(store->settings().library(), lib);
    EXPECT_EQ(store->scenes().size(), 1);
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    run(store->save());
    EXPECT_EQ(stateBytes(), before);
}

TEST_F(StoreFixture, AResultFileNestedTooDeepLoadsNoScenesHoweverItsLinesHideIt) {
    writeState(libState());
    auto store = loaded();
    const QByteArray deep = "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    // Transcript lines the quick scan would cut out: a bare value with a quote in it hides
    // the depth of the rest from a scan of the whole text.
    home.write(QStringLiteral("lib/.pemmo/D1.json"),
               "{\"lines\": x\", \"scenes\": [{\"minutes\": " + deep + "}]}");
    home.write(QStringLiteral("lib/.pemmo/D2.json"),
               "{\"lines\": [], \"scenes\": [{\"minutes\": " + deep + "}]}");
    run(store->reload());
    EXPECT_EQ(store->byStem().find(QStringLiteral("D1")), nullptr);
    EXPECT_EQ(store->byStem().find(QStringLiteral("D2")), nullptr);
    EXPECT_THROW(readResultScenes(readFileBytes(lib + QStringLiteral("/.pemmo/D1.json")),
                                  QStringLiteral("D1")),
                 FormatError);
}
