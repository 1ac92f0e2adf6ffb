// Real Ogg Opus files as ffmpeg writes them (the card's rate, 16 kbit/s): their length and
// tagged date as read here agree with ffprobe, and every piece they are cut into decodes on
// its own, starting where the cut says.
#include "core/audio/ogg_opus.h"
#include "support/audio/opus_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

class OggOpusFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ffmpegOpusAvailable())
            GTEST_SKIP() << "ffmpeg with libopus is not installed";
        ASSERT_TRUE(m_dir.isValid());
    }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(OggOpusFfmpeg, LengthAndDateOfARealFile) {
    const QByteArray file = makeOpus(dir(), {.seconds = 37.5,
                                             .kbps = 16,
                                             .sound = u"sine"_qs,
                                             .metadata = {u"DATE=2026-03-01T09:30:05"_qs}});
    ASSERT_FALSE(file.isEmpty());
    const OpusInfo info = readOpus(file);
    EXPECT_EQ(info.channels, 1);
    EXPECT_GT(info.preSkip, 0);
    EXPECT_NEAR(info.seconds(), 37.5, 0.001);
    EXPECT_EQ(info.taggedStart(), QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5)));
    if (ffprobeAvailable()) {
        const std::optional<double> probed = probeSeconds(dir(), file);
        ASSERT_TRUE(probed);
        EXPECT_NEAR(*probed, info.seconds(), 0.02);
    }
}

TEST_F(OggOpusFfmpeg, PiecesOfARealFileDecodeAndLineUp) {
    const QByteArray file =
        makeOpus(dir(), {.seconds = 180, .sound = u"speech"_qs, .metadata = {}});
    ASSERT_FALSE(file.isEmpty());
    const OpusInfo info = readOpus(file);
    // About 360 kB: pieces of at most 64 kB.
    const QList<OpusCut> cuts = planOpusPieces(file, info, 64 * 1024);
    ASSERT_GE(cuts.size(), 5);
    double next = 0;
    for (const OpusCut &cut : cuts) {
        const QByteArray piece = opusPiece(file, info, cut);
        EXPECT_LE(piece.size(), 64 * 1024);
        EXPECT_NEAR(cut.offset, next, 1e-9);
        next += cut.seconds;
        // Decoded on its own, a piece plays as long as the cut says (less the pre-skip
        // each piece's decoder drops at its start): a service's times count from its start.
        const std::optional<double> decoded = decodedSeconds(dir(), piece);
        ASSERT_TRUE(decoded) << "piece at " << cut.offset;
        EXPECT_NEAR(*decoded, cut.seconds, 0.03) << "piece at " << cut.offset;
        if (ffprobeAvailable()) {
            // The granule positions are kept: the piece ends where it ended in the file.
            const std::optional<double> probed = probeSeconds(dir(), piece);
            ASSERT_TRUE(probed) << "piece at " << cut.offset;
            EXPECT_NEAR(*probed, cut.offset + cut.seconds, 0.03) << "piece at " << cut.offset;
        }
    }
    EXPECT_NEAR(next, info.seconds(), 1e-9);
    EXPECT_NEAR(info.seconds(), 180, 0.001);
}

TEST(OpusSilence, IsOneSecondThatFfmpegDecodes) {
    const QByteArray clip = opusSilence(1000);
    const OpusInfo info = readOpus(clip);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(info.seconds(), 1.0, 1e-9);
    EXPECT_LT(clip.size(), 400);
    if (!ffmpegOpusAvailable())
        GTEST_SKIP() << "ffmpeg with libopus is not installed";
    QTemporaryDir dir;
    const std::optional<double> decoded = decodedSeconds(dir.path(), clip);
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(*decoded, info.seconds(), 0.03);
}
