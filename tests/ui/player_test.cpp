// The home screen's player: transcript times to audio positions, loading only when the
// recording changes, and the reports of the platform player.

#include "support/platform/fake_audio_player.h"
#include "ui/detail/player.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorela {
namespace {

QDateTime at(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

TEST(AudioOffset, MapsTranscriptTimesOntoTheAudio) {
    struct Case {
        const char *start;
        double offset;
        const char *t;
        std::optional<double> want;
    } cases[] = {
        {"2024-05-01T09:30:00", 120, "09:31:15", 195},
        {"2024-05-01T23:59:30", 0, "00:00:10", 40},    // past midnight lands after the start
        {"2024-05-01T10:00:00", 12.5, "10:05", 312.5}, // seconds are optional
        {"2024-05-01T10:00:00", 0, "10:00:00", 0},
        {"2024-05-01T10:00:00", 0, "", std::nullopt},
        {"2024-05-01T10:00:00", 0, "约十点", std::nullopt},
        {"2024-05-01T10:00:00", 0, "10", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audioOffset(at(c.start), c.offset, QString::fromUtf8(c.t)), c.want) << c.t;
}

TEST(PlayTime, ReadsMinutesAndPaddedSeconds) {
    EXPECT_EQ(playTime(0), u"0:00"_qs);
    EXPECT_EQ(playTime(65'000), u"1:05"_qs);
    EXPECT_EQ(playTime(3'725'400), u"62:05"_qs);
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"a.m4a", "b.m4a"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString file(const char *name) { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    test::FakeAudioPlayer audio;
};

TEST_F(PlayerTest, LoadsOnlyWhenTheRecordingChanges) {
    Player player(&audio);
    QSignalSpy changed(&player, &Player::changed);
    player.playFile(file("a.m4a"), u"a"_qs, u"09:31:15"_qs, 195);
    EXPECT_EQ(audio.loads, QStringList{file("a.m4a")});
    EXPECT_EQ(audio.seeks.last(), 195'000);
    EXPECT_EQ(player.recording(), u"a"_qs);
    EXPECT_EQ(player.lineTime(), u"09:31:15"_qs);
    EXPECT_TRUE(player.playing());
    EXPECT_GE(changed.count(), 1);

    player.playFile(file("a.m4a"), u"a"_qs, u"09:32:00"_qs, 240.0004);
    EXPECT_EQ(audio.loads.size(), 1); // same recording: only a seek
    EXPECT_EQ(audio.seeks.last(), 240'000);
    EXPECT_EQ(player.lineTime(), u"09:32:00"_qs);

    player.playFile(file("b.m4a"), u"b"_qs, u"10:00"_qs, 0);
    EXPECT_EQ(audio.loads.size(), 2);
    EXPECT_EQ(player.recording(), u"b"_qs);
}

TEST_F(PlayerTest, MissingAudioPlaysNothing) {
    Player player(&audio);
    QSignalSpy changed(&player, &Player::changed);
    player.playFile(file("gone.m4a"), u"gone"_qs, u"09:00"_qs, 3);
    EXPECT_TRUE(audio.loads.isEmpty());
    EXPECT_TRUE(audio.seeks.isEmpty());
    EXPECT_FALSE(player.recording().has_value());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PlayerTest, ToggleSeekAndReportsLeaveThePlayedLine) {
    Player player(&audio);
    player.playFile(file("a.m4a"), u"a"_qs, u"09:00"_qs, 0);
    audio.reportDuration(200'000);
    EXPECT_EQ(player.duration(), 200'000);
    player.toggle();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(audio.pauses, 1);
    player.seekTo(0.25);
    EXPECT_EQ(audio.seeks.last(), 50'000);
    EXPECT_EQ(player.position(), 50'000);
    player.seekTo(7); // clamped
    EXPECT_EQ(audio.seeks.last(), 200'000);
    player.toggle();
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.lineTime(), u"09:00"_qs);
}

TEST_F(PlayerTest, DisposeReleasesTheAudioPlayer) {
    {
        Player player(&audio);
        player.playFile(file("a.m4a"), u"a"_qs, u"09:00"_qs, 0);
    }
    EXPECT_EQ(audio.releases, 1);
    audio.reportPosition(5); // nobody listens any more; must not crash
}

} // namespace
} // namespace vorela
