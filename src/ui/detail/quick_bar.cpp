#include "ui/detail/quick_bar.h"

#include "core/storage/store.h"
#include "ui/shared/flow_layout.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"

#include <QLabel>
#include <QPushButton>

namespace vorela {

QList<QuickAction> QuickBar::actionsFor(const Scene &scene, Store *store) {
    const QuickActionTable table =
        store && store->library() ? store->library()->quickActionsTable() : defaultQuickActions();
    return quickActionsFor(table, scene.category());
}

QuickBar::QuickBar(Scene scene, Store *store, OnQuick onQuick, QWidget *parent) : QWidget(parent) {
    // Wraps onto further lines where the pane is narrow: the detail never grows wider than it.
    auto *row = new FlowLayout(this, 8, 8);
    const QList<QuickAction> actions = actionsFor(scene, store);
    if (actions.isEmpty()) {
        hide();
        return;
    }
    auto *word = new QLabel(QStringLiteral("拿去用"));
    word->setFont(K::font(12));
    word->setStyleSheet(QStringLiteral("color: %1;").arg(K::muted.name()));
    word->setMinimumHeight(28);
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
}

} // namespace vorela
