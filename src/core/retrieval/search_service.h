#pragma once
// The search over the store's scenes, one for every reader of the library: the window and the
// agents' server ask it alike. It follows the Store and answers queries over its scenes as the
// lists show them (the scenes, their order, tiers and snippets as search.h ranks them) and over
// the drafts.
//
// Answers come from the search file in the private data folder (search_file.h, read through
// posting_index.h), which keeps the search's work across runs:
//   - At start the file is opened and checked on a worker; one that is missing, damaged, of
//     another version or of another library opens as none.
//   - The store's list is matched to the file's docs by what each scene's map holds (its key),
//     so a result changed while the program was closed is seen: its scenes wait. A big list
//     (the older part of a big library joining) is keyed a part at a time between other events.
//   - Scenes the file does not hold wait for the next file and are folded by each search
//     meanwhile. A while after scenes came to wait (the same idle wait as before: after a big
//     library's older part joined, or after a change), the next file is made on a worker, from
//     the docs of the one before and the waiting scenes, written through a temporary and a
//     rename, and mapped; a change while one is made makes the next one follow, never two at
//     once. Quitting meanwhile stops it between two parts; the file in place stays whole.
// Until a file holds all but a few of the scenes listed (the very first start, a file that did
// not open), the in-memory index answers: made while idle, a slice at a time (a big library
// never holds a turn of the event loop); a query that comes first brings it up to date itself.
// A reader that must not write (the agents' server, beside the app) only opens the file the app
// wrote, again once the app replaced it, and otherwise searches as the in-memory index does.
//
// An answer is found a part at a time: its leading hits (more than the tallest window shows)
// before it is first given, the rest in slices the one who asked paces (the window after each
// of its paints, so the first screenful is on screen within a frame), or all at once.
//
// The file and the index are derived and disposable: nothing outside sees more than
// SearchAnswer, warm() and the counts below.

#include "core/retrieval/drafts.h"
#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace vorela {

class Store;

// The hits of one query, ranked, found a part at a time. Valid until its service drops it (the
// store changed, or another query was asked): take it from the service each time.
class SearchAnswer {
public:
    // From the index in memory.
    SearchAnswer(const SearchIndex &index, QString query, qsizetype leading);
    // From the search file: every hit is ranked at once; the leading ones are given first all
    // the same, so that a list shows its first screenful before it takes thousands of rows.
    SearchAnswer(PostingResults results, QString query, qsizetype leading);

    const QString &query() const { return m_query; }
    // The hits whose places are final, in rank order, each with its snippet made when it is
    // first asked for: the leading ones until complete(), then every hit. The list changes only
    // when the answer completes.
    const QList<SearchHit> &hits();
    // Whether every scene was met (hits() then holds every hit).
    bool complete() const;
    // Finds more for about budgetNs; returns whether the answer is now complete.
    bool findMore(qint64 budgetNs);
    // Finds every hit now.
    void findAll();
    // The number of hits found whose places are final (every hit once complete).
    qsizetype count() const;
    // Hit i (< count()) with its snippet made now.
    SearchHit hit(qsizetype i) const;
    // Whether the scene is a hit, wherever it ranks (also among those not found yet).
    bool matches(const Scene &scene) const;
    // The best-ranked hit among the scenes that pass keep, found without the others.
    std::optional<Scene> firstAmong(const std::function<bool(const Scene &)> &keep) const;
    // Whether it was answered from the search file.
    bool fromFile() const { return m_file.has_value(); }

private:
    QString m_query;
    std::optional<SearchResults> m_results; // from the index in memory
    std::optional<PostingResults> m_file;   // from the search file
    qsizetype m_given = 0;                  // of m_file: the hits given so far
    std::optional<QList<SearchHit>> m_hits; // made when asked, again once complete
};

// Where the service keeps its search file: written there (the app), or only read (a process
// beside the app, which never writes into its folder).
enum class SearchFileMode { Write, ReadOnly };

// When the service opens its file for the library: at once, or once told to (open()). A window
// opens it after its first frame is painted, so that reading and checking a file of a hundred
// megabytes and more takes nothing from that frame.
enum class SearchFileOpening { Now, WhenTold };

// What the service did with search files since it was made (for tests of the reuse).
struct SearchFileCounts {
    int opened = 0;       // files opened that matched
    int written = 0;      // files made and written
    qsizetype folded = 0; // scenes folded into the files made
};

class SearchService : public QObject {
    Q_OBJECT
public:
    // The in-memory index is made, and the next file begun, in slices of this many scenes,
    // starting this long after the library is in (or after a change, while idle).
    static constexpr int kWarmDelayMs = 1500;
    static constexpr qsizetype kWarmSlice = 120;
    // Hits found before an answer is first given, and how long each later slice of the rest
    // may take in the window.
    static constexpr qsizetype kLeadingHits = 40;
    static constexpr qint64 kFindSliceNs = 6'000'000;
    // The most scenes waiting for the next file that every search folds for itself (a fraction
    // of a millisecond each, a transcript read from disk among it); past it the in-memory index
    // answers until the next file is in.
    static constexpr qsizetype kMostFoldedPerSearch = 48;
    // How long one part of taking a big list, or of preparing the next file, may hold the
    // event loop.
    static constexpr qint64 kStepNs = 4'000'000;

    // Follows store (borrowed; it outlives the service), from now on. With a private data
    // folder, answers from the search file kept there; without, from the index in memory only.
    explicit SearchService(Store *store, QString dataDir = {},
                           SearchFileMode mode = SearchFileMode::Write, QObject *parent = nullptr);
    // The same, opening the file when `opening` says. Until it is told, a search opens it
    // itself (and waits for it).
    SearchService(Store *store, QString dataDir, SearchFileMode mode, SearchFileOpening opening,
                  QObject *parent = nullptr);
    // Stops a file being made (the one in place stays as it was) and waits for its thread.
    ~SearchService() override;

    Store *store() const { return m_store; }
    // Opens the file for the library now (on a worker when writing), if it was held
    // (SearchFileOpening::WhenTold); else does nothing.
    void open();
    // Whether the opening is still held.
    bool held() const { return m_held; }

    // The answer to query, from the index brought up to date first if it is not; the last
    // query's answer is kept until the store changes.
    SearchAnswer &answer(const QString &query);
    // The answer kept for query, if the store did not change since it was given; else none.
    SearchAnswer *kept(const QString &query);
    // The drafts matching query (title hits first), kept likewise.
    const QList<DraftHit> &draftHits(const QString &query);
    // Lets go of what was found for the last query (its hits hold scenes and their snippets'
    // source): the one who asked has left it, or asks again afresh.
    void forgetAnswers();
    // The scenes searched: the store's scenes as the lists show them (no noise, newest first),
    // kept until the store changes.
    const QList<Scene> &scenes();

    // The wait before the index or the next file is made while idle (tests shorten it), and
    // whether searches are answered from something that holds every scene as the store lists
    // them now (a file, with at most a few scenes folded per search, or the whole index).
    QTimer *warmTimer() const { return m_warmTimer; }
    bool warm() const;
    // Whether a file is being opened or made now.
    bool working() const { return m_worker != nullptr; }
    const SearchFileCounts &fileCounts() const { return m_counts; }
    // For tests: runs on the worker once a file is made, before it is written, with the flag
    // that stops it (set when the service goes).
    void setBuildHook(std::function<void(const std::atomic_bool &stop)> hook) {
        m_buildHook = std::move(hook);
    }

signals:
    // A file began to be made (tests change the store or quit right then).
    void building();
    // A file was opened, made or found missing; the answers stay as they were.
    void fileSettled();

private:
    struct Work;
    struct Listing;
    struct Preparing;

    // Forgets what was derived from the store when its view version moved since, and the
    // file when the library moved.
    void follow();
    void storeChanged();
    // Starts the wait before warming, unless warming is under way; after a big library's
    // older results are in.
    void warmLater();
    // After the wait: the next file begun when scenes wait, the index in memory warmed while
    // the file cannot answer.
    void idle();
    // Makes the in-memory index a slice at a time (see the header).
    void warmSlice();
    // The in-memory index holding the current scenes (made or updated now).
    const SearchIndex &currentIndex();

    // -- the search file --
    bool usesFile() const { return !m_dataDir.isEmpty(); }
    QString libraryId() const;
    // The file answers: the list of now is taken, a file is in and few scenes wait.
    bool fileAnswers() const;
    // The next file is to be made (writing, list taken, scenes waiting or no file, nothing
    // being made or opened, the library all in).
    bool buildDue() const;
    // Opens the file for the library of now (on a worker when writing; here when reading).
    void openFile();
    // Reading only: opens the file again when the app replaced it since.
    void reopenIfReplaced();
    // The list of now taken into the file's index: one part per turn, or all now.
    void listStep(bool all);
    // The next file's input prepared a part per turn (the waiting scenes' maps copied), then
    // made on a worker.
    void prepareStep();
    void startWorker(std::shared_ptr<Work> work);
    static void runWork(Work &work, const std::atomic_bool &cancel);
    // What the worker handed back, on this thread (when it finished, or when waited for).
    void takeWork();
    // Waits for a file being opened (a search that comes first), not for one being made.
    void awaitOpen();
    void stopWorker();
    // Lets go of the in-memory index once the file answers and no answer of its is kept.
    void dropIndexIfUnused();

    Store *m_store;
    QString m_dataDir; // empty: no file
    SearchFileMode m_mode;
    bool m_held = false; // the opening waits for open()
    QTimer *m_warmTimer;
    QTimer *m_sliceTimer;
    QTimer *m_stepTimer;         // the next part of taking a list or preparing a file
    bool m_warming = false;      // a slice of the index is queued
    bool m_waitsForLoad = false; // the wait starts when the store's load is done
    quint64 m_version = 0;       // the store's view version that what is below was made from
    std::optional<QList<Scene>> m_scenes;
    std::optional<SearchIndex> m_index;
    bool m_stale = true; // the index has not taken the current scenes
    std::unique_ptr<SearchAnswer> m_answer;
    std::optional<std::pair<QString, QList<DraftHit>>> m_draftHits;

    PostingIndex m_postings;
    QString m_fileLibrary;  // the library the file (or its opening) is for
    bool m_taken = false;   // m_postings holds the list of m_version
    bool m_opened = false;  // an opening for m_fileLibrary was done or is under way
    QDateTime m_fileTime;   // of the file opened last (reading only)
    qint64 m_fileSize = -1; // likewise
    std::unique_ptr<Listing> m_listing;
    std::unique_ptr<Preparing> m_preparing;
    QThread *m_worker = nullptr;
    std::shared_ptr<Work> m_work; // what m_worker was given and hands back
    std::shared_ptr<std::atomic_bool> m_cancel;
    SearchFileCounts m_counts;
    std::function<void(const std::atomic_bool &)> m_buildHook;
};

} // namespace vorela
