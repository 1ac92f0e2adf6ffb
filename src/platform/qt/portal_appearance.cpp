#include "platform/qt/portal_appearance.h"

#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

namespace vorela {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// The first window waits for this answer; a portal that is slower counts as absent.
constexpr int kPortalTimeoutMs = 300;
constexpr int kGsettingsTimeoutMs = 500;

// Read wraps the value in one more variant than ReadOne does.
std::optional<uint> schemeOf(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint value = v.toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

QString gsetting(const QString &key) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        return {};
    QProcess p;
    p.start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), key});
    if (!p.waitForFinished(kGsettingsTimeoutMs) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(100);
        return {};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (out.size() >= 2 && out.startsWith(u'\'') && out.endsWith(u'\''))
        out = out.mid(1, out.size() - 2);
    return out;
}

} // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject *parent)
    : Appearance(parent), m_bus(std::move(bus)) {
    if (const auto scheme = readPortal()) {
        m_fromPortal = true;
        m_dark = darkScheme(*scheme);
    } else {
        m_dark = darkGnome(gsetting(QStringLiteral("color-scheme")),
                           gsetting(QStringLiteral("gtk-theme")));
    }
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

bool PortalAppearance::darkScheme(uint value) {
    return value == 1;
}

bool PortalAppearance::darkGnome(const QString &colorScheme, const QString &gtkTheme) {
    if (colorScheme == QStringLiteral("prefer-dark"))
        return true;
    if (colorScheme == QStringLiteral("prefer-light"))
        return false;
    return gtkTheme.endsWith(QStringLiteral("-dark"), Qt::CaseInsensitive);
}

std::optional<uint> PortalAppearance::readPortal() {
    if (!m_bus.isConnected())
        return std::nullopt;
    for (const char *method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QString::fromLatin1(method));
        call << kNamespace << kKey;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return schemeOf(reply.arguments().constFirst());
        // An older portal has no ReadOne; anything else (no portal, no such key) is final.
        if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
            return std::nullopt;
    }
    return std::nullopt;
}

void PortalAppearance::onSettingChanged(const QString &ns, const QString &key,
                                        const QDBusVariant &value) {
    if (ns != kNamespace || key != kKey)
        return;
    if (const auto scheme = schemeOf(value.variant()))
        set(darkScheme(*scheme));
}

void PortalAppearance::set(bool dark) {
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed(dark);
}

} // namespace vorela
