// The demo's whole road without a card: the two demo cards behind the fake central, the
// demo cloud and its model on loopback, the real sync engine and Store in a temporary home,
// with shortened times. Checks the library the demo produces and what the demo model answers
// to the app's own prompts.
#include "app/startup.h"
#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/retrieval/ask.h"
#include "core/retrieval/handoff.h"
#include "core/retrieval/search.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "support/async.h"
#include "support/demo/demo_model.h"
#include "support/demo/demo_own.h"
#include "support/demo/demo_world.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

QString today(int daysAgo = 0) {
    return QDate::currentDate().addDays(-daysAgo).toString(u"yyyy-MM-dd"_qs);
}

DemoWorldOptions fastOptions(const QString &workDir) {
    DemoWorldOptions o;
    o.workDir = workDir;
    o.voice.speak = false; // stand-ins: quick and the same on every machine
    o.cloud.jobTime = 0ms;
    o.cloud.tick = 10ms;
    o.cloud.modelDelay = 0ms;
    o.cloud.convertAudio = false;
    o.cardBurst = 32;
    o.cardPace = 0ms;
    return o;
}

class DemoPipeline : public ::testing::Test {
protected:
    void start(DemoWorldOptions options) {
        QDir().mkpath(home.file(u"demo"_qs));
        world = std::make_unique<DemoWorld>(std::move(options));
        run(world->prepare());
        BleLinkLimits link;
        link.scanFor = 300ms;
        link.scanCheck = 20ms;

        store = std::make_unique<Store>(home.file(u".local/share/vorela"_qs), &credentials);
        run(store->load());
        cloud = std::make_unique<Cloud>(world->cloud().url());
        SyncLimits limits;
        limits.passInterval = 3600s; // passes are run by the test
        BleCentral *central = &world->central();
        syncer = std::make_unique<Syncer>(store.get(), cloud.get(),
                                          bleFindCard(store.get(), central, link),
                                          bleScanCards(central, link), limits);
    }

    void TearDown() override { syncer.reset(); }

    // Runs passes until every record is done. The guard is generous: the audio conversion
    // of the cloud runs ffmpeg, which can be slow on a busy machine.
    bool passUntilDone(int expected) {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 45000) {
            run(syncer->run());
            int done = 0;
            for (const auto &r : store->recs().all())
                done += r->stage == Stage::Done ? 1 : 0;
            if (done == expected && store->recs().all().size() == expected)
                return true;
            spinUntil([] { return false; }, 50); // the cloud's jobs move on
        }
        return false;
    }

    // Binds the user's own card the way the card picker does, and runs the road.
    void bindOwnCardAndSync() {
        run(syncer->run());
        ASSERT_EQ(syncer->state().nearby.size(), 2);
        const CardChoice own = syncer->state().nearby.front();
        syncer->bind(own); // starts a pass of its own
        spinUntil([this] { return !syncer->busy(); });
        ASSERT_TRUE(passUntilDone(4)) << where();
    }

    // What the road left: every record's stage and error, and the card message.
    std::string where() const {
        QString out = syncer->state().message.value_or(u"-"_qs);
        for (const auto &r : store->recs().all())
            out += u' ' + r->stem + u':' + textOf(r->toJson(), "stage") + u':' +
                   r->error.value_or(QString());
        return out.toStdString();
    }

    QString lib(const QString &rel) const { return store->library()->path() + u'/' + rel; }
    std::optional<Scene> sceneTitled(const QString &title) const {
        for (const Scene &s : store->scenes())
            if (s.title() == title)
                return s;
        return std::nullopt;
    }

    TempHome home;
    FakeCredentialStore credentials;
    std::unique_ptr<DemoWorld> world;
    std::unique_ptr<Store> store;
    std::unique_ptr<Cloud> cloud;
    std::unique_ptr<Syncer> syncer;
};

} // namespace

TEST_F(DemoPipeline, TwoCardsNearThenTheOwnCardsRecordingsBecomeScenesAndNotes) {
    start(fastOptions(home.file(u"demo"_qs)));

    // Nothing is bound and two cards are near: nothing is pulled, the picker has both.
    run(syncer->run());
    const QList<CardChoice> nearby = syncer->state().nearby;
    ASSERT_EQ(nearby.size(), 2);
    EXPECT_EQ(nearby[0].deviceName, u"录音卡 · 9C3F"_qs); // strongest first
    EXPECT_EQ(nearby[1].deviceName, u"录音卡 · 51A7"_qs);
    EXPECT_TRUE(store->recs().all().isEmpty());
    EXPECT_EQ(run(syncer->scanNearby()), nearby);

    syncer->bind(nearby[0]);
    spinUntil([this] { return !syncer->busy(); });
    ASSERT_TRUE(passUntilDone(4)) << where();
    EXPECT_FALSE(syncer->state().message.has_value()) << syncer->state().message->toStdString();
    EXPECT_EQ(store->settings().device(), u"C0:FF:EE:00:9C:3F"_qs);
    EXPECT_EQ(store->recs().find(u"REC0101"_qs), nullptr); // the colleague's card is not pulled

    // Every non-noise scene of the own card's script is listed with its scripted note.
    int expected = 0;
    for (const DemoRecording &r : demoRecordings()) {
        if (r.card != 0)
            continue;
        for (const DemoScene &s : r.scenes) {
            if (s.category == u"杂音"_qs)
                continue;
            ++expected;
            const std::optional<Scene> scene = sceneTitled(s.title);
            ASSERT_TRUE(scene.has_value()) << s.title.toStdString();
            EXPECT_EQ(scene->stem, r.stem());
            EXPECT_EQ(scene->category(), s.category);
            EXPECT_EQ(scene->body(), s.note);
            EXPECT_EQ(scene->dayKey(), today(r.daysAgo));
            EXPECT_EQ(scene->people(), s.people);
            EXPECT_TRUE(QFile::exists(scene->file())) << s.title.toStdString();
        }
        EXPECT_TRUE(QFile::exists(store->library()->transcript(r.stem())))
            << r.stem().toStdString();
    }
    EXPECT_EQ(store->scenes().size(), expected);

    // Times follow the transcript: the meeting starts at the recording's first line.
    const std::optional<Scene> meeting = sceneTitled(u"周一产品例会"_qs);
    ASSERT_TRUE(meeting.has_value());
    EXPECT_EQ(meeting->id(), QDate::currentDate().toString(u"yyyyMMdd"_qs) + u"-093000-"_qs +
                                 meeting->stem + u"-vrl"_qs);
    EXPECT_EQ(meeting->pairs("reminders").size(), 2);
    EXPECT_EQ(meeting->pairs("actions").size(), 1);
    const std::optional<Scene> call = sceneTitled(u"跟张经理催电池"_qs);
    ASSERT_TRUE(call.has_value());
    EXPECT_GT(call->offset(), meeting->offset());
    EXPECT_EQ(call->text().front().value(1), demoRecording(u"REC0001"_qs)->lines[8]);

    // The noise stays in the result file only.
    const Json r2 = parseJson(readFileBytes(store->result(u"REC0002"_qs)));
    ASSERT_EQ(r2["scenes"].size(), 2u);
    EXPECT_EQ(r2["scenes"][1]["category"], "杂音");
    EXPECT_EQ(r2["scenes"][1]["body"], "");

    // Day files for both days, the field visit's subject file, the ideas file.
    const QString day = readFileText(lib(u"每日/"_qs + today() + u".md"_qs));
    EXPECT_TRUE(day.contains(u"[开会] 周一产品例会"_qs)) << day.toStdString();
    EXPECT_TRUE(day.contains(u"[商务洽谈] 和李经理谈华东代理"_qs));
    EXPECT_TRUE(day.contains(u"给妈妈打电话问体检结果"_qs));
    const QString yesterday = readFileText(lib(u"每日/"_qs + today(1) + u".md"_qs));
    EXPECT_TRUE(yesterday.contains(u"[现场调研] 走访城东门店"_qs)) << yesterday.toStdString();
    EXPECT_TRUE(QFile::exists(lib(u"现场调研/按对象/城东门店.md"_qs)));
    EXPECT_TRUE(readFileText(lib(u"个人感悟/观点库.md"_qs)).contains(u"耐心"_qs));

    // The cloud's jobs were all collected and deleted; the card keeps its files.
    EXPECT_EQ(world->cloud().server().jobIds().size(), 4);
    for (const QString &id : world->cloud().server().jobIds())
        EXPECT_TRUE(world->cloud().server().job(id)->deleted);
    EXPECT_TRUE(world->card(0).deleted().isEmpty());
}

TEST_F(DemoPipeline, SearchAskAndHandOffWorkOnTheDemoLibrary) {
    start(fastOptions(home.file(u"demo"_qs)));
    bindOwnCardAndSync();
    const QList<Scene> all = store->scenes();

    // Search finds the market by what was bought, and the negotiation by a person.
    const QList<SearchHit> ribs = searchScenes(all, u"排骨"_qs);
    ASSERT_FALSE(ribs.isEmpty());
    EXPECT_EQ(ribs.front().scene.title(), u"菜市场买菜"_qs);
    EXPECT_GE(searchScenes(all, u"李经理"_qs).size(), 2);

    // Asking to find a recording through the app's own prompt and the relay: the answer
    // cites the negotiation first, by its real id.
    const auto ask = [&](const QString &question, const std::optional<Scene> &focus) {
        const Json messages = buildAskMessages(all, focus, {}, question, {}, QString());
        return parseFound(run(syncer->llm()->chatMessages(messages, 0.5)));
    };
    const std::optional<Scene> talk = sceneTitled(u"和李经理谈华东代理"_qs);
    ASSERT_TRUE(talk.has_value());
    const Found found = ask(u"我跟李经理谈代理价格是哪一段？"_qs, std::nullopt);
    ASSERT_FALSE(found.ids.isEmpty()) << found.text.toStdString();
    EXPECT_EQ(found.ids.front(), talk->id());
    EXPECT_TRUE(found.text.contains(u"和李经理谈华东代理"_qs)) << found.text.toStdString();

    // Nothing matches: said plainly, no marker.
    const Found none = ask(u"我去爬山那次是哪天？"_qs, std::nullopt);
    EXPECT_TRUE(none.ids.isEmpty());
    EXPECT_TRUE(none.text.contains(u"没找到"_qs)) << none.text.toStdString();

    // A day question lists that day's scenes; a writing task uses the focused scene's note.
    const Found dayAnswer = ask(u"昨天都干了什么？"_qs, std::nullopt);
    EXPECT_TRUE(dayAnswer.text.contains(u"走访城东门店"_qs)) << dayAnswer.text.toStdString();
    EXPECT_FALSE(dayAnswer.text.contains(u"菜市场"_qs));
    const std::optional<Scene> thought = sceneTitled(u"做硬件最难的是耐心"_qs);
    ASSERT_TRUE(thought.has_value());
    const Found post = ask(u"把这段写成一条朋友圈"_qs, thought);
    EXPECT_TRUE(post.text.contains(u"耐心"_qs)) << post.text.toStdString();
    EXPECT_TRUE(post.ids.isEmpty());

    // The day column's example question, asked as the day column asks it (the day's scenes
    // in view, one of them open): the day's own to-dos of mine, with their scenes cited.
    const auto askInView = [&](const QString &question, const QList<Scene> &inView,
                               const std::optional<Scene> &focus) {
        const Json messages = buildAskMessages(all, focus, {}, question, inView, QString());
        return parseFound(run(syncer->llm()->chatMessages(messages, 0.5)));
    };
    QList<Scene> talkDay;
    for (const Scene &s : all)
        if (s.dayKey() == talk->dayKey())
            talkDay << s;
    for (const std::optional<Scene> &open : {std::optional<Scene>(), talk}) {
        const Found promised = askInView(u"这天我答应了谁什么？"_qs, talkDay, open);
        EXPECT_TRUE(promised.text.contains(u"回去跟老板商量华东独家代理"_qs))
            << promised.text.toStdString();
        EXPECT_TRUE(promised.text.contains(u"李经理"_qs));
        EXPECT_FALSE(promised.text.contains(u"出包装设计稿"_qs)); // 小林's, not mine
        EXPECT_TRUE(promised.ids.contains(talk->id())) << promised.text.toStdString();
    }

    // The hand-off's copy into Downloads (inside the temporary home) holds every scene of the day.
    QList<Scene> todays;
    for (const Scene &s : all)
        if (s.dayKey() == today())
            todays << s;
    ASSERT_EQ(todays.size(), 5);
    const QString file = saveDayToDownloads(store->dir(), today(), todays, u"今天"_qs);
    EXPECT_TRUE(file.startsWith(home.path() + u"/Downloads/"_qs)) << file.toStdString();
    const QString exported = readFileText(file);
    for (const Scene &s : todays)
        EXPECT_TRUE(exported.contains(s.title())) << s.title().toStdString();
}

TEST_F(DemoPipeline, SpokenRecordingTravelsAsOpusAndComesBackAsM4a) {
    if (!demoVoiceAvailable())
        GTEST_SKIP() << "espeak-ng or ffmpeg with Opus/AAC is not installed";
    DemoWorldOptions o = fastOptions(home.file(u"demo"_qs));
    o.voice.speak = true;
    o.voice.only = QStringList{u"REC0101"_qs}; // the colleague's one recording
    o.cloud.convertAudio = true;
    start(o);

    const DemoTake *take = world->takes().find(u"REC0101"_qs);
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(take->spoken) << world->notice().toStdString();
    EXPECT_TRUE(take->opus.startsWith("OggS"));
    EXPECT_TRUE(world->notice().isEmpty());
    // The lines follow the speech: each starts after the one before, and the clock shows it.
    for (int i = 1; i < take->offsets.size(); ++i)
        EXPECT_GT(take->offsets[i], take->offsets[i - 1] + 1.0);
    EXPECT_EQ(take->clockOf(0), u"07:50:00"_qs);

    run(syncer->run());
    syncer->bind(syncer->state().nearby.at(1)); // the colleague's card
    spinUntil([this] { return !syncer->busy(); });
    ASSERT_TRUE(passUntilDone(1)) << where();
    const QByteArray audio = readFileBytes(store->audio(u"REC0101"_qs));
    EXPECT_EQ(audio.mid(4, 4), QByteArray("ftyp")); // an MP4 container
    const std::optional<Scene> podcast = sceneTitled(u"播客：怎么做用户访谈"_qs);
    ASSERT_TRUE(podcast.has_value());
    EXPECT_EQ(podcast->startText(), today() + u"T07:50:00"_qs);
}

TEST(DemoModel, AnswersEachKindOfRequestInItsShape) {
    const DemoModel model;
    const DemoRecording &r = *demoRecording(u"REC0003"_qs);

    // A cutting window that holds only part of the recording: the scenes it touches, with
    // the window's own clock times.
    QStringList window;
    for (int i = 3; i < 9; ++i)
        window << u"[18:4%1:0%2] "_qs.arg(i).arg(i) + r.lines[i];
    const Json cutRequest = {
        {"messages",
         Json::array({Json{{"role", "system"}, {"content", jstr(cutPrompt({u"某店"_qs}))}},
                      Json{{"role", "user"}, {"content", jstr(window.join(u'\n'))}}})}};
    EXPECT_EQ(DemoModel::kindOf(cutRequest["messages"]), DemoModel::Kind::Cut);
    const QList<Json> scenes = Analyzer::parseScenes(model.answer(cutRequest));
    ASSERT_EQ(scenes.size(), 2);
    EXPECT_EQ(scenes[0]["start"], "18:43:03");
    EXPECT_EQ(scenes[0]["end"], "18:45:05");
    EXPECT_EQ(scenes[0]["category"], "个人感悟");
    EXPECT_EQ(scenes[1]["start"], "18:46:06");
    EXPECT_EQ(scenes[1]["reminders"], Json::array()); // its reminder's line is not in it
    EXPECT_EQ(scenes[1]["place"], "菜市场");

    // An unknown transcript: one plain scene over the window.
    const Json other = {
        {"messages",
         Json::array({Json{{"role", "system"}, {"content", jstr(cutPrompt({}))}},
                      Json{{"role", "user"},
                           {"content", "[10:00:00] 今天天气不错\n[10:05:00] 去公园走走"}}})}};
    const QList<Json> plain = Analyzer::parseScenes(model.answer(other));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0]["start"], "10:00:00");
    EXPECT_EQ(plain[0]["end"], "10:05:00");

    // A note request for a scene it does not know: the template's own first heading.
    const QString system = Analyzer::noteInstruction() + defaultTemplate(u"打电话"_qs);
    const QString note =
        model.note(system, u"## 这一段\n时间：x\n事件：\n\n## 转写\n[10:00:00] 喂你好"_qs);
    EXPECT_TRUE(note.startsWith(u"## 对方与事由\n- 喂你好"_qs)) << note.toStdString();

    // Anything else (the settings dialog's connection test) gets a short greeting.
    EXPECT_FALSE(
        model.answer(Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "hi"}}})}})
            .isEmpty());
}

// The tour of `scripts/demo --own`: the recordings go to the demo's own transcription
// service and its own model, and nothing at all to the demo cloud.
TEST_F(DemoPipeline, WithTheOwnServicesNothingGoesToTheDemoCloud) {
    DemoWorldOptions options = fastOptions(home.file(u"demo"_qs));
    options.ownAsr = true;
    start(options);
    DemoOwnServices own(&world->takes());
    store->settings().setLlm(own.llmSettings());
    store->settings().setLlmKey(DemoOwnServices::kModelKey);
    const Json asr = own.asrSettings();
    store->settings().setAsr(true, fromStd(asr["base"].get<std::string>()),
                             fromStd(asr["model"].get<std::string>()), u"zh"_qs);
    store->settings().setAsrKey(DemoOwnServices::kAsrKey);

    bindOwnCardAndSync();
    EXPECT_TRUE(world->cloud().server().http().requests().isEmpty());
    EXPECT_EQ(own.asr().uploads().size(), 4);
    for (const auto &r : store->recs().all()) {
        EXPECT_TRUE(QFile::exists(store->library()->audioOriginal(r->stem)))
            << r->stem.toStdString();
        EXPECT_FALSE(QFile::exists(store->raw(r->stem)));
    }
    // The card's time of each file gives the scripted start where it lies in the past.
    const DemoTake *yesterday = nullptr;
    for (const DemoTake &t : world->takes().takes)
        if (t.script->daysAgo == 1 && t.script->card == 0)
            yesterday = &t;
    ASSERT_NE(yesterday, nullptr);
    const Json result = parseJson(readFileBytes(store->result(yesterday->stem())));
    EXPECT_EQ(result["asr"]["startFrom"], "card");
    EXPECT_EQ(result["start"], toStd(yesterday->start.toString(u"yyyy-MM-ddTHH:mm:ss"_qs)));
    EXPECT_EQ(result["lines"], yesterday->transcript()["lines"]);
    EXPECT_FALSE(store->scenes().isEmpty());
}
