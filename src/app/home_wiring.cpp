#include "app/home_wiring.h"

#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/ports/desktop.h"
#include "core/retrieval/embedding_service.h"
#include "core/storage/store.h"
#include "core/sync/sync.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/content_parts.h"

#include <QPointer>

namespace vorela {

QCoro::Task<QString> redoNote(Store *store, Scene scene, Analyzer::Chat chat) {
    if (!store->library())
        throw Error(QStringLiteral("还没连上模型"));
    Analyzer analyzer(store->library().get(), std::move(chat));
    SpeakerNames names = store->speakerNames(scene.stem);
    co_return co_await analyzer.note(std::move(scene), std::move(names));
}

HomeParts appHomeParts(Store *store, Syncer *syncer, Desktop *desktop,
                       EmbeddingService *embeddings) {
    ContentClients clients;
    if (syncer)
        clients.llm = syncer->llm();
    if (embeddings)
        clients.byMeaning = [embeddings](QString question) {
            return embeddings->byMeaning(std::move(question));
        };
    // The analyser of a redo keeps its copy of the chat, and with it the client, until the
    // note is written.
    clients.makeNote = [store, llm = clients.llm](Scene scene) -> QCoro::Task<QString> {
        if (!llm)
            throw Error(QStringLiteral("还没连上模型"));
        return redoNote(store, std::move(scene), [llm](QString system, QString user) {
            return llm->chat(std::move(system), std::move(user));
        });
    };

    if (syncer) {
        const QPointer<Syncer> engine(syncer);
        clients.canRetranscribe = [engine](const QString &stem) {
            return engine && engine->canRetranscribe(stem);
        };
        clients.retranscribe = [engine](const QString &stem) {
            if (engine)
                engine->retranscribe(stem); // its outcome shows on the record
        };
    }

    HomeParts parts = contentParts(desktop, HomeParts::defaults(), std::move(clients));
    parts.showSettings = [store, syncer, desktop](QWidget *w) {
        showSettings(w, store, syncer, desktop);
    };
    parts.showCardPicker = [syncer](QWidget *w) { showCardPicker(w, syncer); };
    if (desktop)
        parts.revealFile = [desktop](const QString &path) { desktop->revealFile(path); };
    return parts;
}

} // namespace vorela
