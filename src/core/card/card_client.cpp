#include "core/card/card_client.h"

#include "core/storage/private_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <exception>
#include <stdexcept>
#include <sys/stat.h>

namespace vorela {

namespace {

QString lostText() {
    return QStringLiteral("连接断了");
}

} // namespace

// One read of the packet queue. Ready at once when a packet is queued or the stream ended;
// otherwise the reader sleeps until a packet, the end of the stream or the timer wakes it.
// A wake may be spurious (a queued wake that lost a race with the timer): waitFor looks again.
struct CardClient::NextPacket {
    CardClient *client;
    std::chrono::milliseconds remaining;

    bool await_ready() const noexcept { return !client->m_queue.empty() || client->m_ended; }
    void await_suspend(std::coroutine_handle<> h) {
        client->m_reader = h;
        client->m_timer.start(std::max(remaining, std::chrono::milliseconds(1)));
    }
    void await_resume() noexcept {
        client->m_timer.stop();
        client->m_reader = {};
    }
};

CardClient::CardClient(std::unique_ptr<BleLink> link, std::optional<CardLimits> limits)
    : m_link(std::move(link)), m_limits(limits.value_or(CardLimits{})) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (auto h = std::exchange(m_reader, {}))
            h.resume();
    });
    m_sub.append(connect(m_link.get(), &BleLink::packet, this, &CardClient::_onPacket));
    m_sub.append(connect(m_link.get(), &BleLink::packetsEnded, this, &CardClient::_onEnded));
    if (m_link->packetsClosed())
        m_ended = true;
}

CardClient::~CardClient() {
    for (const auto &c : std::as_const(m_sub))
        disconnect(c);
}

void CardClient::_onPacket(const Packet &p) {
    m_queue.push_back(p);
    _wake();
}

void CardClient::_onEnded() {
    m_ended = true;
    _wake();
}

// The reader is resumed from the event loop, never from inside the link's notification
// handler: the reader may close or drop the link, which must not happen under the link's feet.
void CardClient::_wake() {
    if (!m_reader || m_wakeQueued)
        return;
    m_wakeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakeQueued = false;
            if (auto h = std::exchange(m_reader, {}))
                h.resume();
        },
        Qt::QueuedConnection);
}

QCoro::Task<Packet> CardClient::waitFor(int type, QList<int> cmds,
                                        std::chrono::milliseconds timeout) {
    if (m_waiting)
        throw std::logic_error("Already waiting for next.");
    m_waiting = true;
    struct Release {
        bool &flag;
        ~Release() { flag = false; }
    } release{m_waiting};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!m_queue.empty()) {
            Packet p = std::move(m_queue.front());
            m_queue.pop_front();
            if (p.type() == type && cmds.contains(p.cmd()))
                co_return p;
            // Anything else is discarded; the limit still counts from the start of the wait.
        } else if (m_ended) {
            throw CardError(lostText());
        }
        const auto remaining = deadline - Clock::now();
        if (remaining < std::chrono::microseconds(1))
            throw CardTimeout();
        if (m_queue.empty())
            co_await NextPacket{this, std::chrono::ceil<std::chrono::milliseconds>(remaining)};
    }
}

QCoro::Task<> CardClient::send(QByteArray payload) {
    const QByteArray frame = m_encoder.pack(payload);
    co_await m_link->write(frame);
}

QCoro::Task<CardInfo> CardClient::info() {
    using namespace frame;
    CardInfo out;
    co_await send(cmdSimple(kTypeStatus, kCmdBattery));
    try {
        const QList<int> cmds{kReplyBattery};
        const Packet p = co_await waitFor(kTypeStatus, cmds, m_limits.info);
        out.battery = parseBattery(p);
    } catch (const CardTimeout &) {
    } catch (const FormatError &) {
    }
    co_await send(cmdSimple(kTypeStatus, kCmdCapacity));
    try {
        const QList<int> cmds{kReplyCapacity};
        const Packet p = co_await waitFor(kTypeStatus, cmds, m_limits.info);
        out.free = parseCapacity(p).first;
    } catch (const CardTimeout &) {
    } catch (const FormatError &) {
        // A reply of the wrong shape leaves that value unknown, like no reply.
    }
    co_await send(cmdSimple(kTypeStatus, kCmdText));
    try {
        const QList<int> cmds{kReplyText};
        const Packet p = co_await waitFor(kTypeStatus, cmds, m_limits.info);
        out.text = parseText(p);
    } catch (const CardTimeout &) {
    } catch (const FormatError &) {
    }
    co_return out;
}

QCoro::Task<QList<RemoteFile>> CardClient::listFiles() {
    using namespace frame;
    co_await send(cmdGetList());
    const QList<int> cmds{kReplyListChunk, kReplyListEnd};
    QMap<QString, RemoteFile> files; // sorted by UTF-16 code units
    bool got = false;
    qsizetype listed = 0;
    for (;;) {
        bool timedOut = false;
        Packet p;
        try {
            p = co_await waitFor(kTypeFiles, cmds, got ? m_limits.listNext : m_limits.listFirst);
        } catch (const CardTimeout &) {
            timedOut = true;
        }
        if (timedOut) {
            if (got)
                break;
            throw CardError(QStringLiteral("卡没回文件列表"));
        }
        if (p.cmd() == kReplyListEnd)
            break;
        got = true;
        const QList<RemoteFile> chunk = parseFileList(p);
        // A card that never stops listing would hold the pass (and memory) for ever.
        listed += chunk.size();
        if (listed > m_limits.maxListed)
            throw CardError(QStringLiteral("卡上的文件列表太长（超过 %1 个），这次先不拉了")
                                .arg(m_limits.maxListed));
        for (const RemoteFile &f : chunk)
            files.insert(f.name, f);
    }
    co_return files.values();
}

QCoro::Task<> CardClient::download(RemoteFile file, QString sinkPath, Progress progress) {
    using namespace frame;
    qint64 have = QFileInfo(sinkPath).exists() ? QFileInfo(sinkPath).size() : 0;
    if (file.size >= 1 && have >= qint64(file.size))
        co_return;

    // The sink is opened before the request goes out, so a sink that cannot be opened never
    // leaves a transfer running whose data a later request would mistake for its own.
    // A recording is the user's alone from its first byte; a part left by an earlier version
    // with a wider mode is narrowed before more is added to it.
    // (Narrowing is best effort: a file system without modes has none to narrow.)
    QFile sink(sinkPath);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileError(QStringLiteral("无法写入文件：") + sinkPath + QStringLiteral("（") +
                        sink.errorString() + QStringLiteral("）"));
    ::fchmod(sink.handle(), kPrivateFileMode);

    const QList<int> cmds{kReplyTransferStart, kReplyFileData, kReplyFileEnd};
    std::exception_ptr failure;
    try {
        co_await send(cmdRequestFile(file.name, quint32(have)));
        for (;;) {
            bool timedOut = false;
            Packet p;
            try {
                p = co_await waitFor(kTypeFiles, cmds, m_limits.download);
            } catch (const CardTimeout &) {
                timedOut = true;
            }
            if (timedOut)
                throw CardError(file.name + QStringLiteral("：20 秒没收到数据，已收 ") +
                                QString::number(have) + u'/' + QString::number(file.size));
            if (p.cmd() == kReplyTransferStart)
                continue;
            if (p.cmd() == kReplyFileData) {
                QByteArrayView body = p.bodyView();
                // Never more than the listed size: a card that keeps sending would otherwise
                // fill the disk. What fits is kept, so the next pass finds the file complete.
                const bool over = file.size >= 1 && have + body.size() > qint64(file.size);
                if (over)
                    body = body.first(qint64(file.size) - have);
                if (sink.write(body.data(), body.size()) != body.size())
                    throw FileError(QStringLiteral("无法写入文件：") + sinkPath +
                                    QStringLiteral("（") + sink.errorString() +
                                    QStringLiteral("）"));
                have += body.size();
                if (progress)
                    progress(have, qint64(file.size));
                if (over)
                    throw CardError(
                        file.name +
                        QStringLiteral("：卡发来的比列出的 %1 字节多，先收到这里").arg(file.size));
                continue;
            }
            const int status = parseFileEnd(p);
            if (status != kEndOk)
                throw CardError(file.name + QStringLiteral("：") + fileEndText(status));
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Flushed and closed on every way out: what arrived stays, so the next download resumes.
    const bool flushed = sink.flush();
    sink.close();
    if (failure)
        std::rethrow_exception(failure);
    if (!flushed)
        throw FileError(QStringLiteral("无法写入文件：") + sinkPath);
}

QCoro::Task<std::optional<bool>> CardClient::deleteFile(QString name) {
    using namespace frame;
    co_await send(cmdDelete(name));
    try {
        const QList<int> cmds{kReplyDelete};
        const Packet p = co_await waitFor(kTypeFiles, cmds, m_limits.remove);
        const QByteArrayView body = p.bodyView();
        co_return !body.isEmpty() && body[0] == 0;
    } catch (const CardTimeout &) {
    }
    co_return std::nullopt;
}

QCoro::Task<> CardClient::syncTime() {
    co_await send(cmdSyncTime(QDateTime::currentDateTime()));
}

QCoro::Task<> CardClient::close() {
    for (const auto &c : std::as_const(m_sub))
        disconnect(c);
    m_sub.clear();
    m_ended = true; // a wait after closing fails at once with "连接断了"
    co_await m_link->close();
}

} // namespace vorela
