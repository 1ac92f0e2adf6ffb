#include "core/ports/desktop.h"

#include <QPointer>

namespace vorela {

namespace {
QPointer<Desktop> g_desktop;
} // namespace

Desktop *Desktop::instance() {
    if (!g_desktop) {
        static NullDesktop *fallback = new NullDesktop();
        return fallback;
    }
    return g_desktop;
}

void Desktop::setInstance(Desktop *desktop) {
    g_desktop = desktop;
}

QString Desktop::noFileManagerText(const QString &path) {
    return QStringLiteral("这台电脑上打不开文件管理器，文件在：") + path;
}

} // namespace vorela
