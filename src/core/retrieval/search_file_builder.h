#pragma once
// Making a search file (search_file.h describes it and reads it): from the docs of the file
// before that stay and the scenes folded anew, on a worker; the bytes are written through a
// temporary file and a rename by the one who asked.

#include "core/retrieval/search_file.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace vorela {

// What a new search file is made of, all values: the docs of `base` that stay (ascending),
// then the scenes folded anew, each with its key and a map of its own (folding reads its
// transcript from disk). Made on the UI thread; the file itself is made on a worker.
struct SearchFileInput {
    QString libraryId;
    std::shared_ptr<const SearchFile> base;
    std::vector<qint64> kept;
    std::vector<std::pair<quint64, Scene>> added;
};

// The bytes of the file: the kept docs first, in their order, then the added ones. Only the
// added scenes are folded; the kept docs' postings are taken over from the base's. Empty when
// cancel was set meanwhile (looked at between batches of scenes folded).
QByteArray buildSearchFile(const SearchFileInput &input, const std::atomic_bool *cancel = nullptr);

} // namespace vorela
