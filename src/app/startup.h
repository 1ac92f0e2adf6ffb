#pragma once
// Start-up wiring shared by the program and the demo.

#include <QString>

namespace vorela {

// The private data folder: the platform's generic data location + "/vorela".
QString dataDir();

} // namespace vorela
