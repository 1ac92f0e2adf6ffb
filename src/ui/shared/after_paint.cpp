#include "ui/shared/after_paint.h"

#include <QCoreApplication>
#include <QEvent>

namespace vorela {

namespace {

// Carries the call as a child of ctx, so it goes with ctx (and its posted event with it).
class LowPriorityCall : public QObject {
public:
    LowPriorityCall(QObject *ctx, std::function<void()> fn) : QObject(ctx), m_fn(std::move(fn)) {}

    bool event(QEvent *e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        std::function<void()> fn = std::move(m_fn);
        deleteLater();
        fn();
        return true;
    }

private:
    std::function<void()> m_fn;
};

} // namespace

void afterPaint(QObject *ctx, std::function<void()> fn) {
    // Two hops: the change that is to be painted may still be under way (the paint request is
    // posted when the first widget is marked), so the call is posted from the next turn, where
    // it lands behind every paint request already waiting. Events posted while the loop sends
    // posted events wait for its next pass, so the paint is sent first.
    QMetaObject::invokeMethod(
        ctx,
        [ctx, fn = std::move(fn)]() mutable {
            QCoreApplication::postEvent(new LowPriorityCall(ctx, std::move(fn)),
                                        new QEvent(QEvent::User), Qt::LowEventPriority);
        },
        Qt::QueuedConnection);
}

} // namespace vorela
