#include "support/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vorela::test {

bool spinUntil(const std::function<bool()> &pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace vorela::test
