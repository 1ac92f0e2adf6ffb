#pragma once
// A scene's note: the category's folder as the label, copy, reveal and regenerate at the right,
// and the note drawn by the Markdown view (or a line saying it was not written yet).

#include "core/storage/scene.h"
#include "ui/shared/box_frame.h"

#include <QCoro/QCoroTask>
#include <functional>

class QToolButton;
class QProgressBar;

namespace vorela {

class Desktop;
class MdView;
class Store;

class NoteCard : public BoxFrame {
    Q_OBJECT
public:
    // Writes a scene's note with its category's template through a model client, which the
    // call holds until it has ended.
    using NoteMaker = std::function<QCoro::Task<QString>(Scene)>;

    // The copy and show-in-folder buttons go to desktop, which outlives the card. makeNote: the
    // redo (none: the redo says the model is not connected).
    NoteCard(const Scene &scene, Store *store, Desktop *desktop, NoteMaker makeNote,
             QWidget *parent = nullptr);
    bool busy() const { return m_busy; }
    QToolButton *redoButton() const { return m_redo; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *revealButton() const { return m_reveal; }
    MdView *view() const { return m_view; }

signals:
    void notice(const QString &text, int ms);

private:
    QCoro::Task<> _redo();
    void setBusy(bool busy);

    Scene m_scene;
    Store *m_store;
    NoteMaker m_makeNote;
    bool m_busy = false;
    QToolButton *m_copy = nullptr;
    QToolButton *m_reveal = nullptr;
    QToolButton *m_redo = nullptr;
    QWidget *m_ring = nullptr;
    MdView *m_view = nullptr;
};

} // namespace vorela
