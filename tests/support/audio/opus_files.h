#pragma once
// Ogg Opus streams for tests: real ones encoded by ffmpeg, and ones put together page by page
// (with fake audio packets) to damage at will. The ffmpeg helpers block; they are for tests
// and benchmarks, never for the app.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela::test {

// Whether ffmpeg with the libopus encoder can be run.
bool ffmpegOpusAvailable();
// Whether ffprobe can be run.
bool ffprobeAvailable();

struct OpusSource {
    double seconds = 10;
    int kbps = 16; // the card's rate
    // "sine" (a tone), "silence", or "speech": espeak-ng's Mandarin voice, repeated to length.
    QString sound = QStringLiteral("sine");
    QStringList metadata; // "NAME=value", written as OpusTags comments
};

// An Ogg Opus file made by ffmpeg in workDir; empty when a tool failed.
QByteArray makeOpus(const QString &workDir, const OpusSource &source);

// The length ffprobe reads from a stream, or none when it cannot read it.
std::optional<double> probeSeconds(const QString &workDir, const QByteArray &bytes);
// How many seconds of sound ffmpeg decodes from the stream (as a transcription service that
// decodes with it hears it), or none when it reports an error.
std::optional<double> decodedSeconds(const QString &workDir, const QByteArray &bytes);

// One Ogg page with the given packets (each whole on this page, unless `openTail` leaves the
// last one going on to the next page: its size must then be a multiple of 255); the checksum
// is right.
QByteArray oggPage(quint8 flags, qint64 granule, quint32 serial, quint32 sequence,
                   const QList<QByteArray> &packets, bool openTail = false);
// The OpusHead packet (mono, the given pre-skip) and an OpusTags packet with these comments.
QByteArray opusHead(int preSkip = 312, int channels = 1);
QByteArray opusTags(const QStringList &comments, const QByteArray &vendor = "test");

// A stream of `pages` audio pages of `packetsPerPage` packets of `packetBytes` each, 20 ms
// (960 samples) a packet; a correct Ogg stream whose packets are not real Opus audio.
QByteArray fakeOpusStream(int pages, int packetsPerPage = 10, int packetBytes = 40,
                          const QStringList &comments = {}, int preSkip = 312);

} // namespace vorela::test
