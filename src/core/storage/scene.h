#pragma once
// A scene: one string-keyed map of a result file plus the stem of its recording. The map is
// shared by design: copies of a Scene (and the list that holds them) see every write made
// through any of them, so a const Scene only promises that no write goes through that one
// handle; whoever writes holds a Scene of its own (a copy is cheap and writes to the same map).
// The accessors are forgiving about absent keys but never convert a value of the wrong type:
// such a value throws FormatError.

#include "core/storage/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class Scene {
public:
    // An empty map, no stem.
    Scene();
    // Shares the given map.
    Scene(std::shared_ptr<Json> data, QString stem);
    // Takes the map by value into a fresh shared map.
    Scene(Json data, QString stem);

    std::shared_ptr<Json> data; // never null
    QString stem;

    const Json &map() const { return *data; }
    Json &map() { return *data; }
    // Writes one key through the shared map.
    void set(const char *key, Json value);

    QString id() const;
    // Whether id() equals the UTF-8 text `id`, without making a QString (lists compare
    // thousands of scenes with the one selected). Throws like id().
    bool hasId(const std::string &id) const;
    QString place() const;
    QString body() const;
    QString subject() const;
    QString title() const;
    QString event() const;
    QString file() const;
    QString minutesMd() const;
    // "category" through catKey, so that an alias reads as its row's name.
    QString category() const;
    bool noise() const;

    // The raw "start"/"end" texts (empty when absent).
    QString startText() const;
    QString endText() const;
    // The first 19 characters of "start"/"end" as a local date-time (invalid when unparsable).
    QDateTime start() const;
    QDateTime end() const;
    // The first 10 characters of "start".
    QString dayKey() const;
    // The first 19 characters of "start": sorts like the start time for well-formed values.
    QString sortKey() const;

    double offset() const;

    QStringList people() const;
    QStringList views() const;
    QStringList valuable() const;
    QList<Json> memorable() const;
    QList<Json> pairs(const char *key) const;
    QStringList strs(const char *key) const;
    // The transcript lines of this scene, each as its texts.
    QList<QStringList> text() const;
    // Count of "actions" plus count of "reminders".
    int todo() const;
    // A copy of "minutes"; none when absent.
    std::optional<Json> minutes() const;

    // Whether every accessor above reads without throwing: the map is an object and each
    // key they read is absent, null or of its type (checked in one pass, nothing converted).
    // A scene edited by hand into another shape is left out of the lists instead of stopping
    // every screen that shows it.
    bool wellTyped() const;
};

// Parses yyyy-MM-ddTHH:mm:ss as a local date-time (invalid when it does not parse).
QDateTime parseLocal(const QString &text19);

// What a reader of the scenes reads from each scene's map when it takes the store's list (the
// search: each scene's key and start), read where a big library's older part is read (Store::
// setDigester), by the threads that read it, before its maps are handed on: taking tens of
// thousands of scenes then costs the UI thread no walk over every map. Kept by map.
struct SceneDigest {
    quint64 key = 0;
    QString sortKey;
};
using SceneDigester = std::function<SceneDigest(const Scene &)>;
using SceneDigests = QHash<const Json *, SceneDigest>;

} // namespace vorela
