#include "app/home_wiring.h"

#include "core/analyze.h"
#include "core/errors.h"
#include "core/llm.h"
#include "core/store.h"
#include "ui/detail/note_card.h"
#include "ui/detail/quick_bar.h"
#include "ui/detail/scene_detail.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/content_parts.h"

namespace vorela {

namespace {

// A scene's note made again with the current model client and the library's template.
QCoro::Task<QString> redoNote(Store *store, Scene scene) {
    Llm *llm = sharedLlm();
    if (!llm || !store->library)
        throw Error(QStringLiteral("还没连上模型"));
    Analyzer analyzer = Analyzer::of(store->library.get(), llm);
    SpeakerNames names = store->speakerNames(scene.stem);
    co_return co_await analyzer.note(std::move(scene), std::move(names));
}

} // namespace

HomeParts appHomeParts(Store *store, Syncer *syncer) {
    SceneDetail::setQuickBarFactory(
        [](const Scene &scene, Store *s, SceneDetail::QuickFn onQuick) -> QWidget * {
            auto *bar = new QuickBar(scene, s, std::move(onQuick));
            if (bar->isEmpty()) {
                delete bar;
                return nullptr;
            }
            return bar;
        });
    NoteCard::setNoteMaker([store](Scene scene) { return redoNote(store, std::move(scene)); });

    HomeParts parts = contentParts(HomeParts::defaults());
    parts.showSettings = [store, syncer](QWidget *w) { showSettings(w, store, syncer); };
    parts.showCardPicker = [syncer](QWidget *w) { showCardPicker(w, syncer); };
    return parts;
}

} // namespace vorela
