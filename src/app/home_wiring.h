#pragma once
// The home screen as the program (and the demo) put it together: the real content widgets,
// the settings dialog, the card picker, the quick-action bar and the note redo.

#include "ui/home/home.h"

namespace vorela {

class Store;
class Syncer;

// Every part of the home screen, wired to the store and the engine. Also installs the
// process-wide hooks of the scene detail (quick-action bar, note redo through the shared
// model client).
HomeParts appHomeParts(Store *store, Syncer *syncer);

} // namespace vorela
