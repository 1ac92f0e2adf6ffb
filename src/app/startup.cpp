#include "app/startup.h"

#include "core/analysis/llm.h"
#include "core/card/ble_link.h"
#include "core/retrieval/embedding_service.h"
#include "core/retrieval/posting_index.h"
#include "core/retrieval/search_service.h"
#include "core/storage/files.h"
#include "core/storage/private_folder.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

namespace vorela {

namespace {

QCoro::Task<std::unique_ptr<BleLink>> findVia(Store *store, BleCentral *central, QString id,
                                              BleLinkLimits limits) {
    std::unique_ptr<BleLink> link = co_await BleLink::find(central, id, limits);
    if (link) {
        // Named when the card is first found; a name already there stays.
        if (store->settings().entry("deviceName").value_or(Json()).is_null())
            store->settings().setDeviceName(BleLink::label(link->device()));
    }
    co_return link;
}

QCoro::Task<QList<CardChoice>> scanVia(BleCentral *central, BleLinkLimits limits) {
    const QList<ScannedDevice> devices = co_await BleLink::scan(central, std::nullopt, limits);
    QList<CardChoice> out;
    for (const ScannedDevice &d : devices)
        out.append({d.deviceId, BleLink::label(d), d.rssi});
    co_return out;
}

// Tells the search service to open its file once a window's first frame is painted (when
// control is back from that paint), or a while after start when no window paints (one kept in
// the tray): reading and checking the file takes nothing from that frame.
class OpenAfterFirstFrame : public QObject {
public:
    static constexpr int kNoFrameMs = 1000;
    explicit OpenAfterFirstFrame(SearchService *search) : QObject(search), m_search(search) {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(kNoFrameMs, this, [this] { openNow(); });
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget *>(o)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { openNow(); });
        }
        return false;
    }

private:
    void openNow() {
        m_search->open();
        deleteLater();
    }
    SearchService *m_search;
};

} // namespace

Syncer::FindCard bleFindCard(Store *store, BleCentral *central, BleLinkLimits limits) {
    return [store, central, limits](QString id) {
        return findVia(store, central, std::move(id), limits);
    };
}

Syncer::ScanCards bleScanCards(BleCentral *central, BleLinkLimits limits) {
    return [central, limits] { return scanVia(central, limits); };
}

AppCore::~AppCore() {
    // The engine uses the store and the cloud client; it goes first.
    syncer.reset();
    embeddings.reset();
    cloud.reset();
    search.reset();
    store.reset();
}

QCoro::Task<std::unique_ptr<AppCore>> startApp(StartupOptions options) {
    auto core = std::make_unique<AppCore>();
    const QString dir = options.dataDir.isEmpty() ? dataDir() : options.dataDir;
    makePrivateDir(dir);

    core->store = std::make_unique<Store>(dir, options.services.credentials);
    // The search's key of every scene of a big library's older part is read by the threads
    // that read it, not a part at a time on the UI thread once it joined.
    core->store->setDigester(searchDigestOf);
    // A big library shows its newest days first; the rest joins in the background.
    co_await core->store->load(QuickStart{});
    // The one search for the window, answered from the search file it keeps in the private
    // data folder (opened on a worker after the window's first frame, made again while idle
    // when scenes wait).
    core->search = std::make_unique<SearchService>(core->store.get(), dir, SearchFileMode::Write,
                                                   options.showRoot ? SearchFileOpening::WhenTold
                                                                    : SearchFileOpening::Now);

    const Settings &settings = core->store->settings();
    const QString base = settings.cloud();
    core->cloud =
        std::make_unique<Cloud>(base.isEmpty() ? QString::fromLatin1(kDefaultCloudBase) : base,
                                settings.token().value_or(QString()), options.cloud);
    // Every request reads the default TLS configuration (plain HTTP too), which loads the TLS
    // library the first time: tens of ms on the UI thread in the first pass. A pool thread
    // loads it meanwhile (the application waits for the pool when it ends).
    QThreadPool::globalInstance()->start([] { QSslSocket::supportsSsl(); });

    core->embeddings =
        std::make_unique<EmbeddingService>(core->store.get(), core->search.get(), core->cloud.get(),
                                           dir, EmbedMode::Fill, options.embed);

    Store *store = core->store.get();
    BleCentral *central = options.services.ble;
    core->syncer = std::make_unique<Syncer>(store, core->cloud.get(),
                                            bleFindCard(store, central, options.link),
                                            bleScanCards(central, options.link), options.limits);
    if (options.showRoot) {
        new OpenAfterFirstFrame(core->search.get());
        options.showRoot(store, core->syncer.get(), core->search.get(), core->embeddings.get());
    }
    if (options.startSync) {
        // The first pass looks at every loaded result: it starts once all are in, after the
        // screens took them in and painted them. It starts on a timer: a queued call would run
        // in the same stretch of posted events as the join and its paint, ahead of the input
        // and timers waiting meanwhile.
        Syncer *syncer = core->syncer.get();
        if (store->loading())
            QObject::connect(
                store, &Store::loaded, syncer,
                [syncer] { QTimer::singleShot(1, syncer, [syncer] { syncer->start(); }); },
                static_cast<Qt::ConnectionType>(Qt::SingleShotConnection | Qt::QueuedConnection));
        else
            syncer->start();
    }
    co_return core;
}

} // namespace vorela
