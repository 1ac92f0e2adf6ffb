#pragma once
// The home screen's status source over the sync engine: the card state of the Syncer and the
// pending records of the Store, refreshed whenever either reports a change.

#include "ui/status_source.h"

#include <QPointer>

namespace vorela {

class Syncer;

class SyncerStatus : public StatusSource {
    Q_OBJECT
public:
    SyncerStatus(Store *store, Syncer *syncer, QObject *parent = nullptr);
    CardStatusInput input() const override;
    void runSync() override;

private:
    QPointer<Store> m_store;
    QPointer<Syncer> m_syncer;
};

} // namespace vorela
