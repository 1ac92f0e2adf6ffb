#pragma once
// The Store owns the app's persistent state: the settings, one Rec per recording, the scenes
// loaded from the library's result files and the current Library, all behind accessors. It is
// the one owner and notifier; its files are read and written by units of their own: the
// state file (state_file.h), the result files (result_files.h), everything of one recording
// in the library (library/recording_files.h) and the older results of a big library, read on
// a worker (older_results.h). It offers the views the screens list. Listeners connect to
// changed(), which fires after every save, reload, result write and drafts refresh.
//
// The two secret settings ("token" and "llm"."key") never reach the state file: save()
// keeps them in the credential store and load() puts them back into the settings. The
// credential store is the one the Store was made with (the system keyring), or the secret file in
// the private data folder when the "secretsInFile" setting is true. A secret whose read failed is
// "unread": unknown, not absent. It is read again when it is next needed and never cleared
// meanwhile.

#include "core/library/library.h"
#include "core/retrieval/draft.h"
#include "core/storage/json.h"
#include "core/storage/result_files.h"
#include "core/storage/scene.h"
#include "core/storage/scene_cache.h"
#include "core/storage/scene_index.h"
#include "core/storage/scene_listing.h"
#include "core/storage/settings.h"
#include "core/storage/speakers.h"
#include "core/storage/state_file.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class CredentialStore;
class FileCredentialStore;
struct ResultFile;
struct OlderResults;

// What the read-only refreshes of a Store read, since it was made: result files parsed, and
// result files taken from the scene cache.
struct ReadOnlyCounts {
    qsizetype parsed = 0;
    qsizetype fromCache = 0;
};

// How a big library is loaded newest days first: the files of the newest `days` days are read
// before load() returns, with at most `maxUnknown` of them unknown to the scene cache (each of
// those is parsed); a library of `minFiles` result files or fewer is read whole.
struct QuickStart {
    int days = 14;
    qsizetype minFiles = 200;
    int maxUnknown = 48;
};

class Store : public QObject {
    Q_OBJECT
public:
    // keyring keeps the secrets unless the user chose the secret file, and must outlive the
    // Store; without one they are kept in memory for the Store's life.
    explicit Store(QString dir, CredentialStore *keyring = nullptr, QObject *parent = nullptr);
    // The state as the app left it, read for a process that runs beside the app, which writes
    // nothing: no folder, state file, migration or cache (a store read this way is never
    // load()ed or saved). Reads the state file's settings and records (one that does not read
    // leaves both empty; setting it aside is the app's to do), the library it names, and that
    // library's result files as load() lists them, each from the scene cache where the cache
    // knows it as it is (the cache is replaced by renaming, so it reads whole while the app
    // runs). Called again, it reads only what changed on disk since: the state file when its
    // time or size changed, and, when the library's hidden folder changed (the app replaces
    // result files by renaming, which touches the folder), the result files whose time or
    // size changed; the others keep their scenes, the very maps. Emits changed() when the
    // scenes changed.
    void refreshReadOnly();
    const ReadOnlyCounts &readOnlyCounts() const;
    ~Store() override;

    const QString &dir() const { return m_dir; }
    QString stateFile() const { return m_dir + QStringLiteral("/state.json"); }

    // The settings (including the secrets while the app runs). A change is written by the next
    // save().
    const Settings &settings() const { return m_settings; }
    Settings &settings() { return m_settings; }

    // Every recording the app knows, in the state file's order.
    const RecMap &recs() const { return m_recs; }
    // The record of a stem to change in place (it keeps its address while it is in the map,
    // so a pipeline step may hold it across waits); null when there is none. A change is
    // written by the next save().
    Rec *record(const QString &stem) { return m_recs.find(stem); }
    // Replaces the record of the same stem in place, or appends it.
    Rec &putRecord(Rec rec) { return m_recs.put(std::move(rec)); }
    void removeRecord(const QString &stem) { m_recs.remove(stem); }

    // The scenes of every result file loaded from the library.
    const SceneIndex &byStem() const { return m_byStem; }
    // The library folder; none only until load() has set it.
    const std::shared_ptr<Library> &library() const { return m_library; }

    // For a store that is not loaded from its data folder (the vorela-mcp reader, which reads
    // the results itself, and tests): a library and the scenes read from it take the place of
    // what load() would have put; the scenes of one stem are held in memory as putResult()
    // holds them, without writing anything; drafts listed elsewhere are shown until the next
    // refreshDrafts().
    void useLibrary(std::shared_ptr<Library> library) { m_library = std::move(library); }
    void useScenes(SceneIndex scenes);
    void useScenesOf(const QString &stem, QList<Scene> scenes);
    void useDrafts(QList<Draft> drafts) { m_draftCache = std::move(drafts); }

    // Reads the state file, opens the library, migrates old data, loads every result.
    // With `newestFirst`, a big library lists its newest days first: load() returns once
    // those are in, the older results are read on a worker thread, and they join the views
    // with one changed() followed by loaded(). Otherwise every result is in when it returns.
    // Nothing writes a result while loading() (the sync engine waits for loaded()); a scene
    // of the newest days written meanwhile is kept over what the worker read.
    // A state file that cannot be decoded is renamed aside (never deleted), the app starts
    // empty and loadWarning() says so. One that decodes keeps everything that reads: a bad
    // record (or a "settings" that is not an object) is left out, named in loadWarning(), and
    // a copy of the file stays beside it.
    QCoro::Task<> load(std::optional<QuickStart> newestFirst = std::nullopt);
    // Queues one write of the state file. Writes happen one at a time in call order; each
    // writes the state of the moment its turn comes; a failure reaches only its own caller.
    // A save whose text equals what the file already holds (and that stored no secret)
    // writes nothing and does not emit changed().
    QCoro::Task<> save();
    // Reloads every result file of the current library (see load for `newestFirst`).
    QCoro::Task<> reload(std::optional<QuickStart> newestFirst = std::nullopt);
    // The older results of a newest-first load are still being read.
    bool loading() const { return m_loader != nullptr; }
    // Has digest read from every scene of a newest-first load's older part on the threads that
    // read it (set before load(); it must read the map and stem only, and be safe to run on
    // several threads at once).
    void setDigester(SceneDigester digest) { m_digester = std::move(digest); }
    // The digests of the older part's scenes, by map, once it joined and while the scenes did
    // not change since; handed over once (none after).
    std::optional<SceneDigests> takeDigests();
    // Switches to another library folder (nothing is copied) and saves. Throws FileError for a
    // folder the notes cannot be written to, before anything changes; on any later failure the
    // old library and its setting are back (and saved, when the new one was) before it throws.
    QCoro::Task<> moveLibrary(QString path);
    // The library in use was not there at load (its folder unmounted or moved away): load()
    // opened nothing of it, made nothing there, and it is waited for. A first start with the
    // default folder makes that folder instead.
    bool libraryAwaited() const { return m_libraryAwaited; }
    // Opens an awaited library that is back: bootstrap, migration, every result loaded.
    // Returns whether the library is open (false while it is still not there).
    QCoro::Task<bool> openAwaitedLibrary();

    // Files of a stem; throw FileError for a stem that could leave its folder.
    QString result(const QString &stem) const;
    QString audio(const QString &stem) const;
    QString raw(const QString &stem, bool part = false) const;
    // The audio the player plays: the converted audio, or the card's original kept in the
    // library when the service never delivered it.
    QString playableAudio(const QString &stem) const;
    // The decoded result file; none when it does not exist.
    std::optional<Json> readResult(const QString &stem) const;

    // Writes a result and everything derived from it (notes, result file, day files);
    // returns the result as written (its scenes now carry "file").
    QCoro::Task<Json> putResult(QString stem, Json result);
    // Replaces one scene inside its result and rewrites it.
    QCoro::Task<> putScene(Scene scene);
    // Takes in the result files that changed on disk since this store read or wrote them
    // (another computer's, through a synced library): each one's scenes replace what the
    // store held of its stem. A file that does not read keeps the scenes held before and is not
    // read again until it changes; a file that is gone keeps its scenes too (a folder that went
    // away is not an empty library). Does nothing while the older results of a big library are
    // still being read. The listing runs on a worker. `changed` when some scenes changed (changed()
    // was then emitted). With the scenes held before and read now of every stem that changed, for
    // the shared files derived from them (putSharedFiles), which the caller writes.
    struct TakenIn {
        bool changed = false;
        QList<Scene> earlier;
        QList<Scene> now;
    };
    QCoro::Task<TakenIn> takeInResults();
    // The speaker names of a recording (core/speakers.h); none when its result file is absent.
    // Reads past the transcript and the scenes, so it costs little even for a long recording.
    SpeakerNames speakerNames(const QString &stem) const;
    // Names a speaker of a recording (an empty name takes it away) and rewrites its result.
    QCoro::Task<> nameSpeaker(QString stem, QString label, QString name);

    // Views, made once per change of the scenes held (scenes() shares one list among its
    // readers).
    QList<Scene> scenes() const;
    SceneGroups days() const;
    SceneGroups byCategory() const;
    QList<Rec> pending() const;
    QList<Draft> drafts();
    void refreshDrafts();

    // Changes whenever what the lists show may have changed (the loaded scenes or the drafts);
    // a save of records and settings alone leaves it. Screens rebuild their lists only when
    // it moved.
    quint64 viewVersion() const { return m_viewVersion; }

    // A message for the window when the state file had to be set aside at load; else empty.
    QString loadWarning() const { return m_loadWarning; }

    // -- secrets --
    // The names of the secrets in the credential store.
    static const QString kTokenSecret;  // "token"
    static const QString kLlmKeySecret; // "llm.key"
    static const QString kAsrKeySecret; // "asr.key"
    // The secret file in the private data folder, used when secretsInFile() is true.
    QString secretFile() const { return m_dir + QStringLiteral("/secrets.json"); }
    // The "secretsInFile" setting is true.
    bool secretsInFile() const;
    // Where the secrets are kept now: the secret file, or the keyring the Store was made with.
    CredentialStore *credentials();
    // Whether the last read of a secret failed, so its value is unknown (not absent).
    bool secretUnread(const QString &name) const { return m_unreadSecrets.contains(name); }
    // Reads again every unread secret; a value found goes into the settings unless they hold
    // a non-empty one by now (typed in meanwhile). Secrets still unread stay so.
    QCoro::Task<> rereadSecrets();
    // The device token for a cloud client that has none: the "token" setting, read again
    // first when it is unread; empty when there is none. Throws CredentialError while it
    // cannot be read: registering a new token then would lose every job of the old one.
    QCoro::Task<QString> knownToken();
    // Before the own model is asked without a key: reads the key again when it is unread;
    // throws CredentialError while it still cannot be read.
    QCoro::Task<> recoverModelKey();
    // Moves the secrets into the secret file (on) or back to the keyring the Store was made with
    // and removes the file (off), and saves the setting. Unread secrets stay where they are.
    QCoro::Task<> keepSecretsInFile(bool on);
    // The messages about the secrets since start (a keyring that did not answer, a secret
    // file that cannot be read), in order; each also comes through notice().
    const QStringList &secretNotices() const { return m_secretNotices; }

signals:
    void changed();
    // A newest-first load has every result in.
    void loaded();
    // A message for the user about where the secrets are kept.
    void notice(const QString &message);

private:
    // Reads `rest` on a worker thread, writes the scene cache with `entries` and what it
    // read, and merges the scenes in (stems ordered as in `order`).
    void _loadInBackground(QList<ResultFile> rest, SceneCacheEntries entries, bool cacheStale,
                           QStringList order);
    // Joins what the worker read to the views (it has ended).
    void _joinOlder(OlderResults &job);
    // Stops a background load and waits for its thread.
    void _stopLoader();
    QCoro::Task<> restoreSecrets();
    QCoro::Task<> storeSecrets();
    void _secretNotice(const QString &message);

    QString m_dir;
    Settings m_settings;
    RecMap m_recs;
    SceneIndex m_byStem;
    std::shared_ptr<Library> m_library;
    // Drafts listed from the library; none means the next drafts() lists them again.
    std::optional<QList<Draft>> m_draftCache;
    QString m_loadWarning;
    bool m_libraryAwaited = false;
    StateFile m_stateFile;
    quint64 m_viewVersion = 0;
    // The listing the views are made from (scenes sorted newest first, each with its category
    // row), kept for the generation of byStem it was made from: days, categories and the
    // scene list share one listing per change.
    mutable std::shared_ptr<const ListedScenes> m_listed;
    const ListedScenes &listed() const;
    // The days made from the listing of that same generation (made on the reader's thread
    // when the older part of a big library joins).
    struct DaysOf {
        quint64 generation = 0;
        SceneGroups days;
    };
    mutable std::shared_ptr<const DaysOf> m_days;
    // The scene list made from the listing of that same generation (likewise): a list of tens
    // of thousands of scenes costs a turn of the UI thread to copy out of the listing, and
    // every reader of scenes() shares this one.
    struct ScenesOf {
        quint64 generation = 0;
        QList<Scene> scenes;
    };
    mutable std::shared_ptr<const ScenesOf> m_sceneList;
    // The secret values known to be in the credential store (key -> value).
    QHash<QString, QString> m_storedSecrets;
    // Secrets whose last read failed.
    QSet<QString> m_unreadSecrets;
    FileCredentialStore *m_fileSecrets = nullptr; // a child, made when first used
    CredentialStore *m_keyring = nullptr;         // given, or a child kept in memory
    // What the read-only refreshes compare with the files (store_reading.cpp).
    struct ReadOnly;
    std::shared_ptr<ReadOnly> m_readOnly;
    void readResultsReadOnly(const QString &hiddenDir);
    // Each result file's size and modification time (ms) as this store last read or wrote
    // it, by stem: what takeInResults() compares with the disk (store_taking_in.cpp).
    QHash<QString, std::pair<qint64, qint64>> m_seen;
    void _seeResult(const QString &stem);
    SceneDigester m_digester;
    SceneDigests m_digests;
    quint64 m_digestsGeneration = 0; // of m_byStem when they joined
    QThread *m_loader = nullptr;     // a child while it reads
    // The listing of the result files takeInResults() compares, while it runs.
    std::unique_ptr<QThread> m_takeInList;
    std::shared_ptr<std::atomic_bool> m_cancelLoad;
    QStringList m_secretNotices;
};

} // namespace vorela
