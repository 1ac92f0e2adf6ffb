#include "ui/status_source.h"

#include "core/store.h"

namespace vorela {

QList<PendingRecView> pendingViews(const Store &store) {
    QList<PendingRecView> out;
    for (const Rec &r : store.pending())
        out << PendingRecView{r.stage, r.size, r.got, int(r.progress), r.error.value_or(QString())};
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
        const Json &s = m_store->settings;
        if (s.is_object() && s.contains("device") && s["device"].is_string())
            in.boundId = fromStd(s["device"].get<std::string>());
        if (s.is_object() && s.contains("deviceName") && s["deviceName"].is_string())
            in.boundName = fromStd(s["deviceName"].get<std::string>());
        in.pending = pendingViews(*m_store);
    }
    return in;
}

void StoreStatusSource::setCard(const CardStatusInput &card) {
    m_card = card;
    emit changed();
}

} // namespace vorela
