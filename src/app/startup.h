#pragma once
// Start-up wiring shared by the program and the demo: the private data folder, the Store, the
// search over it, the one Cloud client, the Syncer with its two card callbacks over BleLink,
// the root view and the first sync pass, in that order. The objects made here live until the
// process ends. The outside services come in as one Services value, made by whoever runs
// start-up.

#include "core/ports/services.h"
#include "core/retrieval/embedding_service.h"
#include "core/storage/private_folder.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace vorela {

class Cloud;
class EmbeddingService;
class SearchService;
class Store;

// The find callback: scans through central for the device and opens a link (null when it
// was not seen). A first find records the card's label as the "deviceName" setting (saved
// with the next save). store and central outlive the callback.
Syncer::FindCard bleFindCard(Store *store, BleCentral *central, BleLinkLimits limits = {});
// The scan callback: one CardChoice per card central sees, strongest signal first.
Syncer::ScanCards bleScanCards(BleCentral *central, BleLinkLimits limits = {});

// Everything start-up made, owned for the life of the process.
struct AppCore {
    std::unique_ptr<Store> store;
    std::unique_ptr<SearchService> search;
    std::unique_ptr<Cloud> cloud;
    // Fills the scene vectors while idle, embeds the ask panel's questions.
    std::unique_ptr<EmbeddingService> embeddings;
    std::unique_ptr<Syncer> syncer;
    ~AppCore();
};

struct StartupOptions {
    // The outside services, every one set; they outlive everything start-up makes.
    Services services;
    // The private data folder; dataDir() when empty.
    QString dataDir;
    // Time limits and clock of the sync engine (the card client's among them).
    SyncLimits limits;
    // Time limits of the card's link and of the cloud client.
    BleLinkLimits link;
    CloudLimits cloud;
    // The idle wait and time limits of the scene vectors.
    EmbedLimits embed;
    // Puts the root view on screen; called after the Syncer exists and before it starts.
    std::function<void(Store *store, Syncer *syncer, SearchService *search,
                       EmbeddingService *embeddings)>
        showRoot;
    // Whether to start the engine (start-up check, timer, first pass) at the end.
    bool startSync = true;
};

// Runs the start-up sequence. A data folder that cannot be made or a state file that cannot
// be read stops it with that failure.
QCoro::Task<std::unique_ptr<AppCore>> startApp(StartupOptions options);

} // namespace vorela
