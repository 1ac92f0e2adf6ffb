/*
 * Translates the sync engine's state into the input of the status line. input() builds a fresh
 * value on each call and caches nothing, while the constructor forwards both sources' change
 * signals as this object's own.
 */
#include "syncer_status.h"

#include "core/store.h"
#include "core/sync.h"

namespace vorela {

SyncerStatus::SyncerStatus(Store *store, Syncer *syncer, QObject *parent)
    : StatusSource(parent), m_store(store), m_syncer(syncer) {
    connect(store, &Store::changed, this, &StatusSource::changed);
    connect(syncer, &Syncer::changed, this, &StatusSource::changed);
}

CardStatusInput SyncerStatus::input() const {
    CardStatusInput in;
    // A source that has been destroyed reads as null here, leaving its fields at their defaults.
    if (m_syncer) {
        const CardState &s = m_syncer->state();
        in.boundId = m_syncer->boundId();
        in.boundName = m_syncer->boundName();
        in.connected = s.connected;
        in.connecting = s.connecting;
        in.hasInfo = s.info.has_value();
        // battery is filled in just when hasInfo is true.
        if (s.info)
            in.battery = s.info->battery;
        in.message = s.message.value_or(QString());
        in.lastSync = s.lastSync;
        in.nearby = int(s.nearby.size());
    }
    if (m_store)
        in.pending = pendingViews(*m_store);
    return in;
}

void SyncerStatus::runSync() {
    if (m_syncer)
        m_syncer->run(); // not awaited; a pass already running makes it return at once
}

} // namespace vorela
