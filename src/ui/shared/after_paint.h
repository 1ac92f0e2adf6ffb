#pragma once
// Work that can wait for the next turn of the event loop but must not hold up the frame the
// user is waiting for: the rest of a long list, the rest of a transcript. A window's paint is
// a low-priority event, posted when its widgets change; a plain queued call or zero timer
// runs before it. afterPaint queues behind it instead.

#include <QObject>
#include <functional>

namespace vorela {

// Calls fn on ctx's thread after the paint of what changed up to now (or at the next turn
// when nothing is to be painted). Nothing is called once ctx is gone.
void afterPaint(QObject *ctx, std::function<void()> fn);

} // namespace vorela
