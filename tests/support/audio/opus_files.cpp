/*
 * Makes Ogg Opus test data and measures it, in two ways. The ffmpeg side goes through run(), which
 * starts a program, waits for it and gives its output or nothing; the data passes through fixed
 * file names in the work directory, so two calls of the same helper must not share a directory at
 * the same time. The other side builds bytes in memory: fakeOpusStream() has oggPage() wrap the
 * header packets and filler data into pages.
 */
#include "support/audio/opus_files.h"

#include "core/audio/ogg_opus.h"
#include "core/storage/files.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

namespace vorela::test {

namespace {

QString tool(const char *name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a program without a shell; its standard output and error when it exited with 0.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                              int limitMs = 600000) {
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // Error text lands in the same buffer as normal output. That lets decodedSeconds() take any
    // output as an error report, and a number mixed with messages fails to parse in
    // probeSeconds().
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    // A program that reads standard input gets end of file instead of waiting until limitMs runs
    // out.
    process.closeWriteChannel();
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAll();
}

QString scratch(const QString &workDir, const char *name) {
    return workDir + u'/' + QString::fromLatin1(name);
}

} // namespace

bool ffmpegOpusAvailable() {
    const std::optional<QByteArray> encoders =
        run(tool("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, 20000);
    // The spaces on both sides match the encoder's name as a whole word, so a longer name that
    // contains libopus does not count.
    return encoders && encoders->contains(" libopus ");
}

bool ffprobeAvailable() {
    return run(tool("ffprobe"), {QStringLiteral("-version")}, 20000).has_value();
}

QByteArray makeOpus(const QString &workDir, const OpusSource &source) {
    const QString out = scratch(workDir, "made.opus");
    const QString seconds = QString::number(source.seconds, 'f', 3);
    QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-nostdin"), QStringLiteral("-y")};
    QString wav;
    if (source.sound == u"speech"_qs) {
        wav = scratch(workDir, "speech.wav");
        if (!run(tool("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-w"), wav,
                  QStringLiteral("今天下午三点开会，讨论下个月的计划。")}))
            return {};
        // The spoken clip is looped without end; -t below cuts it to the wanted length, as it does
        // the endless lavfi sources.
        args << QStringLiteral("-stream_loop") << QStringLiteral("-1") << QStringLiteral("-i")
             << wav;
    } else {
        const QString input = source.sound == u"silence"_qs
                                  ? QStringLiteral("anullsrc=r=48000:cl=mono")
                                  : QStringLiteral("sine=frequency=440:sample_rate=48000");
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << input;
    }
    args << QStringLiteral("-t") << seconds << QStringLiteral("-ac") << QStringLiteral("1")
         << QStringLiteral("-c:a") << QStringLiteral("libopus") << QStringLiteral("-b:a")
         << QString::number(source.kbps) + u'k';
    for (const QString &m : source.metadata)
        args << QStringLiteral("-metadata") << m;
    args << QStringLiteral("-f") << QStringLiteral("ogg") << out;
    const bool ok = run(tool("ffmpeg"), args).has_value();
    if (!wav.isEmpty())
        QFile::remove(wav);
    QByteArray bytes = ok ? readFileBytes(out) : QByteArray();
    QFile::remove(out);
    return bytes;
}

std::optional<double> probeSeconds(const QString &workDir, const QByteArray &bytes) {
    const QString in = scratch(workDir, "probe.opus");
    writeFileAtomic(in, bytes);
    const std::optional<QByteArray> out =
        run(tool("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"),
             QStringLiteral("default=noprint_wrappers=1:nokey=1"), in});
    QFile::remove(in);
    if (!out)
        return std::nullopt;
    bool ok = false;
    const double seconds = out->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> decodedSeconds(const QString &workDir, const QByteArray &bytes) {
    const QString in = scratch(workDir, "decode.opus");
    const QString pcm = scratch(workDir, "decode.pcm");
    writeFileAtomic(in, bytes);
    // 16-bit mono at 48 kHz: two bytes a sample.
    const std::optional<QByteArray> out = run(
        tool("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                         QStringLiteral("-y"), QStringLiteral("-i"), in, QStringLiteral("-f"),
                         QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                         QStringLiteral("-ar"), QStringLiteral("48000"), pcm});
    // The size is taken before the file goes. A second of sound is 96000 bytes, so 240000 bytes
    // give 2.5 seconds.
    const qint64 size = QFileInfo(pcm).size();
    QFile::remove(in);
    QFile::remove(pcm);
    // At this log level ffmpeg prints nothing but errors, so text means a damaged stream even when
    // the exit code is 0.
    if (!out || !out->trimmed().isEmpty())
        return std::nullopt;
    return double(size) / 2 / 48000;
}

QByteArray oggPage(quint8 flags, qint64 granule, quint32 serial, quint32 sequence,
                   const QList<QByteArray> &packets, bool openTail) {
    QByteArray lacing, body;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const QByteArray &p = packets[i];
        qsizetype left = p.size();
        // A lacing value under 255 ends a packet: 600 bytes give 255, 255, 90, and 255 bytes give
        // 255, 0. The closing value is needed even when it is 0.
        while (left >= 255) {
            lacing.append(char(255));
            left -= 255;
        }
        const bool open = openTail && i == packets.size() - 1;
        // Without its closing value the packet goes on in the next page, whose flags the caller
        // has to mark as continued.
        if (!open)
            lacing.append(char(left));
        body += p;
    }
    QByteArray page("OggS");
    page.append(char(0));
    page.append(char(flags));
    char b8[8];
    qToLittleEndian<qint64>(granule, b8);
    page.append(b8, 8);
    char b4[4];
    qToLittleEndian<quint32>(serial, b4);
    page.append(b4, 4);
    qToLittleEndian<quint32>(sequence, b4);
    page.append(b4, 4);
    // The checksum field stays zero while the sum is computed. It starts at byte 22, after 4 + 1 +
    // 1 + 8 + 4 + 4 bytes, and is filled in last.
    page.append(QByteArray(4, '\0'));
    // The count is one byte, so the packets of a page may need at most 255 lacing values together.
    page.append(char(lacing.size()));
    page += lacing;
    page += body;
    qToLittleEndian<quint32>(oggPageChecksum(page), page.data() + 22);
    return page;
}

QByteArray opusHead(int preSkip, int channels) {
    QByteArray h("OpusHead");
    h.append(char(1));
    h.append(char(channels));
    char b[4];
    qToLittleEndian<quint16>(quint16(preSkip), b);
    h.append(b, 2);
    qToLittleEndian<quint32>(48000, b);
    h.append(b, 4);
    h.append(QByteArray(2, '\0')); // output gain
    h.append(char(0));             // mapping family
    return h;
}

QByteArray opusTags(const QStringList &comments, const QByteArray &vendor) {
    QByteArray t("OpusTags");
    char b[4];
    // Strings are stored as a 32-bit little-endian length and then the bytes; the length counts
    // UTF-8 bytes, not characters. The vendor "test" without comments makes 8 + 4 + 4 + 4 = 20
    // bytes.
    qToLittleEndian<quint32>(quint32(vendor.size()), b);
    t.append(b, 4);
    t += vendor;
    qToLittleEndian<quint32>(quint32(comments.size()), b);
    t.append(b, 4);
    for (const QString &c : comments) {
        const QByteArray u = c.toUtf8();
        qToLittleEndian<quint32>(quint32(u.size()), b);
        t.append(b, 4);
        t += u;
    }
    return t;
}

QByteArray fakeOpusStream(int pages, int packetsPerPage, int packetBytes,
                          const QStringList &comments, int preSkip) {
    constexpr quint32 serial = 0x5eed;
    QByteArray out = oggPage(0x02, 0, serial, 0, {opusHead(preSkip)});
    out += oggPage(0, 0, serial, 1, {opusTags(comments)});
    // Granules include the pre-skip, so the playing time is the last granule minus preSkip: 2
    // pages of 10 packets end at 312 + 19200 = 19512, which is 0.4 s.
    qint64 granule = preSkip;
    for (int p = 0; p < pages; ++p) {
        QList<QByteArray> packets;
        // The fill letter moves on with the packet and with the page, so neighbouring packets
        // differ.
        for (int k = 0; k < packetsPerPage; ++k)
            packets << QByteArray(packetBytes, char('a' + (p + k) % 26));
        granule += qint64(960) * packetsPerPage;
        // Flag 0x04 marks the end of the stream, as 0x02 marks its start on the first page.
        // Sequence numbers go on after the two header pages.
        out += oggPage(p == pages - 1 ? 0x04 : 0, granule, serial, quint32(2 + p), packets);
    }
    return out;
}

} // namespace vorela::test
