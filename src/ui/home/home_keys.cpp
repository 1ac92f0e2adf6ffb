// The home screen from the keyboard: its shortcuts, Esc as the way back, and the order Tab
// goes in.
//
// The shortcuts hold while keyboard focus is inside the screen, so a sheet over the window
// or a dialog keeps its own keys (Esc closes those itself). "/" is a shortcut only outside
// text fields: a field takes the character, as it takes every printable one.

#include "ui/ask/ask_box.h"
#include "ui/home/home.h"
#include "ui/home/sidebar.h"
#include "ui/home/top_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>

#include <algorithm>

namespace vorela {

namespace {

// Calls fn for a plain press of key in the watched object, which then does not see it.
class KeyHook : public QObject {
public:
    KeyHook(QObject *watched, int key, std::function<bool()> fn)
        : QObject(watched), m_key(key), m_fn(std::move(fn)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        // The arrows of the keypad count too (they come with the keypad modifier).
        return k->key() == m_key && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
               m_fn();
    }

private:
    int m_key;
    std::function<bool()> m_fn;
};

} // namespace

void Home::installKeys() {
    const auto add = [this](const QKeySequence &keys, std::function<void()> fn) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(fn));
    };
    add(QKeySequence::Find, [this] { focusSearch(); });
    add(QKeySequence(Qt::Key_Slash), [this] { focusSearch(); });
    add(QKeySequence(Qt::Key_Escape), [this] { goBack(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { setMode(false); });
    add(QKeySequence(Qt::CTRL | Qt::Key_2), [this] { setMode(true); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        if (m_parts.showSettings)
            m_parts.showSettings(this);
    });
    // ↓ in the search field goes on to the list it fills.
    new KeyHook(m_search->lineEdit(), Qt::Key_Down, [this] {
        QWidget *list = shownList();
        if (!list || list->focusPolicy() == Qt::NoFocus)
            return false;
        list->setFocus(Qt::TabFocusReason);
        return true;
    });
}

QWidget *Home::shownList() const {
    QWidget *column = m_lastWide ? m_middle.data() : m_narrowList.data();
    if (!column || !column->isVisible())
        return nullptr;
    // (A list the column let go of may linger hidden until it is deleted.)
    for (QAbstractItemView *list : column->findChildren<QAbstractItemView *>())
        if (list->isVisible())
            return list;
    return nullptr;
}

void Home::focusSearch() {
    // The narrow layout's pages cover the search field: back to the list first.
    while (pageDepth() > 0)
        popPage();
    QLineEdit *edit = m_search->lineEdit();
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
}

bool Home::goBack() {
    if (pageDepth() > 0) {
        popPage();
        // Back on the list, where the page was opened from.
        if (QWidget *list = shownList(); list && list->focusPolicy() != Qt::NoFocus)
            list->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (searching() || !m_search->text().isEmpty() || !m_pendingQuery.isEmpty()) {
        clearSearch();
        return true;
    }
    if (AskBox *box = AskBox::forKey(m_askKey);
        box && box->isVisible() && box->state()->isOpen() && !box->state()->msgs().isEmpty()) {
        box->state()->setOpen(false);
        return true;
    }
    return false;
}

QList<QWidget *> Home::tabChain() const {
    // What Tab can reach inside the screen, in Qt's chain (which is in the order widgets were
    // made, and columns and details are made again and again): grouped by part, and within a
    // part in reading order.
    const auto inside = [](const QWidget *box, const QWidget *w) {
        return box && (box == w || box->isAncestorOf(w));
    };
    const auto rankOf = [&](QWidget *w) {
        // The ask panel's own controls come after the detail; the list it wraps does not.
        for (QWidget *p = w->parentWidget(); p && p != this; p = p->parentWidget())
            if (auto *box = qobject_cast<AskBox *>(p)) {
                if (!inside(box->child(), w))
                    return 3;
                break;
            }
        if (m_lastWide) {
            if (inside(m_sidebar, w))
                return 0;
            if (inside(m_middle, w))
                return 1;
            if (inside(m_detail, w))
                return 2;
            if (inside(m_playerArea, w))
                return 4;
            return 5;
        }
        if (inside(m_topBar, w) || inside(m_searchSlot, w) || inside(m_chips, w))
            return 0;
        if (inside(m_narrowList, w))
            return 1;
        return 5;
    };
    struct Item {
        QWidget *w;
        int rank;
        QRect r;
    };
    QList<Item> items;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() ||
            !w->isEnabled() || w->focusProxy())
            continue;
        items.append({w, rankOf(w), QRect(w->mapTo(this, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.r.top() < b.r.top();
    });
    // Reading order: two controls stand on one line when the middle of each lies within the
    // height of the other (a scroll area holding controls is on a line of its own, above
    // them); a line goes left to right.
    const auto sameLine = [](const QRect &a, const QRect &b) {
        return a.center().y() >= b.top() && a.center().y() <= b.bottom() &&
               b.center().y() >= a.top() && b.center().y() <= a.bottom();
    };
    QList<QWidget *> out;
    for (qsizetype i = 0; i < items.size();) {
        const Item &first = items[i];
        qsizetype end = i + 1;
        while (end < items.size() && items[end].rank == first.rank &&
               sameLine(items[end].r, first.r))
            ++end;
        std::stable_sort(items.begin() + i, items.begin() + end,
                         [](const Item &a, const Item &b) { return a.r.left() < b.r.left(); });
        for (qsizetype j = i; j < end; ++j)
            out << items[j].w;
        i = end;
    }
    return out;
}

bool Home::focusNextPrevChild(bool next) {
    const QList<QWidget *> chain = tabChain();
    if (chain.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const qsizetype n = chain.size();
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace vorela
