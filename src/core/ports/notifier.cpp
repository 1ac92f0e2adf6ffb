/*
 * Holds the current notifier through a QPointer, which turns null when its object is destroyed, so
 * instance() then falls back.
 */
#include "core/ports/notifier.h"

#include <QPointer>

namespace vorela {

namespace {
QPointer<Notifier> g_notifier;
} // namespace

Notifier *Notifier::instance() {
    if (!g_notifier) {
        static NullNotifier *fallback = new NullNotifier();
        return fallback;
    }
    return g_notifier;
}

void Notifier::setInstance(Notifier *notifier) {
    g_notifier = notifier;
}

} // namespace vorela
