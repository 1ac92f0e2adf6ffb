// A long recording through the own transcription client: a 3-hour Ogg Opus file at the card's
// 16 kbit/s (espeak-ng speech looped, encoded by ffmpeg; made once and kept under
// $TMPDIR/vorela-bench-asr), read and checked, cut into pieces and sent to the fake
// OpenAI-compatible server on 127.0.0.1. Also a 10-hour file (the 3-hour one looped by
// ffmpeg without re-encoding).
//
// Each run is a child process of its own, so its peak memory (VmHWM) is that run's alone;
// the fake server runs in this parent process and is not counted. Prints medians of several
// runs: the CPU time of the whole client path and of reading and cutting alone, the peak
// memory, and the peak less the recording's own bytes (what the path adds on top of holding
// the file, which the sync engine does anyway).
#include "core/audio/ogg_opus.h"
#include "core/storage/files.h"
#include "core/sync/asr.h"
#include "lib/measure.h"
#include "support/async.h"
#include "support/audio/opus_files.h"
#include "support/servers/fake_asr_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

using namespace vorela;
using namespace vorela::test;
using namespace vorela::bench;

namespace {

constexpr int kRuns = 5;

// One run: prints "key=value ..." on its standard output.
int child(const QString &file, qint64 limit, const QString &base, const QString &mode) {
    const bool cutOnly = mode != u"send"_qs;
    const QByteArray bytes = readFileBytes(file);
    const qint64 loadedKb = statusKb("VmRSS:");
    const double cpu0 = cpuMs();
    QElapsedTimer wall;
    wall.start();
    int pieces = 0;
    double seconds = 0;
    if (cutOnly) {
        const OpusInfo info = readOpus(bytes);
        const QList<OpusCut> cuts = planOpusPieces(bytes, info, limit);
        for (const OpusCut &cut : cuts) { // each piece built, as the client does, one at a time
            pieces += opusPiece(bytes, info, cut).isEmpty() ? 0 : 1;
        }
        seconds = info.seconds();
    } else {
        AsrLimits limits;
        limits.pieceBytes = limit;
        Asr asr(
            [base] {
                return Json{{"base", toStd(base)},
                            {"model", "whisper-1"},
                            {"language", "zh"},
                            {"key", "sk-bench"}};
            },
            limits);
        const AsrTranscript t = run(asr.transcribe(QStringLiteral("REC0001"), bytes,
                                                   QDateTime(QDate(2026, 3, 1), QTime(9, 0))));
        pieces = t.pieces;
        seconds = t.seconds;
    }
    const double cpu = cpuMs() - cpu0;
    std::printf("cpu_ms=%.1f wall_ms=%lld hwm_kb=%lld loaded_kb=%lld file_kb=%lld pieces=%d "
                "seconds=%.1f\n",
                cpu, qint64(wall.elapsed()), statusKb("VmHWM:"), loadedKb,
                qint64(bytes.size() / 1024), pieces, seconds);
    return 0;
}

QHash<QString, double> runChild(const QStringList &args) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), QStringList{u"--child"_qs} + args);
    spinUntil([&] { return process.state() == QProcess::NotRunning; }, 600000);
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "child failed: %s\n%s\n", out.constData(),
                     process.readAllStandardError().constData());
    return parseFigures(out);
}

QString recording(const QString &dir, double hours) {
    const QString path = dir + QStringLiteral("/%1h.opus").arg(hours);
    if (QFileInfo::exists(path))
        return path;
    if (hours == 3) {
        std::printf("making a 3-hour recording with espeak-ng and ffmpeg (once)...\n");
        std::fflush(stdout);
        const QByteArray bytes =
            makeOpus(dir, {.seconds = 3 * 3600, .kbps = 16, .sound = u"speech"_qs, .metadata = {}});
        if (bytes.isEmpty())
            return {};
        writeFileAtomic(path, bytes);
        return path;
    }
    const QString three = recording(dir, 3);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {u"-loglevel"_qs, u"error"_qs, u"-nostdin"_qs, u"-y"_qs, u"-stream_loop"_qs,
                  u"3"_qs, u"-i"_qs, three, u"-t"_qs, QString::number(hours * 3600), u"-c"_qs,
                  u"copy"_qs, u"-f"_qs, u"ogg"_qs, path});
    ffmpeg.waitForFinished(600000);
    return QFileInfo::exists(path) ? path : QString();
}

// mode: "cut" (read and cut, each piece made), "send" (the client's whole path).
void report(const char *name, const QString &file, qint64 limit, const QString &base,
            const QString &mode) {
    QList<double> cpu, wall, hwm, extra;
    QHash<QString, double> last;
    for (int i = 0; i < kRuns; ++i) {
        last = runChild({file, QString::number(limit), base, mode});
        cpu << last.value(u"cpu_ms"_qs);
        wall << last.value(u"wall_ms"_qs);
        hwm << last.value(u"hwm_kb"_qs) / 1024;
        extra << (last.value(u"hwm_kb"_qs) - last.value(u"loaded_kb"_qs)) / 1024;
    }
    std::printf("%-34s %5.1f h %6.1f MB %2d piece(s)  CPU %7.1f ms  wall %7.1f ms  peak %6.1f MB"
                "  (+%5.1f MB over the loaded file)\n",
                name, last.value(u"seconds"_qs) / 3600, last.value(u"file_kb"_qs) / 1024,
                int(last.value(u"pieces"_qs)), median(cpu), median(wall), median(hwm),
                median(extra));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--child"_qs)
        return child(args.value(2), args.value(3).toLongLong(), args.value(4), args.value(5));

    if (!ffmpegOpusAvailable()) {
        std::printf("ffmpeg with libopus is not installed\n");
        return 1;
    }
    const QString dir = QDir::tempPath() + QStringLiteral("/vorela-bench-asr");
    QDir().mkpath(dir);
    const QString three = recording(dir, 3);
    const QString ten = recording(dir, 10);
    if (three.isEmpty() || ten.isEmpty()) {
        std::printf("could not make the recordings\n");
        return 1;
    }
    FakeAsrServer server;
    server.setSegments({{0.5, 2.0, QStringLiteral("今天下午三点开会"), {}}});
    // The server keeps every request; drop them as they come so the parent stays small.
    QObject::connect(&server.http(), &FakeHttpServer::requestReceived, &server,
                     [&server] { server.http().clearRequests(); });

    std::printf("medians of %d runs, each in a process of its own\n", kRuns);
    report("3 h: read and cut (25 MB)", three, kOpusPieceLimit, server.base(), u"cut"_qs);
    report("3 h: read, cut, send (25 MB)", three, kOpusPieceLimit, server.base(), u"send"_qs);
    report("3 h: read and cut (8 MB)", three, 8'000'000, server.base(), u"cut"_qs);
    report("3 h: read, cut, send (8 MB)", three, 8'000'000, server.base(), u"send"_qs);
    report("10 h: read and cut (25 MB)", ten, kOpusPieceLimit, server.base(), u"cut"_qs);
    report("10 h: read, cut, send (25 MB)", ten, kOpusPieceLimit, server.base(), u"send"_qs);
    return 0;
}
