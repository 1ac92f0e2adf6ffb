#include "core/card/ble_link.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <exception>

namespace vorela {

namespace {

bool sameUuid(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool advertisesCard(const ScannedDevice &d) {
    return std::any_of(d.services.begin(), d.services.end(),
                       [](const QString &s) { return sameUuid(s, card_uuid::service()); });
}

} // namespace

BleLink::BleLink(ScannedDevice device, BleLinkLimits limits, BleCentral *central)
    : m_device(std::move(device)), m_limits(limits), m_central(central), m_chunk(limits.minChunk) {
    m_parsers.insert(card_uuid::notify1(), StreamParser());
    m_parsers.insert(card_uuid::notify2(), StreamParser());
}

BleLink::~BleLink() = default;

QCoro::Task<QList<ScannedDevice>> BleLink::scan(BleCentral *central, std::optional<QString> until,
                                                std::optional<BleLinkLimits> limits) {
    const BleLinkLimits lim = limits.value_or(BleLinkLimits{});
    co_await central->requestPermissions();

    QMap<QString, ScannedDevice> seen;
    QObject listener; // the connection dies with it on every way out
    connect(central, &BleCentral::scanResult, &listener, [&seen, until](const ScannedDevice &d) {
        if (advertisesCard(d) || (until && d.deviceId == *until))
            seen.insert(d.deviceId, d); // a later result replaces the earlier one
    });
    const QStringList filter{card_uuid::service()};
    co_await central->startScan(filter);

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto elapsed = std::chrono::milliseconds(clock.elapsed());
        if (elapsed >= lim.scanFor)
            break;
        if (until && seen.contains(*until))
            break;
        co_await QCoro::sleepFor(std::min(lim.scanCheck, lim.scanFor - elapsed));
    }
    co_await central->stopScan();
    QObject::disconnect(central, nullptr, &listener, nullptr);

    QList<ScannedDevice> devices = seen.values();
    std::stable_sort(devices.begin(), devices.end(),
                     [](const ScannedDevice &a, const ScannedDevice &b) {
                         return a.rssi.value_or(-999) > b.rssi.value_or(-999);
                     });
    co_return devices;
}

QCoro::Task<std::unique_ptr<BleLink>> BleLink::find(BleCentral *central, QString id,
                                                    std::optional<BleLinkLimits> limits) {
    const BleLinkLimits lim = limits.value_or(BleLinkLimits{});
    const QList<ScannedDevice> devices = co_await scan(central, id, lim);
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&id](const ScannedDevice &d) { return d.deviceId == id; });
    if (it == devices.end())
        co_return std::unique_ptr<BleLink>();
    std::unique_ptr<BleLink> link(new BleLink(*it, lim, central));
    std::exception_ptr failure;
    try {
        co_await link->_open();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Do not leave a half-open connection behind; the opening error is what matters.
        co_await link->close();
        std::rethrow_exception(failure);
    }
    co_return link;
}

QString BleLink::label(const ScannedDevice &device) {
    QString hex;
    for (QChar c : device.deviceId) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))
            hex += c.toUpper();
    }
    QString base = trim(device.name.value_or(QString()));
    if (base.isEmpty())
        base = QStringLiteral("录音卡");
    if (hex.size() < 4)
        return base;
    return base + QStringLiteral(" · ") + hex.right(4);
}

QCoro::Task<> BleLink::_open() {
    const QString id = m_device.deviceId;
    const QString service = card_uuid::service();
    co_await m_central->connectDevice(id);
    co_await m_central->discoverServices(id);
    co_await m_central->characteristic(id, service, card_uuid::write());
    m_w = card_uuid::write();

    bool mtuKnown = false;
    int mtu = 0;
    try {
        mtu = co_await m_central->requestMtu(id, m_limits.wantedMtu);
        mtuKnown = mtu > 0;
    } catch (...) {
        // Pieces stay at minChunk.
    }
    if (mtuKnown)
        m_chunk = std::max(m_limits.minChunk, std::min(m_limits.maxChunk, mtu - 3));

    const QStringList notifiers{card_uuid::notify1(), card_uuid::notify2()};
    for (int i = 0; i < 2; ++i) {
        const QString uuid = notifiers[i];
        try {
            co_await m_central->characteristic(id, service, uuid);
            // Listen before subscribing, so the first notification is not missed.
            m_subs.append(
                connect(m_central, &BleCentral::valueChanged, this,
                        [this, id, service, uuid](const QString &dev, const QString &svc,
                                                  const QString &ch, const QByteArray &value) {
                            if (dev == id && sameUuid(svc, service) && sameUuid(ch, uuid))
                                _onValue(uuid, value);
                        }));
            co_await m_central->subscribe(id, service, uuid);
        } catch (...) {
            if (i == 0)
                throw;
            // The second notify characteristic is optional.
        }
    }

    m_subs.append(connect(m_central, &BleCentral::connectionStateChanged, this,
                          [this, id](const QString &dev, bool connected) {
                              if (dev == id && !connected)
                                  _closePackets();
                          }));
    if (!m_central->isConnected(id))
        _closePackets(); // the card left while we were preparing
}

void BleLink::_onValue(const QString &characteristic, const QByteArray &value) {
    if (m_packetsClosed)
        return;
    const QList<Packet> packets = m_parsers[characteristic].feed(value);
    for (const Packet &p : packets)
        emit packet(p);
}

void BleLink::_closePackets() {
    if (m_packetsClosed)
        return;
    m_packetsClosed = true;
    emit packetsEnded();
}

QCoro::Task<> BleLink::write(QByteArray bytes) {
    for (qsizetype off = 0; off < bytes.size(); off += m_chunk) {
        if (m_packetsClosed)
            throw CardError(QStringLiteral("连接断了"));
        const QByteArray piece = bytes.mid(off, std::min<qsizetype>(m_chunk, bytes.size() - off));
        co_await m_central->writeWithoutResponse(m_device.deviceId, card_uuid::service(), m_w,
                                                 piece);
    }
}

QCoro::Task<> BleLink::close() {
    for (const auto &c : std::as_const(m_subs))
        disconnect(c);
    m_subs.clear();
    try {
        co_await m_central->disconnectDevice(m_device.deviceId);
    } catch (...) {
        // Nothing to do about a failed disconnect.
    }
    _closePackets();
}

} // namespace vorela
