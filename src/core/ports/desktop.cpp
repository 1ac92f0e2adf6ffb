/*
 * Builds the failure text with the full path, so the user can find the file by hand.
 */
#include "core/ports/desktop.h"

namespace vorela {

QString Desktop::noFileManagerText(const QString &path) {
    return QStringLiteral("这台电脑上打不开文件管理器，文件在：") + path;
}

} // namespace vorela
