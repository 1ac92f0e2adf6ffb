// The home screen at every window size from 900×600 up, with the longest texts of a library:
// no pill of a column header is cut short (they wrap), and the scene detail never grows wider
// than its pane (its quick actions wrap). Screenshots of each size go to build/shots.

#include "app/home_wiring.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/columns/list_column.h"
#include "ui/columns/stat.h"
#include "ui/detail/quick_bar.h"
#include "ui/detail/scene_detail.h"
#include "ui/home/home.h"
#include "ui/home/status_source.h"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

struct LayoutTest : ::testing::Test {
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    std::unique_ptr<Home> home;

    void SetUp() override {
        data.addSampleDays();
        // A long day: two hours and more, open to-dos, and business talks (two quick actions).
        data.addResult(QStringLiteral("R8"),
                       {{"l1", "2026-05-02T09:00:00", "商务洽谈",
                         "与华东区三家经销商代表谈明年的框架协议、返点比例和首批备货节奏", 3},
                        {"l2", "2026-05-02T10:30:00", "开会", "季度复盘会", 2},
                        {"l3", "2026-05-02T13:00:00", "打电话", "和物流供应商确认到货时间"},
                        {"l4", "2026-05-02T15:00:00", "听课讲座", "渠道管理公开课"},
                        {"l5", "2026-05-02T17:20:00", "自言自语", "下班路上的想法", 1}});
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &audio,
                                      appHomeParts(data.store.get(), nullptr, &desktop));
        home->resize(1280, 800);
        home->show();
        settle();
        home->pickScene(*_focus(home->scenes(), QStringLiteral("l1")));
        settle();
    }
    void settle() {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // The part of w that lies outside of container (in container's coordinates).
    static bool inside(const QWidget *w, const QWidget *container) {
        const QRect r(w->mapTo(container, QPoint(0, 0)), w->size());
        return container->rect().contains(r);
    }
};

} // namespace

TEST_F(LayoutTest, PillsAndTheSceneDetailFitEveryWindowSize) {
    const QList<QSize> sizes{{900, 600},  {1000, 700}, {1050, 700},
                             {1100, 700}, {1280, 800}, {1600, 1000}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        home->resize(size);
        settle();
        ASSERT_EQ(home->day(), QStringLiteral("2026-05-02"));

        auto *column = qobject_cast<ListColumn *>(home->middleColumn());
        ASSERT_NE(column, nullptr);
        const QList<Stat *> stats = column->findChildren<Stat *>();
        ASSERT_EQ(stats.size(), 3);
        for (const Stat *stat : stats) {
            EXPECT_GE(stat->width(), stat->sizeHint().width()) << stat->text().toStdString();
            EXPECT_TRUE(inside(stat, column)) << stat->text().toStdString();
        }
        // No two pills, and no pill and the hand-off button, overlap.
        QList<QRect> boxes;
        for (const Stat *stat : stats)
            boxes << QRect(stat->mapTo(column, QPoint(0, 0)), stat->size());
        for (const QPushButton *b : column->findChildren<QPushButton *>())
            if (b->isVisible() && b->text().contains(QStringLiteral("Agent")))
                boxes << QRect(b->mapTo(column, QPoint(0, 0)), b->size());
        for (int i = 0; i < boxes.size(); ++i)
            for (int j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;

        auto *detail = qobject_cast<SceneDetail *>(home->detailPane());
        ASSERT_NE(detail, nullptr);
        QWidget *content = detail->widget();
        EXPECT_LE(content->width(), detail->viewport()->width());
        auto *quick = content->findChild<QuickBar *>();
        ASSERT_NE(quick, nullptr);
        EXPECT_EQ(quick->buttons().size(), 2);
        for (const QWidget *w : content->findChildren<QWidget *>()) {
            if (w->isVisibleTo(content)) {
                EXPECT_LE(w->mapTo(content, QPoint(w->width(), 0)).x(), content->width())
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
        }
        saveShot(home.get(),
                 QStringLiteral("layout_home_%1x%2").arg(size.width()).arg(size.height()));
    }
}
