#pragma once
// The quick actions of a scene: the small word "拿去用" and one outlined pill per prepared
// request of the scene's category (the library's table, or the default one). A click hands
// the label and the full prompt on, to be asked through the ask panel.

#include "core/library/templates.h"
#include "core/storage/scene.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace vorela {

class Store;

class QuickBar : public QWidget {
    Q_OBJECT
public:
    using OnQuick = std::function<void(const Scene &, const QString &, const QString &)>;

    QuickBar(Scene scene, Store *store, OnQuick onQuick, QWidget *parent = nullptr);

    // The actions offered for a scene: the library's table when the store has a library,
    // else the default table; empty for a category without entries.
    static QList<QuickAction> actionsFor(const Scene &scene, Store *store);
    QList<QPushButton *> buttons() const { return m_buttons; }
    bool isEmpty() const { return m_buttons.isEmpty(); }

private:
    QList<QPushButton *> m_buttons;
};

} // namespace vorela
