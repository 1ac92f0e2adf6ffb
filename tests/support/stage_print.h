#pragma once
// Lets GoogleTest name a record's stage in failure messages, as the state file writes it.
#include "core/storage/store.h"

#include <ostream>

namespace vorela {

inline void PrintTo(Stage stage, std::ostream *os) {
    Rec rec;
    rec.stage = stage;
    *os << rec.toJson()["stage"].get<std::string>();
}

} // namespace vorela
