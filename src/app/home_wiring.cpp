#include "app/home_wiring.h"

#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/storage/store.h"
#include "ui/detail/note_card.h"
#include "ui/detail/quick_bar.h"
#include "ui/detail/scene_detail.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/content_parts.h"

namespace vorela {

QCoro::Task<QString> redoNote(Store *store, Scene scene, Analyzer::Chat chat) {
    if (!store->library())
        throw Error(QStringLiteral("还没连上模型"));
    Analyzer analyzer(store->library().get(), std::move(chat));
    SpeakerNames names = store->speakerNames(scene.stem);
    co_return co_await analyzer.note(std::move(scene), std::move(names));
}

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
    // The model client of the moment: the settings may have replaced it since.
    NoteCard::setNoteMaker([store](Scene scene) -> QCoro::Task<QString> {
        Llm *llm = sharedLlm();
        if (!llm)
            throw Error(QStringLiteral("还没连上模型"));
        return redoNote(store, std::move(scene), [llm](QString system, QString user) {
            return llm->chat(std::move(system), std::move(user));
        });
    });

    HomeParts parts = contentParts(HomeParts::defaults());
    parts.showSettings = [store, syncer](QWidget *w) { showSettings(w, store, syncer); };
    parts.showCardPicker = [syncer](QWidget *w) { showCardPicker(w, syncer); };
    return parts;
}

} // namespace vorela
