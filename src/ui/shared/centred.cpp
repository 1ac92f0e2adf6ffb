/*
 * Centres a dialog on its parent's window by watching the dialog's own events. centreOnWindow
 * attaches a Centring object as a child of the dialog, so both go together, and its object name
 * keeps a second call from adding another. The position recorded after each placing is what a
 * later resize is checked against.
 */
#include "ui/shared/centred.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <optional>

namespace vorela {

namespace {

class Centring : public QObject {
public:
    explicit Centring(QWidget *dialog) : QObject(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("centring"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o != m_dialog)
            return false;
        switch (e->type()) {
        case QEvent::Show:
            centre();
            break;
        case QEvent::Resize:
            // Only while it stands where it was put: a dialog the user moved stays there.
            if (m_dialog->isVisible() && m_placed && m_dialog->pos() == *m_placed)
                centre();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void centre() {
        QWidget *parent = m_dialog->parentWidget();
        if (!parent)
            return;
        const QRect window = parent->window()->frameGeometry();
        const QSize size = m_dialog->frameGeometry().size();
        QRect at(QPoint(), size);
        at.moveCenter(window.center());
        // On the window's screen, or at most as far past its edges as the window itself.
        if (QScreen *screen = QGuiApplication::screenAt(window.center())) {
            // A window hanging 100 past the right edge widens the bounds by 100 on that side, so
            // the dialog can stay centred on it.
            const QRect bounds = screen->availableGeometry().united(window);
            if (at.right() > bounds.right())
                at.moveRight(bounds.right());
            if (at.bottom() > bounds.bottom())
                at.moveBottom(bounds.bottom());
            // Left and top come last, so a dialog larger than the bounds keeps its top left corner
            // in view: 1200 wide in bounds of 1000 from 0, it is first moved to -200, then back to
            // 0.
            if (at.left() < bounds.left())
                at.moveLeft(bounds.left());
            if (at.top() < bounds.top())
                at.moveTop(bounds.top());
        }
        m_dialog->move(at.topLeft());
        m_placed = m_dialog->pos();
    }

    QWidget *m_dialog;
    std::optional<QPoint> m_placed;
};

} // namespace

void centreOnWindow(QWidget *dialog) {
    if (dialog &&
        !dialog->findChild<QObject *>(QStringLiteral("centring"), Qt::FindDirectChildrenOnly))
        new Centring(dialog);
}

} // namespace vorela
