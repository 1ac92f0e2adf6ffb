#include "support/demo/demo_recordings.h"

#include "core/storage/files.h"

#include <QCoro/QCoroProcess>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

#include <chrono>
#include <cmath>

namespace vorela::test {

namespace {

using namespace std::chrono_literals;

constexpr double kLeadIn = 0.5;          // seconds of silence before the first line
constexpr double kStandInPerChar = 0.22; // estimated seconds per spoken character
constexpr auto kToolLimit = 60s;         // one run of espeak-ng or ffmpeg

QString tool(const char *name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a program without a shell; true when it ran and exited with 0.
QCoro::Task<bool> runTool(QString program, QStringList arguments, QByteArray input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!co_await qCoro(process).start(program, arguments))
        co_return false;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!co_await qCoro(process).waitForFinished(kToolLimit)) {
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit &&process.exitCode() == 0;
}

// PCM samples of a WAV file as espeak-ng writes it (16-bit, any rate, mono).
struct Pcm {
    int rate = 0;
    int channels = 1;
    int bits = 16;
    QByteArray data;
};

std::optional<Pcm> readWav(const QByteArray &wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    Pcm pcm;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        qsizetype size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        pos += 8;
        size = std::min(size, wav.size() - pos); // streamed files carry a dummy size
        if (id == "fmt " && size >= 16) {
            pcm.channels = qFromLittleEndian<quint16>(wav.constData() + pos + 2);
            pcm.rate = int(qFromLittleEndian<quint32>(wav.constData() + pos + 4));
            pcm.bits = qFromLittleEndian<quint16>(wav.constData() + pos + 14);
        } else if (id == "data") {
            pcm.data = wav.mid(pos, size);
        }
        pos += size + (size & 1);
    }
    if (pcm.rate <= 0 || pcm.bits != 16 || pcm.channels < 1 || pcm.data.isEmpty())
        return std::nullopt;
    return pcm;
}

QByteArray wavOf(const Pcm &pcm) {
    QByteArray out;
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const int block = pcm.channels * pcm.bits / 8;
    out.append("RIFF");
    u32(quint32(36 + pcm.data.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(pcm.channels));
    u32(quint32(pcm.rate));
    u32(quint32(pcm.rate * block));
    u16(quint16(block));
    u16(quint16(pcm.bits));
    out.append("data");
    u32(quint32(pcm.data.size()));
    out.append(pcm.data);
    return out;
}

QByteArray silence(const Pcm &format, double seconds) {
    const int block = format.channels * format.bits / 8;
    return QByteArray(qsizetype(std::lround(seconds * format.rate)) * block, '\0');
}

double secondsOf(const Pcm &format, qsizetype bytes) {
    return double(bytes) / (format.channels * format.bits / 8) / format.rate;
}

QDateTime startOf(const DemoRecording &r, QDate today) {
    return QDateTime(today.addDays(-r.daysAgo), r.start);
}

// A recording without real speech: timing estimated from the text, bytes that only stand in
// for the file (about as many as the real one would have).
DemoTake standIn(const DemoRecording &r, const DemoVoiceOptions &o, QDate today) {
    DemoTake take;
    take.script = &r;
    take.start = startOf(r, today);
    double at = kLeadIn;
    for (const QString &line : r.lines) {
        take.offsets << at;
        at += line.size() * kStandInPerChar + o.pause;
    }
    QRandomGenerator gen(quint32(qHash(r.fileName)));
    take.opus.resize(qsizetype(at * o.opusBitrate * 1000 / 8));
    for (char &c : take.opus)
        c = char(gen.bounded(256));
    return take;
}

// Speaks one recording; none when a tool failed.
QCoro::Task<std::optional<DemoTake>> speak(const DemoRecording *r, DemoVoiceOptions o,
                                           QDate today) {
    const QString espeak = tool("espeak-ng"), ffmpeg = tool("ffmpeg");
    DemoTake take;
    take.script = r;
    take.start = startOf(*r, today);
    take.spoken = true;
    Pcm all;
    const QString lineWav = o.workDir + u'/' + r->stem() + QStringLiteral("-line.wav");
    for (const QString &line : r->lines) {
        const QStringList args{QStringLiteral("-v"),
                               QStringLiteral("cmn"),
                               QStringLiteral("-s"),
                               QString::number(o.wordsPerMinute),
                               QStringLiteral("-w"),
                               lineWav,
                               line};
        if (!co_await runTool(espeak, args))
            co_return std::nullopt;
        const std::optional<Pcm> pcm = readWav(readFileBytes(lineWav));
        if (!pcm || (all.rate && (pcm->rate != all.rate || pcm->channels != all.channels)))
            co_return std::nullopt;
        if (!all.rate) {
            all.rate = pcm->rate;
            all.channels = pcm->channels;
            all.data = silence(all, kLeadIn);
        } else {
            all.data += silence(all, o.pause);
        }
        take.offsets << secondsOf(all, all.data.size());
        all.data += pcm->data;
    }
    all.data += silence(all, o.pause);
    QFile::remove(lineWav);

    const QString wav = o.workDir + u'/' + r->stem() + QStringLiteral(".wav");
    const QString opus = o.workDir + u'/' + r->fileName;
    writeFileAtomic(wav, wavOf(all));
    const QStringList args{QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-nostdin"),
                           QStringLiteral("-y"),
                           QStringLiteral("-i"),
                           wav,
                           QStringLiteral("-c:a"),
                           QStringLiteral("libopus"),
                           QStringLiteral("-b:a"),
                           QString::number(o.opusBitrate) + u'k',
                           opus};
    const bool encoded = co_await runTool(ffmpeg, args);
    QFile::remove(wav);
    if (!encoded)
        co_return std::nullopt;
    take.opus = readFileBytes(opus);
    co_return take;
}

} // namespace

QString DemoTake::clockOf(int line) const {
    const double at = offsets.value(line);
    return start.addMSecs(qint64(std::floor(at)) * 1000).time().toString(u"HH:mm:ss"_qs);
}

Json DemoTake::transcript() const {
    Json lines = Json::array();
    for (int i = 0; i < script->lines.size(); ++i)
        lines.push_back(Json::array({jstr(clockOf(i)), jstr(script->lines[i])}));
    Json result = Json::object();
    result["start"] = jstr(start.toString(u"yyyy-MM-ddTHH:mm:ss"_qs));
    result["lines"] = std::move(lines);
    result["lang"] = "zh";
    return result;
}

const DemoTake *DemoTakes::find(const QString &stem) const {
    for (const DemoTake &t : takes)
        if (t.stem() == stem)
            return &t;
    return nullptr;
}

bool demoVoiceAvailable() {
    if (tool("espeak-ng").isEmpty() || tool("ffmpeg").isEmpty())
        return false;
    QProcess process;
    process.start(tool("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    if (!process.waitForFinished(20000))
        return false;
    const QByteArray encoders = process.readAllStandardOutput();
    return encoders.contains(" libopus ") && encoders.contains(" aac ");
}

QCoro::Task<DemoTakes> makeDemoTakes(DemoVoiceOptions options) {
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    DemoTakes out;
    const QList<DemoRecording> &script = demoRecordings();
    bool speak = options.speak && demoVoiceAvailable();
    if (options.speak && !speak)
        out.notice =
            QStringLiteral("没找到 espeak-ng 或带 Opus/AAC 编码的 ffmpeg，演示录音是占位的："
                           "整个流程照常走，只是放不出声音。装上它们再开演示就有声音了。");
    for (int i = 0; i < script.size(); ++i) {
        if (options.progress)
            options.progress(
                QStringLiteral("正在生成演示录音 %1/%2").arg(i + 1).arg(script.size()));
        std::optional<DemoTake> take;
        if (speak && (options.only.isEmpty() || options.only.contains(script[i].stem()))) {
            try {
                take = co_await vorela::test::speak(&script[i], options, today);
            } catch (const std::exception &) {
                take.reset(); // a file that could not be written or read
            }
            if (!take) {
                speak = false;
                out.notice =
                    QStringLiteral("用 espeak-ng / ffmpeg 生成演示录音没成功，改用占位录音："
                                   "整个流程照常走，只是放不出声音。");
                // Earlier recordings keep their speech; the rest are stand-ins.
            }
        }
        out.takes << (take ? *take : standIn(script[i], options, today));
    }
    co_return out;
}

QCoro::Task<QByteArray> convertToM4a(QByteArray input, QString workDir, QString name) {
    const QString ffmpeg = tool("ffmpeg");
    if (ffmpeg.isEmpty())
        co_return QByteArray();
    const QString in = workDir + u'/' + name + QStringLiteral(".in");
    const QString out = workDir + u'/' + name + QStringLiteral(".m4a");
    try {
        writeFileAtomic(in, input);
    } catch (const std::exception &) {
        co_return QByteArray();
    }
    const QStringList args{QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-nostdin"),
                           QStringLiteral("-y"),
                           QStringLiteral("-i"),
                           in,
                           QStringLiteral("-c:a"),
                           QStringLiteral("aac"),
                           QStringLiteral("-b:a"),
                           QStringLiteral("48k"),
                           out};
    const bool ok = co_await runTool(ffmpeg, args);
    QByteArray bytes;
    try {
        if (ok)
            bytes = readFileBytes(out);
    } catch (const std::exception &) {
        bytes.clear();
    }
    QFile::remove(in);
    QFile::remove(out);
    co_return bytes;
}

} // namespace vorela::test
