#include "shots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace vorela::test {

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
