#pragma once
// The library: one ordinary folder with everything the app makes for the user (day files,
// notes by category, transcripts, audio, the ideas and subject files, templates, the writing
// style, the quick-action buttons and drafts). Library names every path in it, bootstraps the
// folder, reads back what the user may edit there, and writes the Markdown files
// (library_writers.cpp; the day, ideas and subject files, derived from every result file, in
// shared_files.cpp).
//
// Stems that come from outside (card, inbox, result file names) are checked with checkStem
// before they become a path, so no stem can leave its folder.

#include "core/library/result_scan.h"
#include "core/library/templates.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// One writer at a time per shared file. The ideas and subject files are read, changed and
// written whole by many scenes; a note redo may write one while a pass writes it too. A
// writer awaits `TurnFor(path)` and holds the returned FileTurn for its read-change-write,
// so no section is lost. Turns are process-wide (two Library objects on one folder share
// them) and handed over in arrival order.
class FileTurn {
public:
    explicit FileTurn(QString key) : m_key(std::move(key)) {}
    FileTurn(FileTurn &&other) noexcept;
    FileTurn(const FileTurn &) = delete;
    FileTurn &operator=(const FileTurn &) = delete;
    FileTurn &operator=(FileTurn &&) = delete;
    ~FileTurn();

private:
    QString m_key;
};

class TurnFor {
public:
    explicit TurnFor(const QString &path);
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h);
    FileTurn await_resume();

private:
    QString m_key;
};

class Library {
public:
    explicit Library(QString dir);

    // Paths; none of them touches the disk. The stem-based ones throw FileError for a stem
    // that could leave its folder.
    QString path() const { return m_dir; }
    QString hiddenDir() const; // root + "/.pemmo"
    QString tempDir() const;   // root + "/.pemmo/tmp", where whole-file writes stage (files.h)
    QString data(const QString &stem) const;
    QString audio(const QString &stem) const;
    // The card's original recording, kept beside the converted audio only when the service
    // never delivered that: root + "/录音/" + stem + ".opus".
    QString audioOriginal(const QString &stem) const;
    QString transcript(const QString &stem) const;
    QString templateFile(const QString &category) const;
    QString styleFile() const;
    QString quickActionsFile() const;
    QString ideasFile() const;
    QString subjectsDir() const;
    QString subjectFile(const QString &subject) const;
    QString daysDir() const;   // root + "/每日"
    QString draftsDir() const; // root + "/成稿"

    // The folders this app writes files into (not below them): where an interrupted write can
    // have left its temporary behind.
    QStringList writtenFolders() const;
    // Reads a Markdown file of this library that the user may have edited: a regular file
    // inside the library (after links), of bounded size. Throws FileError otherwise.
    QString readText(const QString &path) const;

    // HOME + "/Documents/阿禾录音卡", not created.
    static QString defaultDir();
    // Why a path cannot hold a library, or none when it can (as far as can be told before
    // moving there): it is a file, or a folder this user cannot create files in. A path that
    // does not exist yet is made by ensure().
    static std::optional<QString> unusableFolder(const QString &path);

    // Whether the root folder is there. A library in use can vanish (its disk unmounted, the
    // folder moved by a sync engine or the user); it is then waited for, never made again empty.
    bool present() const;
    // Throws FileError with missingMessage() when the root folder is not there.
    void checkPresent() const;
    // What the user reads while the library's folder cannot be found.
    static QString missingMessage(const QString &path);

    // Makes the folders and every missing default file; never overwrites a file. Keeps the
    // lines that tell a sync engine to skip this app's temporaries in the root's ".stignore".
    // A root that is not there is made only with makeRoot (a first start, a folder the user
    // picked); otherwise ensure() fails with missingMessage().
    QCoro::Task<> ensure(bool makeRoot = true) const;
    // Adds to root + "/.stignore" whichever of this app's ignore lines it lacks, after the
    // user's own lines, which stay as they are. A file that cannot be read, or a link, is left.
    void keepSyncIgnores() const;

    // The template in use for a category (already passed through catKey): the user's file
    // trimmed, or the default. Throws FileError when the file exists but cannot be read.
    QString templateFor(const QString &category) const;
    // The user's writing style through cleanStyle; empty on any failure.
    QString writingStyle() const;
    // The quick-action buttons: the user's file parsed (cached by modification time), or the
    // default table. Never fails.
    QuickActionTable quickActionsTable() const;

    // --- writers (library_writers.cpp) ---

    // Replaces the day file of `day` with the given scenes, in the given order; a file that
    // already holds exactly those bytes is not written.
    QCoro::Task<> writeDay(QString day, QList<Scene> scenes) const;
    // Writes the scene's note and records its path under "file" (absolute, as every version
    // of the app reads it); returns the path. The ideas and subject files are derived from
    // the result files afterwards (rebuildIdeas, rebuildSubject).
    QCoro::Task<QString> writeNote(Scene scene) const;
    // Replaces the transcript file of a stem. `lines` is an array of [time, text, ...].
    QCoro::Task<> writeTranscript(QString stem, QString start, Json lines) const;

    // --- derived files (shared_files.cpp) ---
    // The day file, the ideas file and a subject file are rebuilt from every result file in
    // the hidden folder (whichever computer wrote it, read as it is now), sorted by start,
    // scene id and stem, with no path or time of this computer in them: two computers with
    // the same result files write the same bytes. A file is written only when its bytes
    // change. The user's own text in the ideas and subject files (anything outside the app's
    // sections, and sections of scenes no result file holds, which may come from a result not
    // synced here yet) is merged from the file as it is on disk and kept after the section it
    // followed.
    // `gone` names scenes that just left their result file: a section of theirs is the app's to
    // drop although no result file holds it any more (another rebuild may have written it back
    // from the result file before it changed).
    QCoro::Task<> rebuildDay(QString day) const;
    QCoro::Task<> rebuildIdeas(QSet<QString> gone = {}) const;
    // The subject file of `subject` (every subject with the same safe name shares it).
    QCoro::Task<> rebuildSubject(QString subject, QSet<QString> gone = {}) const;
    // The result files' scenes, as last refreshed by a rebuild.
    const ResultScan &scan() const { return *m_scan; }

    // The note a scene's "file" names, in this library: the value may be a path that another
    // computer recorded, or this one before the library moved. Empty when it names no note
    // of a library (see noteInLibrary).
    QString notePath(const QString &file) const;
    // Whether path is a note this app writes: "<day> <HH.mm> <title>.md" directly inside a
    // category folder of this library. Only such files are ever deleted as old notes.
    bool ownsNote(const QString &path) const;
    // Deletes an old note when it is one of this app's notes (ownsNote); anything else stays.
    void removeNote(const QString &path) const;
    // Takes every section of `id` out of a shared file (the ideas or a subject file).
    QCoro::Task<> removeSections(QString path, QString id) const;
    // The safe names of the subjects that already have a file, in code-unit order.
    QStringList subjects() const;
    // Earlier visits to a subject without the section of `id`; empty when none.
    QString subjectHistory(const QString &subject, const QString &id) const;

private:
    QString m_dir;
    std::shared_ptr<ResultScan> m_scan = std::make_shared<ResultScan>();
    // (modification time in ms, parsed table) of the quick-actions file.
    mutable std::optional<std::pair<qint64, QuickActionTable>> m_quickActionsCache;
};

// Moves results and audio kept in the private data folder by older versions into the
// library; the library's copy wins when both exist. The old folders stay, empty.
QCoro::Task<> migrateOld(QString dataDir, const Library *library);

// A file-name-safe form of a title or subject: no \ / : * ? " < > | and no control
// characters (C0, C1, line and paragraph separators, bidirectional overrides and marks),
// trimmed, "未命名" when empty, at most 40 characters.
QString safe(const QString &name);

// The note's Markdown.
// `audioFile`: the recording's audio as the library holds it, relative to its root; empty for
// the converted audio ("录音/<stem>.m4a").
QString noteMd(const Scene &scene, const QString &audioFile = {});
// A note body built from the older scene keys.
QString legacyBody(const Scene &scene);
// A position in a recording: m:ss below an hour, h:mm:ss from an hour on.
QString clockOf(double seconds);
// Hour and minute with two digits joined by the separator.
QString _hm(const QDateTime &time, const QString &separator = QStringLiteral(":"));
// "**[" + time + "]** " + text + "  "
QString transcriptLine(const QString &time, const QString &text);
// Where a note's recorded path lies relative to a library root: the part after root when it
// is inside; a relative path as it is (never one that climbs out); else, for a path of another
// computer or of the library before it moved, "<category folder>/<note name>" when its last
// two parts have that form. Empty when the path names no note of a library.
QString noteInLibrary(const QString &root, const QString &file);
// Writes text through writeFileAtomic unless the file already holds exactly its bytes: a file
// that a sync engine shares is touched only when it changes. Returns whether it wrote.
bool writeTextIfChanged(const QString &path, const QString &text);
// A shared file (the ideas or a subject file) with exactly `sections` ((id, text), in that
// order) as its app sections. The other text of `current` (none: the file does not exist, and
// `header` starts it) stays: before the first section, or after the section it followed, or,
// when that one goes, after the nearest earlier one that stays. A section of an id
// neither among `sections` nor `owned` (the app derives no section for it) counts as other
// text. Parts are joined by one blank line; the file ends in "\n".
QString mergeSections(const std::optional<QString> &current, const QString &header,
                      const QList<std::pair<QString, QString>> &sections,
                      const std::function<bool(const QString &)> &owned);
// The section rule of the shared files: replaces the scene's marked section in place, or
// appends it after the text without its trailing white space.
QString applySection(const QString &current, const QString &id, const QString &section);

} // namespace vorela
