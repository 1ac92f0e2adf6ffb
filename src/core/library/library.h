#pragma once
// The library: one ordinary folder with everything the app makes for the user (day files,
// notes by category, transcripts, audio, the ideas and subject files, templates, the writing
// style, the quick-action buttons and drafts). Library names every path in it, bootstraps the
// folder, reads back what the user may edit there, and writes the Markdown files
// (library_writers.cpp).
//
// Stems that come from outside (card, inbox, result file names) are checked with checkStem
// before they become a path, so no stem can leave its folder.

#include "core/library/templates.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <coroutine>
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

    // Makes the folders and every missing default file; never overwrites a file.
    QCoro::Task<> ensure() const;

    // The template in use for a category (already passed through catKey): the user's file
    // trimmed, or the default. Throws FileError when the file exists but cannot be read.
    QString templateFor(const QString &category) const;
    // The user's writing style through cleanStyle; empty on any failure.
    QString writingStyle() const;
    // The quick-action buttons: the user's file parsed (cached by modification time), or the
    // default table. Never fails.
    QuickActionTable quickActionsTable() const;

    // --- writers (library_writers.cpp) ---

    // Replaces the day file of `day` with the given scenes, in the given order.
    QCoro::Task<> writeDay(QString day, QList<Scene> scenes) const;
    // Writes the scene's note, records its path under "file", feeds the ideas or subject
    // file; returns the path.
    QCoro::Task<QString> writeNote(Scene scene) const;
    // Replaces the transcript file of a stem. `lines` is an array of [time, text, ...].
    QCoro::Task<> writeTranscript(QString stem, QString start, Json lines) const;
    // The scene's section of the ideas file / of its subject file.
    QCoro::Task<> appendIdeas(Scene scene) const;
    QCoro::Task<> appendSubject(Scene scene) const;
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
// The section rule of the shared files: replaces the scene's marked section in place, or
// appends it after the text without its trailing white space.
QString applySection(const QString &current, const QString &id, const QString &section);

} // namespace vorela
