#include "ui/quick_bar.h"

#include "core/store.h"
#include "ui/panel_widgets.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vorela {

QList<QuickAction> QuickBar::actionsFor(const Scene &scene, Store *store) {
    const QuickActionTable table =
        store && store->library ? store->library->quickActionsTable() : defaultQuickActions();
    return quickActionsFor(table, scene.category());
}

QuickBar::QuickBar(Scene scene, Store *store, OnQuick onQuick, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QList<QuickAction> actions = actionsFor(scene, store);
    if (actions.isEmpty()) {
        hide();
        return;
    }
    auto *word = new QLabel(QStringLiteral("拿去用"));
    word->setFont(K::font(12));
    word->setStyleSheet(QStringLiteral("color: %1;").arg(K::muted.name()));
    row->addWidget(word);
    for (const QuickAction &action : actions) {
        auto *pill = pillButton(action.label, K::coral, K::blush, 12.5, 28);
        connect(pill, &QPushButton::clicked, this, [scene, action, onQuick] {
            if (onQuick)
                onQuick(scene, action.label, action.request);
        });
        row->addWidget(pill);
        m_buttons.append(pill);
    }
    row->addStretch(1);
}

} // namespace vorela
