// Work queued to follow the paint: it runs after the window painted what changed, even a
// change made after it was queued, where a zero timer runs before; never once its context is
// gone.

#include "ui/shared/after_paint.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace vorela {
namespace {

class PaintLog : public QWidget {
public:
    explicit PaintLog(QStringList *log) : m_log(log) {}

protected:
    void paintEvent(QPaintEvent *) override { *m_log << QStringLiteral("paint"); }

private:
    QStringList *m_log;
};

void turns(int n) {
    for (int i = 0; i < n; ++i)
        QApplication::processEvents();
}

TEST(AfterPaint, RunsAfterThePaintOfWhatChanged) {
    QStringList log;
    PaintLog window(&log);
    window.resize(120, 80);
    window.show();
    turns(5);
    log.clear();

    afterPaint(&window, [&log] { log << QStringLiteral("after paint"); });
    window.update(); // asked for after the call was queued, in the same turn
    QTimer::singleShot(0, &window, [&log] { log << QStringLiteral("zero timer"); });
    turns(5);
    EXPECT_EQ(log, (QStringList{u"zero timer"_qs, u"paint"_qs, u"after paint"_qs}));

    // With nothing to paint, it still comes.
    log.clear();
    afterPaint(&window, [&log] { log << QStringLiteral("after paint"); });
    turns(5);
    EXPECT_EQ(log, QStringList{u"after paint"_qs});
}

TEST(AfterPaint, NothingRunsOnceTheContextIsGone) {
    bool called = false;
    auto *early = new QObject;
    afterPaint(early, [&called] { called = true; });
    delete early; // before the first hop
    auto *late = new QObject;
    afterPaint(late, [&called] { called = true; });
    QApplication::sendPostedEvents(late); // the first hop only: the call now waits as a child
    delete late;
    turns(5);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace vorela
