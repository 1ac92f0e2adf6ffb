#pragma once
// The sync engine: one pass at a time moves every recording from the card through the
// cloud to its notes. A pass imports the inbox, pulls new recordings from the bound card,
// makes sure the device has a cloud token, uploads pulled ones, collects finished
// transcripts and analyses transcribed ones. The inbox and the card never wait on the cloud.
// Every step works from the stage of each record, so a pass that stops anywhere continues at
// the next one.
//
// A library may be shared with other computers through a file-sync engine: what they write
// into it is taken in as it lands, and claims on card recordings (core/sync/claims.h) leave a
// recording that another computer takes in or has finished to it (sync_shared.cpp).
//
// Records are looked up by stem again after every co_await: the record map may change while
// a step waits (the settings dialog can add a record through reanalyze).

#include "core/analysis/analyze.h"
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "core/storage/json.h"
#include "core/sync/asr.h"
#include "core/sync/claims.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace vorela {

class Cloud;
class Llm;
class Settings;
class Store;
struct Rec;

// One card offered for binding.
struct CardChoice {
    QString device;     // the BLE device identifier, stored as the "device" setting
    QString deviceName; // the display label, stored as the "deviceName" setting
    std::optional<int> rssi;
    bool operator==(const CardChoice &) const = default;
};

// How far the pull under way has come: the files this pull downloads, in the card's order,
// and the bytes of all of them. A file the pull is done with (or gave up on) counts whole, so
// the share only grows while the pull lasts.
struct PullProgress {
    int index = 0;   // the file being pulled, from 1; 0 before the first starts
    int count = 0;   // the files this pull downloads
    qint64 done = 0; // bytes held of them
    qint64 total = 0;
    bool operator==(const PullProgress &) const = default;
};

// A copy a file-sync engine made of a recording's file when two computers changed it at once
// (it may hold the only copy of that recording): said once, never loaded, never deleted.
struct SyncConflictNote {
    QString text; // for the status line, naming the recording and where the copy lies
    QString path; // the copy
    bool operator==(const SyncConflictNote &) const = default;
};

// The card status the screens show; written only by the Syncer.
struct CardState {
    bool connected = false;  // a link to the card is open during a pass
    bool connecting = false; // the pass looks for and connects to the card
    std::optional<CardInfo> info;
    std::optional<QString> message; // the last failure or notice for the user
    // Why the last pass could not reach the cloud (uploads and transcripts wait); none when
    // it could.
    std::optional<QString> cloud;
    std::optional<QDateTime> lastSync;
    QList<CardChoice> nearby; // cards found while none is bound (none or several)
    // The downloads of the pull under way; none outside them.
    std::optional<PullProgress> pull;
    // The last look for the card found no usable Bluetooth on this machine.
    bool noBluetooth = false;
    // Why the last save of the state file did not go through (what the passes changed is
    // then held only in memory); none once a save does.
    std::optional<QString> unsaved;
    // The newest conflict copy of a recording's file found in the library, until the user has
    // looked at it (dismissConflict) or it is gone.
    std::optional<SyncConflictNote> conflict;
};

// Every time limit and the clock of the engine, with their defaults. Tests shorten them and
// inject the clock.
struct SyncLimits {
    std::chrono::milliseconds passInterval{30000};   // the periodic pass
    std::chrono::milliseconds progressThrottle{500}; // download progress refreshes
    std::chrono::milliseconds analysisRetry{180000}; // gap before a failed analysis again
    AnalyzerLimits analyzer;                         // windows, scenes and notes per recording
    CardLimits card;                                 // the card client of every pull
    std::chrono::milliseconds scanPoll{300};         // scanNearby waiting for a pass
    // Passes that find a finished job without its converted audio before the card's original
    // recording goes into the library in its place.
    int audioTries = 3;
    // A claim on a card recording (core/sync/claims.h) that its computer has not renewed for
    // this long is taken over; renewed once a quarter of it has passed.
    std::chrono::milliseconds claimStale{3600000};
    // Quiet after a change in the library's hidden folder before it is read (a sync engine
    // lands many files in a row).
    std::chrono::milliseconds takeInDelay{500};
    // Quiet in the hidden folder before the day, ideas and subject files of what was taken in
    // are derived again. The engine brings a batch of result files and the shared files made
    // from them one after another; deriving from half a batch would write bytes the other
    // computer never wrote, and the engine would keep both as a conflict.
    std::chrono::milliseconds sharedQuiet{3000};
    // The user's own transcription service: each request's time limit, scaled to the
    // recording's length, and the size of the pieces a long recording is sent in.
    AsrLimits asr;
    // Milliseconds since the epoch; the system clock when empty.
    std::function<qint64()> now;
};

class Syncer : public QObject {
    Q_OBJECT
public:
    // device id -> an opened link, or null when the card was not seen.
    using FindCard = std::function<QCoro::Task<std::unique_ptr<BleLink>>(QString id)>;
    using ScanCards = std::function<QCoro::Task<QList<CardChoice>>()>;

    // Builds the model client and hooks the cloud's token callback. store and cloud must
    // outlive the engine.
    Syncer(Store *store, Cloud *cloud, FindCard findCard, ScanCards scanCards,
           SyncLimits limits = {}, QObject *parent = nullptr);
    ~Syncer() override;

    // The start-up check, the periodic timer and the first pass (not awaited).
    void start();
    // One pass; returns at once, doing nothing, while another pass or a scan runs. A failure
    // of the re-registration after a rejected token reaches the caller.
    QCoro::Task<> run(bool fromCard = true);
    // Binds the card picked by the user and starts a pass.
    void bind(const CardChoice &choice);
    // A scan for the card picker that never overlaps a pass.
    QCoro::Task<QList<CardChoice>> scanNearby();
    // Marks one recording for analysis and runs a pass without the card.
    QCoro::Task<> reanalyze(QString stem);
    // Whether retranscribe can be asked for the recording: the library holds the card's
    // original of it and the own transcription service has an address.
    bool canRetranscribe(const QString &stem) const;
    // Marks one recording to be sent to the own transcription service again (from the
    // original in the library) and cut again from the new transcript, and runs a pass
    // without the card. A failure shows on the record.
    QCoro::Task<> retranscribe(QString stem);

    // The "device" setting, none when no card is bound.
    std::optional<QString> boundId() const;
    // The "deviceName" setting, or "录音卡".
    QString boundName() const;

    const CardState &state() const { return m_state; }
    bool busy() const { return m_busy; }
    // The model client of the analysis, the ask panel and the note redo. A call holds it
    // until the call has ended, so it never dangles, also past the engine.
    const std::shared_ptr<Llm> &llm() const { return m_llm; }
    // The client of the user's own transcription service.
    Asr *asr() const { return m_asr; }
    Store *store() const { return m_store; }
    Cloud *cloud() const { return m_cloud; }
    const SyncLimits &limits() const { return m_limits; }
    qint64 nowMs() const;

    // The device's time-zone name sent with every upload (deviceTimezone by default).
    std::function<QString()> tz;
    // Installed by the home screen; called after every visible change.
    std::function<void()> onChange;

    // The first step of start(): finished recordings whose scenes came without notes go back
    // to analysis. Nothing is saved.
    void startupCheck();
    // The first step of every pass: takes in transcripts dropped into the inbox folder.
    QCoro::Task<> importInbox();
    // Takes in the result files another computer wrote into the library (Store::takeInResults)
    // and looks for the sync engine's conflict copies of recordings; runs when the library's
    // hidden folder changes, and at every pass.
    QCoro::Task<> takeInOthers();
    // Whether the library's hidden folder is being watched for changes.
    bool watching() const { return !m_watched.isEmpty(); }
    // The user has seen the conflict copy on the status line: it is not said again.
    void dismissConflict();

signals:
    // After every visible change (the same moments as onChange).
    void changed();
    // After every pass, once it is no longer busy, whether or not anything changed.
    void passEnded();
    // A reading of what other computers wrote (takeInOthers) has ended.
    void takenIn();

private:
    // Requests a save of the store (not awaited), then tells the screens.
    void _changed();
    // Requests a save of the store (not awaited); how it went shows in state().unsaved.
    void _save();
    QCoro::Task<> _saveReported();
    // Records how the last save went; tells the screens when that changed.
    void _saved(std::optional<QString> failure);
    // Tells the screens without saving.
    void _notify();
    QCoro::Task<> _pass(bool fromCard);
    // Whether the library's folder is there (an awaited one that is back is opened now); when
    // it is not, the status says so and the pass does nothing else.
    QCoro::Task<bool> _libraryReady();
    QCoro::Task<> _recover(std::exception_ptr failure);
    // One inbox pair into the library, under its stem or the next free "-2", "-3", ... one,
    // and out of the inbox once the library holds it. False when it stays in the inbox as it
    // is: audio with a transcript without a line.
    QCoro::Task<bool> _importOne(QString stem, QString json, QString audio);
    QCoro::Task<> _pull();
    QCoro::Task<> _pullFiles(CardClient *client);
    QCoro::Task<> _download(CardClient *client, RemoteFile file, QString stem);
    // The cloud steps return why the cloud could not be reached, which ends them (the rest
    // waits for the next pass); none when it answered.
    QCoro::Task<std::optional<QString>> _upload();
    QCoro::Task<std::optional<QString>> _collect();
    // A finished job: audio, transcript, result; then the job is deleted at the service.
    QCoro::Task<std::optional<QString>> _finish(QString stem, QString job, Json reply);
    // Deletes a finished record's job at the service and its raw file once the library holds
    // its audio.
    QCoro::Task<std::optional<QString>> _forget(QString stem);
    // _forget for every finished record that still has a job or a raw file.
    QCoro::Task<std::optional<QString>> _settle();
    // The service does not know the record's job: upload again, or say why that cannot be.
    void _jobLost(const QString &stem, const QString &why);
    // Saves now and waits for it; a failure shows in state().unsaved.
    QCoro::Task<> _saveNow();
    // The stem of a listed file: its own, or a new one when the card reused the name.
    QString _stemFor(const RemoteFile &file);
    // The first of base, base + "-2", base + "-3", ... that fits.
    static QString _nextStem(const QString &base, const std::function<bool(const QString &)> &fits);
    bool _libraryHasAudio(const QString &stem) const;
    static QString cloudDownText(const std::exception &e);
    // The own transcription service's step: pulled recordings (with "asr"."own" on) and the
    // ones marked by retranscribe go there; the cloud is never asked about them.
    QCoro::Task<> _transcribeOwn();
    // One recording through the own service: from its raw file (fromLibrary false) or from
    // the original in the library. False when the service failed in a way that holds the
    // others up too (a refused key, a wrong address).
    QCoro::Task<bool> _transcribeOne(QString stem, bool fromLibrary);
    // A digest of what a refused transcription depends on: address, model and key.
    QByteArray _asrFingerprint() const;
    // Runs `work` on a worker thread and waits for it; its failure is thrown here.
    QCoro::Task<> _offThread(std::function<void()> work);
    QCoro::Task<> _analyze();
    // A digest of what a refused key depends on: the model settings (and the device token
    // when the relay is used).
    QByteArray _modelFingerprint() const;
    // Gives every transcribed record without a problem the refused key's text; true when
    // one changed.
    bool _waitForKey();
    QCoro::Task<QString> _register();

    // --- the library shared with other computers (sync_shared.cpp) ---
    // Watches the current library's hidden folder (again, after a move); true when a watch
    // began now.
    bool _watchLibrary();
    void _takeInLater();
    // Conflict copies of result and audio files not said before: the newest goes on the
    // status line.
    QCoro::Task<> _findConflicts();
    // This computer's id among those sharing the library, made on first use (the pull saves
    // it before its first claim).
    QString _machine();
    // The claims of the library's hidden folder, read afresh.
    QList<Claim> _readClaims() const;
    // What the pull does with a listed card file given the claims: the stem it goes under here
    // and whether the pull takes it up (false: another computer is taking it in). One that
    // another computer finished is taken up as a finished record, so nothing is pulled; one
    // this computer pulls is claimed first.
    struct CardTake {
        QString stem;
        bool pull = true;
    };
    CardTake _takeCardFile(const RemoteFile &file, const QList<Claim> &claims);
    // The stems of this computer's records that another computer holds by its claim (taken
    // over): they are left to it. Records it finished become done here.
    QSet<QString> _yielded(const QList<Claim> &claims);
    // Renews this computer's claims that are not done and marks those whose records are.
    void _tendClaims();

    Rec *_rec(const QString &stem) const;
    QStringList _stems() const;
    Settings &_settings() const;

    Store *m_store;
    Cloud *m_cloud;
    FindCard m_findCard;
    ScanCards m_scanCards;
    SyncLimits m_limits;
    CardState m_state;
    // The state as the screens were last told it; a pass that ends on it tells them nothing.
    CardState m_told;
    bool m_busy = false;
    bool m_firstPass = true;
    std::unique_ptr<QThread> m_walk;         // the first pass's look for leftovers of killed writes
    std::unique_ptr<QThread> m_conflictWalk; // the look for conflict copies, while it runs
    QTimer *m_timer = nullptr;
    // Passes that found a finished job's audio missing, by stem (for this run).
    QHash<QString, int> m_audioMisses;
    // Inbox transcripts without a line that came with audio, by file name: how the pair was
    // when the user was told it stays (for this run). It is read again once it changes.
    QHash<QString, QString> m_inboxKept;
    std::shared_ptr<Llm> m_llm;
    // The message of a device token the passes wait for (it could not be read), while shown.
    QString m_tokenWait;
    QFileSystemWatcher *m_watcher = nullptr;
    QString m_watched; // the folder watched; empty when none could be
    bool m_takeInQueued = false;
    // What was taken in and whose shared files wait for the quiet (sharedQuiet).
    QList<Scene> m_sharedEarlier;
    QList<Scene> m_sharedNow;
    QTimer *m_sharedTimer = nullptr;
    void _deriveSharedLater();
    QCoro::Task<> _deriveShared();
    bool m_takingIn = false;
    bool m_takeInAgain = false;
    // Conflict copies already said (for this run), by path.
    QSet<QString> m_conflictsSaid;
    // Stems that another computer holds, as the last pass found them.
    QSet<QString> m_yielded;
    // The model settings the model refused the key of (see _modelFingerprint); no analysis
    // runs while they stay the same.
    std::optional<QByteArray> m_refusedModel;
    Asr *m_asr = nullptr;
    // The own transcription settings the service refused (see _asrFingerprint); nothing is
    // sent there while they stay the same.
    std::optional<QByteArray> m_refusedAsr;
    QString m_refusedAsrText; // what the refusal said, shown on every record it holds up
    // Recordings asked to be transcribed again (for this run).
    QSet<QString> m_retranscribe;
    std::unique_ptr<QThread> m_worker; // reading or copying a recording off the UI thread
};

} // namespace vorela
