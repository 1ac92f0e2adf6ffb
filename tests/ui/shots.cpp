#include "shots.h"

#include "ui/shared/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace vorela::test {

namespace {

// Every UI test runs under the app's theme, as the program does.
class ThemeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { applyTheme(*qApp); }
};

[[maybe_unused]] const auto *const kThemeEnv =
    ::testing::AddGlobalTestEnvironment(new ThemeEnvironment);

} // namespace

QString shotsDir() {
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../shots"_qs);
    QDir().mkpath(dir);
    return dir;
}

QString saveShot(QWidget *w, const QString &name) {
    w->ensurePolished();
    QApplication::processEvents();
    const QString path = shotsDir() + u'/' + name + u".png"_qs;
    w->grab().save(path);
    return path;
}

} // namespace vorela::test
