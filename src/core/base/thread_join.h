#pragma once
// Starting a worker thread and waiting for it from a coroutine. Its end is watched from before
// it starts: asked after the start, whether it has finished and then for its `finished`
// signal, a short job can end in between (QThread emits `finished` before isFinished() says
// so), and the coroutine would wait for ever.

#include <QObject>
#include <QThread>

#include <coroutine>

namespace vorela {

// `co_await StartAndJoin(thread)`: starts the thread and resumes on the awaiting coroutine's
// thread (the thread object's own) once the thread has ended. The thread object must outlive
// the wait.
class StartAndJoin {
public:
    explicit StartAndJoin(QThread *thread, QThread::Priority priority = QThread::InheritPriority)
        : m_thread(thread), m_priority(priority) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        QObject::connect(
            m_thread, &QThread::finished, m_thread, [awaiting] { awaiting.resume(); },
            Qt::SingleShotConnection);
        m_thread->start(m_priority);
    }
    void await_resume() const noexcept {}

private:
    QThread *m_thread;
    QThread::Priority m_priority;
};

} // namespace vorela
