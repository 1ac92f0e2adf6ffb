/*
 * Checks the small painted widgets by their sizes and by single pixels. A widget is built on the
 * stack, given its size, grabbed into an image without being put in a window, and the image is
 * sampled at points chosen from its geometry. Expected colours come from the same theme constants
 * and category table the widgets are compared with, so a change of palette does not break the
 * tests, while a change of shape or proportion does. One test asserts nothing and just saves a
 * picture of the decorations side by side.
 */
#include "shots.h"
#include "ui/shared/decorations.h"
#include "ui/shared/soft_shadow.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vorela;

TEST(Decorations, MascotPicturesAreBuiltIn) {
    for (const char *mood : {"stand", "sleep", "wave"}) {
        // 44 logical pixels at a ratio of 2 make 88 real ones; the device-independent size has to
        // come back as 44, or the picture would be drawn twice as large.
        const QPixmap pix = mascotPixmap(QString::fromLatin1(mood), 44, 2.0);
        ASSERT_FALSE(pix.isNull()) << mood;
        EXPECT_EQ(pix.width(), 88) << mood;
        EXPECT_EQ(pix.deviceIndependentSize().toSize(), QSize(44, 44)) << mood;
    }
    EXPECT_FALSE(QPixmap(QStringLiteral(":/assets/AppIcon.png")).isNull());
}

TEST(Decorations, SizesFollowTheirParameters) {
    // The halo adds width and no height: 38 becomes 49 × 38, while a mascot without one stays
    // square.
    EXPECT_EQ(Mascot(QStringLiteral("stand"), 38, true).size(), QSize(49, 38));
    EXPECT_EQ(Mascot(QStringLiteral("sleep"), 36).size(), QSize(36, 36));
    EXPECT_EQ(Squiggle(132).size(), QSize(132, 12));
    EXPECT_EQ(Sparkle().size(), QSize(13, 13));
    Chip2 chip(QStringLiteral("开会"));
    EXPECT_GT(chip.sizeHint().width(), 18);
}

TEST(Decorations, HaloDiscSitsTopRightBehindThePicture) {
    Mascot m(QStringLiteral("stand"), 150, true);
    QImage img = m.grab().toImage();
    // The disc's right edge reaches the box's right edge at about 0.41 × size from the top.
    const QColor edge = img.pixelColor(img.width() - 4, qRound(0.02 * 150 + 0.39 * 150));
    // For size 150 the row is 3 + 58.5, about 62, and the column lies 4 pixels in from the right,
    // just inside the disc. Both assume one image pixel per logical pixel.
    EXPECT_EQ(edge.rgb(), K::petal.rgb());
    // The corner outside the disc stays transparent.
    EXPECT_EQ(img.pixelColor(img.width() - 2, 1).alpha(), 0);
}

TEST(Decorations, ChipColours) {
    Chip2 todo(QStringLiteral("待办 2"), true);
    // A chip that was never laid out has no fitting size yet, and grab() paints at the current
    // size. The sample in row 1, halfway across, then lies above the text and away from the
    // corners.
    todo.resize(todo.sizeHint());
    QImage img = todo.grab().toImage();
    EXPECT_EQ(img.pixelColor(img.width() / 2, 1).rgb(), K::butter.rgb());
    Chip2 cat(QStringLiteral("开会"));
    cat.resize(cat.sizeHint());
    img = cat.grab().toImage();
    EXPECT_EQ(img.pixelColor(img.width() / 2, 1).rgb(),
              categoryColors(QStringLiteral("开会")).background.rgb());
}

TEST(Decorations, Screenshot) {
    QWidget w;
    w.setAutoFillBackground(true);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, K::paper);
    w.setPalette(pal);
    auto *col = new QVBoxLayout(&w);
    // The row has no parent until col takes it, and its widgets become children of w at that
    // point.
    auto *row = new QHBoxLayout;
    row->addWidget(new Mascot(QStringLiteral("stand"), 150, true));
    row->addWidget(new Mascot(QStringLiteral("sleep"), 150, true));
    row->addWidget(new Mascot(QStringLiteral("wave"), 150, true));
    row->addWidget(new Mascot(QStringLiteral("stand"), 44));
    row->addWidget(new Mascot(QStringLiteral("sleep"), 36));
    col->addLayout(row);
    col->addWidget(new Squiggle(132));
    col->addWidget(new Squiggle(96));
    col->addWidget(new Label(QStringLiteral("会议纪要"), K::ink));
    auto *chips = new QHBoxLayout;
    for (const char *c : {"开会", "我的分享", "现场调研", "自言自语", "个人感悟", "生活日常"})
        chips->addWidget(new Chip2(QString::fromUtf8(c)));
    chips->addWidget(new Chip2(QStringLiteral("待办 3"), true));
    chips->addStretch();
    col->addLayout(chips);
    w.resize(760, 320);
    test::saveShot(&w, QStringLiteral("decorations"));
}

TEST(SoftShadow, FadesOutBelowTheShadowedChildAndLeavesTheRestAlone) {
    ShadowHolder holder;
    holder.setAutoFillBackground(true);
    QPalette pal = holder.palette();
    pal.setColor(QPalette::Window, K::sage);
    holder.setPalette(pal);
    holder.resize(300, 200);
    auto *panel = new QWidget(&holder);
    panel->setGeometry(40, 30, 200, 120);
    // A faint colour, alpha 34 of 255, so the shadow tints the sage instead of covering it.
    const QColor ink(0x1F, 0x4A, 0x44, 34);
    holder.setShadowed(panel, {22, 28, QPoint(0, 4), ink});
    panel->hide(); // the shadow alone is painted; a hidden panel casts none
    EXPECT_EQ(holder.grab().toImage().pixelColor(140, 152).rgb(), K::sage.rgb());
    panel->show();
    panel->setAttribute(Qt::WA_TranslucentBackground); // shows what lies under it
    const QImage img = holder.grab().toImage();
    // How much darker a pixel is than the bare background: 0 means untouched, above 0 means
    // shadow.
    const auto darkness = [&img](int x, int y) {
        return K::sage.lightness() - img.pixelColor(x, y).lightness();
    };
    // The panel covers rows 30 to 149 and x = 140 is its middle. Rows 152 and 27 are each the
    // third row outside it, so the difference between them comes from the downward offset of 4.
    EXPECT_GT(darkness(140, 152), darkness(140, 162)); // just below the edge, then fainter
    EXPECT_GT(darkness(140, 162), 0);
    EXPECT_EQ(darkness(140, 195), 0); // out of reach
    EXPECT_EQ(darkness(5, 5), 0);
    EXPECT_GT(darkness(140, 152), darkness(140, 27)); // it falls downwards
}
