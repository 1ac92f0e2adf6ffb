#include "app/startup.h"

#include <QStandardPaths>

namespace vorela {

QString dataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vorela");
}

} // namespace vorela
