// The desktop's light or dark preference read from a fake appearance portal on a private
// session bus: ReadOne, the older Read, the SettingChanged signal, and GNOME's settings.

#include "platform/qt/portal_appearance.h"
#include "support/async.h"
#include "support/card/private_system_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace vorela;
using namespace vorela::test;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kIface = QStringLiteral("org.freedesktop.portal.Settings");

// A portal of today: ReadOne gives the value itself.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public slots:
    QDBusVariant ReadOne(const QString &ns, const QString &key) {
        if (ns == QStringLiteral("org.freedesktop.appearance") &&
            key == QStringLiteral("color-scheme"))
            return QDBusVariant(scheme);
        return QDBusVariant(QString());
    }
};

// An older portal: only Read, whose value comes wrapped in one more variant.
class OldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public slots:
    QDBusVariant Read(const QString &, const QString &) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>();
        if (bus->address().isEmpty())
            GTEST_SKIP() << bus->error().toStdString();
        static int n = 0;
        serviceName = QStringLiteral("portal-service-%1").arg(++n);
        clientName = QStringLiteral("portal-client-%1").arg(n);
        service = QDBusConnection::connectToBus(bus->address(), serviceName);
        ASSERT_TRUE(service.isConnected());
    }
    void TearDown() override {
        worker.quit();
        worker.wait();
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
    }
    // The portal answers from a thread of its own: the appearance asks with a blocking call.
    void serve(QObject *portal) {
        if (!worker.isRunning())
            worker.start();
        portal->moveToThread(&worker);
        ASSERT_TRUE(service.registerObject(kPath, portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(bus->address(), clientName); }
    void emitChanged(const QString &ns, const QString &key, uint value) {
        QDBusMessage m =
            QDBusMessage::createSignal(kPath, kIface, QStringLiteral("SettingChanged"));
        m << ns << key << QVariant::fromValue(QDBusVariant(value));
        service.send(m);
    }
    std::unique_ptr<PrivateBus> bus;
    QString serviceName, clientName;
    QDBusConnection service{QString()};
    QThread worker;
};

} // namespace

TEST_F(PortalTest, ReadsTheSchemeOfTodaysAndOlderPortals) {
    struct Case {
        bool old;
        uint scheme;
        bool dark;
    };
    for (const Case c : {Case{false, 1, true}, Case{false, 2, false}, Case{false, 0, false},
                         Case{true, 1, true}, Case{true, 2, false}}) {
        FakePortal today;
        OldPortal older;
        today.scheme = older.scheme = c.scheme;
        serve(c.old ? static_cast<QObject *>(&older) : &today);
        PortalAppearance appearance(client());
        EXPECT_TRUE(appearance.fromPortal()) << c.old << c.scheme;
        EXPECT_EQ(appearance.prefersDark(), c.dark) << c.old << c.scheme;
        service.unregisterObject(kPath);
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        worker.quit();
        worker.wait();
        QDBusConnection::disconnectFromBus(clientName);
    }
}

TEST_F(PortalTest, FollowsSettingChangedOnlyForTheColourScheme) {
    FakePortal portal;
    serve(&portal);
    PortalAppearance appearance(client());
    ASSERT_FALSE(appearance.prefersDark());
    QSignalSpy spy(&appearance, &Appearance::changed);
    emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    emitChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
    emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(spinUntil([&] { return spy.size() >= 1; }));
    EXPECT_TRUE(appearance.prefersDark());
    emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    ASSERT_TRUE(spinUntil([&] { return spy.size() >= 2; }));
    EXPECT_FALSE(appearance.prefersDark());
    ASSERT_EQ(spy.size(), 2) << "a repeated value is no change";
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    worker.quit(); // before the portal goes
    worker.wait();
}

TEST_F(PortalTest, WithoutAPortalGnomesSettingsDecide) {
    PortalAppearance appearance(client());
    EXPECT_FALSE(appearance.fromPortal());
    struct Case {
        const char *scheme;
        const char *theme;
        bool dark;
    };
    for (const Case c :
         {Case{"prefer-dark", "Adwaita", true}, Case{"default", "Adwaita-dark", true},
          Case{"", "Yaru-Dark", true}, Case{"prefer-light", "Adwaita-dark", false},
          Case{"default", "Adwaita", false}, Case{"", "", false}, Case{"", "darker", false}})
        EXPECT_EQ(
            PortalAppearance::darkGnome(QString::fromUtf8(c.scheme), QString::fromUtf8(c.theme)),
            c.dark)
            << c.scheme << " " << c.theme;
}

#include "portal_appearance_test.moc"
