#pragma once
// Where the home screen's chrome reads the card status and starts a sync pass. The sync
// engine's adapter fills it from its CardState; StoreStatusSource serves until an engine is
// wired (the pending records come from the Store, no card is known).

#include "ui/home/card_status.h"

#include <QObject>
#include <QPointer>

namespace vorela {

class Store;
class Syncer;

class StatusSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual CardStatusInput input() const = 0;
    // Starts a sync pass (not awaited).
    virtual void runSync() = 0;
    // The user has looked at the conflict copy the status names: it is not said again.
    virtual void dismissConflict() {}

signals:
    // The card state or the pending records changed.
    void changed();
};

// The pending records of a Store, in record order, as the status needs them.
QList<PendingRecView> pendingViews(const Store &store);

class StoreStatusSource : public StatusSource {
    Q_OBJECT
public:
    explicit StoreStatusSource(Store *store, QObject *parent = nullptr);
    CardStatusInput input() const override;
    void runSync() override {}
    void dismissConflict() override;
    // Card fields for tests and demos; pending records always come from the Store.
    void setCard(const CardStatusInput &card);

private:
    QPointer<Store> m_store;
    CardStatusInput m_card;
};

// The sync engine's card state and the Store's pending records.
class SyncerStatusSource : public StatusSource {
    Q_OBJECT
public:
    SyncerStatusSource(Syncer *syncer, Store *store, QObject *parent = nullptr);
    CardStatusInput input() const override;
    // Starts a pass (not awaited); a pass already running makes this a no-op in the engine.
    void runSync() override;
    void dismissConflict() override;

private:
    QPointer<Syncer> m_syncer;
    QPointer<Store> m_store;
};

} // namespace vorela
