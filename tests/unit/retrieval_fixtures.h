#pragma once
// Small scene builders for the retrieval and writing tests.

#include "core/retrieval/search.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QString>
#include <initializer_list>
#include <ostream>

namespace vorela::test {

// A scene from JSON text (raw string literal), with an optional stem.
inline Scene sceneOf(const char *json, const QString &stem = QStringLiteral("rec")) {
    return Scene(Json::parse(json), stem);
}

// A scene with the given keys set from QString values.
inline Scene sceneWith(std::initializer_list<std::pair<const char *, QString>> texts,
                       const QString &stem = QStringLiteral("rec")) {
    Json j = Json::object();
    for (const auto &[k, v] : texts)
        j[k] = jstr(v);
    return Scene(std::move(j), stem);
}

} // namespace vorela::test

// Readable failure messages for QString values in these tests.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace vorela {
inline void PrintTo(const Snippet &s, std::ostream *os) {
    *os << '"' << s.text.toStdString() << '"';
    for (const auto &[a, b] : s.spans)
        *os << " (" << a << ", " << b << ")";
}
} // namespace vorela
