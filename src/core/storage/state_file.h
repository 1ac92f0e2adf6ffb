#pragma once
// The state file of the private data folder: one record per recording and the settings, as
// compact JSON written whole through "state.json.tmp". Reading keeps whatever reads: a file
// that cannot be decoded is renamed aside (never deleted), and one with parts that do not
// read keeps the rest, leaving a copy of itself beside it. Writing skips a text equal to what
// the file holds, and encodes again only the records that changed since the last write.

#include "core/storage/json.h"
#include "core/storage/settings.h"
#include "core/storage/stages.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace vorela {

// One recording's record. Serialised with exactly these nine keys in this order.
struct Rec {
    QString stem;
    qint64 size = 0;
    Stage stage = Stage::Card;
    // The stage's text as read when stage is Stage::Unknown, written back unchanged.
    QString unknownStage{};
    qint64 got = 0;
    qint64 progress = 0;
    std::optional<QString> job{};
    std::optional<QString> error{};
    bool deletedOnCard = false;
    qint64 tried = 0; // ms since the epoch of the last failed analysis; 0 = never
    // The card listing's tag of the file (a time the card may give it); 0 when none, and
    // then not written.
    qint64 tag = 0;

    Json toJson() const;
    // Throws FormatError for a missing stem or a value of the wrong type.
    static Rec fromJson(const Json &obj);
    bool operator==(const Rec &) const = default;
};

// Insertion-ordered stem -> Rec. A Rec keeps its address while it is in the map, so a
// pipeline step may hold a pointer to it across waits.
class RecMap {
public:
    Rec *find(const QString &stem);
    const Rec *find(const QString &stem) const;
    bool contains(const QString &stem) const { return m_index.contains(stem); }
    // Replaces the record of the same stem in place, or appends.
    Rec &put(Rec rec);
    void remove(const QString &stem);
    void clear();
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    // In insertion order.
    const QList<std::shared_ptr<Rec>> &all() const { return m_list; }
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }

private:
    QList<std::shared_ptr<Rec>> m_list;
    QHash<QString, std::shared_ptr<Rec>> m_index;
};

// What a state file's text holds. Reading keeps everything that reads: a bad record (or a
// "settings" that is not an object) is left out and named in leftOut.
struct StateContents {
    Json settings = Json::object();
    RecMap recs;
    QStringList leftOut;
};
// Reads a state file's text; throws FormatError when it cannot be decoded as an object.
StateContents readStateText(const QByteArray &bytes);

class StateFile {
public:
    explicit StateFile(QString path);
    const QString &path() const { return m_path; }

    // What a read found; `warning` tells the user what was set aside or left out (empty when
    // the file read whole or does not exist).
    struct Loaded {
        bool found = false; // the file exists (it may still have been set aside)
        Settings settings;
        RecMap recs;
        QString warning;
    };
    Loaded read();
    // The file's text for this state (compact, the secrets left out).
    QByteArray encode(const Settings &settings, const RecMap &recs) const;
    // Writes the text through the temporary name unless it is what the file already holds
    // (`always` writes it anyway); true when it wrote. Throws FileError.
    bool write(QByteArray text, bool always = false);

private:
    // A free name beside the file for a copy of a broken one.
    QString asideName() const;
    // Renames a file that cannot be decoded aside; the message for the user.
    QString setAside(const QString &reason) const;
    void encodeAhead(const RecMap &recs);

    QString m_path;
    // The file's text as this run last wrote it (or found it, when it read back as the same
    // text); a write of the same text again writes nothing.
    QByteArray m_saved;
    mutable QHash<const Rec *, std::pair<Rec, QByteArray>> m_recTexts;
    // Many records encoded on another thread after a read, so that the first write (which has
    // no record's text yet) takes them instead of encoding thousands at once.
    struct RecTextsAhead {
        std::atomic_bool done{false};
        QHash<const Rec *, std::pair<Rec, QByteArray>> byRec; // as m_recTexts
    };
    mutable std::shared_ptr<RecTextsAhead> m_recTextsAhead;
};

} // namespace vorela
