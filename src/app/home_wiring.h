#pragma once
// The home screen as the program (and the demo) put it together: the real content widgets,
// the settings dialog, the card picker, the quick-action bar and the note redo.

#include "core/analysis/analyze.h"
#include "ui/home/home.h"

namespace vorela {

class Desktop;
class EmbeddingService;
class Store;
class Syncer;

// Every part of the home screen, wired to the store and the engine: the ask panel and the
// note redo use the engine's model client (none without an engine). What the parts hand to
// the desktop goes to desktop, which outlives them. The ask panel finds scenes by meaning
// through embeddings, when given (it outlives the parts).
HomeParts appHomeParts(Store *store, Syncer *syncer, Desktop *desktop,
                       EmbeddingService *embeddings = nullptr);

// A scene's note made again with the library's template through chat; the model reads the
// recording's speakers by the names the user gave them.
QCoro::Task<QString> redoNote(Store *store, Scene scene, Analyzer::Chat chat);

} // namespace vorela
