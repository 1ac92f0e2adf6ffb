#include "ui/home/status_source.h"

#include "core/storage/store.h"
#include "core/sync/sync.h"

namespace vorela {

QList<PendingRecView> pendingViews(const Store &store) {
    QList<PendingRecView> out;
    for (const Rec &r : store.pending())
        out << PendingRecView{r.stage, r.size, r.got, int(r.progress), r.error.value_or(QString()),
                              r.stem};
    return out;
}

StoreStatusSource::StoreStatusSource(Store *store, QObject *parent)
    : StatusSource(parent), m_store(store) {
    if (store)
        connect(store, &Store::changed, this, &StatusSource::changed);
}

CardStatusInput StoreStatusSource::input() const {
    CardStatusInput in = m_card;
    if (m_store) {
        const Settings &s = m_store->settings();
        in.boundId = s.device();
        if (const auto name = s.deviceName())
            in.boundName = *name;
        in.pending = pendingViews(*m_store);
    }
    return in;
}

void StoreStatusSource::dismissConflict() {
    m_card.conflict.clear();
    m_card.conflictPath.clear();
    emit changed();
}

void StoreStatusSource::setCard(const CardStatusInput &card) {
    m_card = card;
    emit changed();
}

SyncerStatusSource::SyncerStatusSource(Syncer *syncer, Store *store, QObject *parent)
    : StatusSource(parent), m_syncer(syncer), m_store(store) {
    if (syncer)
        connect(syncer, &Syncer::changed, this, &StatusSource::changed);
    if (store)
        connect(store, &Store::changed, this, &StatusSource::changed);
}

CardStatusInput SyncerStatusSource::input() const {
    CardStatusInput in;
    if (m_syncer) {
        const CardState &st = m_syncer->state();
        in.boundId = m_syncer->boundId();
        in.boundName = m_syncer->boundName();
        in.connected = st.connected;
        in.connecting = st.connecting;
        in.hasInfo = st.info.has_value();
        if (st.info)
            in.battery = st.info->battery;
        in.message = st.message.value_or(QString());
        in.cloud = st.cloud.value_or(QString());
        in.lastSync = st.lastSync;
        in.nearby = int(st.nearby.size());
        if (st.pull)
            in.pull = PullView{st.pull->index, st.pull->count, st.pull->done, st.pull->total};
        in.noBluetooth = st.noBluetooth;
        in.unsaved = st.unsaved.value_or(QString());
        if (st.conflict) {
            in.conflict = st.conflict->text;
            in.conflictPath = st.conflict->path;
        }
    }
    if (m_store) {
        in.pending = pendingViews(*m_store);
        in.ownAsr = m_store->settings().ownAsr();
    }
    return in;
}

void SyncerStatusSource::runSync() {
    if (!m_syncer)
        return;
    // The pass reports through the engine's state; nothing to wait for here.
    m_syncer->run();
}

void SyncerStatusSource::dismissConflict() {
    if (m_syncer)
        m_syncer->dismissConflict();
}

} // namespace vorela
