#pragma once
// The home screen's content widgets: the navigation lists, the middle columns, the scene and
// draft details and the player bar, made from what the home screen hands over. Notices of the
// details go to the home screen that holds them.

#include "ui/home/home.h"

namespace vorela {

class Desktop;

// base with every content part replaced by the real widget, and the real hand-off sheet. What
// the widgets hand to the desktop (copies, files shown or shared) goes to desktop, which
// outlives them.
HomeParts contentParts(Desktop *desktop, HomeParts base = HomeParts::defaults());

} // namespace vorela
