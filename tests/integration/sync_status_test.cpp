// What the engine tells the user while it works and when it cannot: a pull as its file count
// and the share of all its bytes, a machine without Bluetooth, and a refused model key that
// waits for the settings to change instead of being offered again at every pass, in words
// and never in the service's JSON.
#include "sync_fixture.h"

#include "app/companion_text.h"
#include "ui/home/status_source.h"

#include <QRegularExpression>

namespace vorela::test {
namespace {

class SyncStatus : public SyncEnd {
public:
    // The engine again, telling the screens at every progress report of a download.
    void everyProgress() {
        SyncLimits limits = syncLimits();
        limits.progressThrottle = -1ms;
        newSyncer(limits);
    }
    QString detail() const {
        return cardStatus(SyncerStatusSource(syncer.get(), store.get()).input()).second;
    }
};

TEST_F(SyncStatus, APullOfFiveFilesCountsItsFilesAndTheShareOfAllTheirBytes) {
    SimulatedCard card(&central);
    const int sizes[] = {1000, 3000, 2000, 5000, 4000}; // 15000 in all
    for (int i = 0; i < 5; ++i)
        card.addFile(QStringLiteral("REC%1.opus").arg(i + 1, 4, 10, QChar(u'0')),
                     noise(sizes[i], quint32(i + 1)));
    everyProgress();
    QStringList lines;
    QObject::connect(syncer.get(), &Syncer::changed, syncer.get(), [&] { lines << detail(); });
    pass();

    static const QRegularExpression shape(u"^正在拉录音 第 ([1-5]) / 5 段 · ([0-9]+)%$"_qs);
    int index = 0, percent = 0, reports = 0;
    for (const QString &line : std::as_const(lines)) {
        if (!line.startsWith(u"正在拉录音"_qs))
            continue;
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int i = m.captured(1).toInt(), p = m.captured(2).toInt();
        EXPECT_GE(i, index) << line.toStdString();
        EXPECT_GE(p, percent) << "the share never goes back: " << line.toStdString();
        if (i > index) {
            // The files before this one are in the share whole.
            int before = 0;
            for (int k = 0; k < i - 1; ++k)
                before += sizes[k];
            EXPECT_GE(p, before * 100 / 15000) << line.toStdString();
        }
        index = i;
        percent = p;
        ++reports;
    }
    EXPECT_EQ(index, 5);
    EXPECT_EQ(percent, 100);
    EXPECT_GT(reports, 10) << "it follows the bytes, not only the files";
    // The pull is over: the line says what comes next.
    EXPECT_FALSE(syncer->state().pull.has_value());
    EXPECT_EQ(detail(), u"云端转写中 · 5 段"_qs);
}

TEST_F(SyncStatus, NoBluetoothIsSaidInTheStatusUntilItIsThere) {
    central.permissionError = noBluetoothMessage();
    pass();
    EXPECT_TRUE(syncer->state().noBluetooth);
    EXPECT_EQ(message(), u"这台电脑没有可用的蓝牙：打开蓝牙，或插上蓝牙适配器"_qs);
    EXPECT_EQ(detail(), message()) << "not 开机后放在旁边";

    central.permissionError.reset();
    SimulatedCard card(&central);
    card.addFile(u"REC0001.opus"_qs, "abc");
    pass();
    EXPECT_FALSE(syncer->state().noBluetooth);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
}

// Every place the user reads a refused key: the records (and the state file), the status
// line, the tray's tooltip and the desktop notice. None shows the service's JSON.
void expectNoServiceJson(const QStringList &texts) {
    for (const QString &text : texts) {
        EXPECT_FALSE(text.contains(u'{') || text.contains(u'}') || text.contains(u'"') ||
                     text.contains(u"invalid_request_error"_qs) ||
                     text.contains(u"Incorrect API key"_qs))
            << text.toStdString();
        EXPECT_FALSE(text.contains(u"sk-"_qs)) << text.toStdString();
    }
}

TEST_F(SyncStatus, ARefusedKeyWaitsForTheSettingsToChangeAndSaysSoInWords) {
    struct Case {
        const char *what;
        bool own;
        int status;
        int requests; // model requests of the first pass (the relay repeats a 401 once)
    } cases[] = {
        {"own provider, 401", true, 401, 1},
        {"own provider, 403", true, 403, 1},
        {"relay, 401", false, 401, 2},
        {"relay, 403", false, 403, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeLlmServer provider;
        const FakeReply refusal =
            FakeReply::json(Json{{"error",
                                  {{"message", "Incorrect API key provided: sk-wr**ng"},
                                   {"type", "invalid_request_error"},
                                   {"code", "invalid_api_key"}}}},
                            c.status);
        // Both ways answer every model request with the refusal.
        const auto requests = [&] {
            return c.own ? provider.http().requests("POST", FakeLlmServer::kCompletions).size()
                         : cloudServer.http().requests("POST", FakeCloudServer::kLlm).size();
        };
        const qsizetype before = requests();
        if (c.own) {
            useOwnModel(provider);
            for (int i = 0; i < 8; ++i)
                provider.http().script("POST", FakeLlmServer::kCompletions, refusal);
        } else {
            store->settings().restore("llm", std::nullopt);
            for (int i = 0; i < 8; ++i)
                cloudServer.http().script("POST", FakeCloudServer::kLlm, refusal);
        }
        const QString a = QStringLiteral("walk%1").arg(n++), b = QStringLiteral("walk%1").arg(n++);
        dropTranscript(a);
        dropTranscript(b);
        pass(false);
        EXPECT_EQ(requests() - before, c.requests) << "the second recording is not offered";
        EXPECT_EQ(rec(a).stage, Stage::Transcribed);
        EXPECT_EQ(rec(a).error, Llm::keyRefusedText());
        EXPECT_EQ(rec(b).error, Llm::keyRefusedText());
        const CardStatusInput in = SyncerStatusSource(syncer.get(), store.get()).input();
        EXPECT_EQ(cardStatus(in).second, Llm::keyRefusedText());
        EXPECT_TRUE(keyRefused(in));
        const auto problem = userProblem(in, clockMs, clockMs);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, u"key"_qs);
        run(store->save());
        QStringList kept; // the records' problems as the state file keeps them
        const Json state = parseJson(readFileBytes(store->stateFile()));
        for (const Json &r : state["recs"])
            if (r["error"].is_string())
                kept << fromStd(r["error"].get<std::string>());
        EXPECT_FALSE(kept.isEmpty());
        expectNoServiceJson(kept + QStringList{cardStatus(in).second, trayLook(in).tooltip,
                                               problem->title, problem->body});

        // Later passes, long past the retry gap, leave the model alone.
        for (int i = 0; i < 3; ++i) {
            clockMs += 10 * 60 * 1000;
            pass(false);
        }
        EXPECT_EQ(requests() - before, c.requests);
        EXPECT_EQ(rec(a).stage, Stage::Transcribed);

        // The model settings change (another key, which works): tried at once, without a
        // wait.
        provider.http().clearScripts();
        useOwnModel(provider);
        provider.setKey(u"sk-new"_qs);
        store->settings().setLlmKey(u"sk-new"_qs);
        pass(false);
        EXPECT_EQ(rec(a).stage, Stage::Done);
        EXPECT_EQ(rec(b).stage, Stage::Done);
        EXPECT_FALSE(keyRefused(SyncerStatusSource(syncer.get(), store.get()).input()));
        cloudServer.http().clearScripts();
    }
}

// A state file that cannot be written (here a folder stands at its temporary name) is said in
// the status line while it lasts: the records the pass moved are only in memory. Once a save
// goes through again the line is what the pass says.
TEST_F(SyncStatus, AStateFileThatCannotBeWrittenIsSaidInTheStatusUntilASaveGoesThrough) {
    SimulatedCard card(&central);
    card.addFile(u"REC0001.opus"_qs, "abc");
    const QString blocker = store->stateFile() + u".tmp"_qs;
    ASSERT_TRUE(QDir().mkpath(blocker));
    pass();
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
    EXPECT_TRUE(detail().startsWith(u"状态文件存不下来，稍后自动再试："_qs))
        << detail().toStdString();
    EXPECT_TRUE(detail().contains(store->stateFile())) << detail().toStdString();

    ASSERT_TRUE(QDir(blocker).removeRecursively());
    pass();
    EXPECT_EQ(detail(), u"云端转写中 · 1 段"_qs);
    const Json state = parseJson(readFileBytes(store->stateFile()));
    EXPECT_EQ(state["recs"][0]["stage"], "processing");
}

} // namespace
} // namespace vorela::test
