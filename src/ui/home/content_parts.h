#pragma once
// The home screen's content widgets: the navigation lists, the middle columns, the scene and
// draft details and the player bar, made from what the home screen hands over. Notices of the
// details go to the home screen that holds them.

#include "ui/ask/ask_box.h"
#include "ui/detail/note_card.h"
#include "ui/home/home.h"

#include <memory>

namespace vorela {

class Desktop;
class Llm;

// What the content widgets call on besides the store: the model client of the ask panel
// (none: a question says the model is not ready) and the note redo of the scene details
// (none: the redo says so). Each call holds what it uses until it has ended.
struct ContentClients {
    std::shared_ptr<Llm> llm;
    // The ask panel's scenes found by meaning (embedding_service.h); none: not by meaning.
    AskBoxArgs::Meaning byMeaning;
    NoteCard::NoteMaker makeNote;
    // "重新转写" of a scene's recording, offered where canRetranscribe says so (none: never).
    std::function<bool(const QString &stem)> canRetranscribe;
    std::function<void(const QString &stem)> retranscribe;
};

// base with every content part replaced by the real widget, and the real hand-off sheet. What
// the widgets hand to the desktop (copies, files shown or shared) goes to desktop, which
// outlives them.
HomeParts contentParts(Desktop *desktop, HomeParts base = HomeParts::defaults(),
                       ContentClients clients = {});

} // namespace vorela
