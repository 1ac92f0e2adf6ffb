// PemmoVorela: the desktop program. Registers the platform services and opens the window.
#include "app/startup.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PemmoVorela"));
    QLabel window(QStringLiteral("阿禾录音卡\n%1").arg(vorela::dataDir()));
    window.setWindowTitle(QStringLiteral("阿禾录音卡"));
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
