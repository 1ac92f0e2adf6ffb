#include "ui/shared/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vorela;

namespace {

struct DayCase {
    const char *day;
    const char *shortText;
    const char *longText;
};

} // namespace

TEST(Theme, DayTitleTable) {
    const QDate today(2026, 5, 1); // a Friday
    const DayCase cases[] = {
        {"2026-05-01", "今天", "今天 · 5 月 1 日"},
        {"2026-04-30", "昨天", "昨天 · 4 月 30 日"},
        {"2026-04-17", "4/17 周五", "4 月 17 日 周五"},
        {"2026-04-13", "4/13 周一", "4 月 13 日 周一"},
        {"2026-05-02", "5/2 周六", "5 月 2 日 周六"}, // tomorrow: weekday form
        {"2026-04-26", "4/26 周日", "4 月 26 日 周日"},
        {"2025-12-31", "12/31 周三", "12 月 31 日 周三"},
    };
    for (const auto &c : cases) {
        const QString day = QString::fromUtf8(c.day);
        EXPECT_EQ(dayTitle(day, true, today), QString::fromUtf8(c.shortText)) << c.day;
        EXPECT_EQ(dayTitle(day, false, today), QString::fromUtf8(c.longText)) << c.day;
    }
    // What is not a day of the calendar in that form is shown as it is.
    for (const char *notDay : {"not a day", "2026-13-01", "2026-02-30", "2026-0a-01", "0000-01-01",
                               "2026/05/01", "2026-5-1", "+026-05-01", ""})
        EXPECT_EQ(dayTitle(QString::fromUtf8(notDay), false, today), QString::fromUtf8(notDay))
            << notDay;
}

TEST(Theme, DayTitleCountsCalendarDaysAcrossClockChanges) {
    // The night the clocks go forward is 23 hours long; yesterday stays yesterday.
    const QDate today(2026, 3, 30);
    EXPECT_EQ(dayTitle(QStringLiteral("2026-03-29"), true, today), QStringLiteral("昨天"));
    EXPECT_EQ(dayTitle(QStringLiteral("2026-03-30"), true, today), QStringLiteral("今天"));
}

TEST(Theme, DurationTable) {
    using namespace std::chrono;
    const std::pair<milliseconds, const char *> cases[] = {
        {seconds(0), "0 秒"},           {seconds(42), "42 秒"},
        {milliseconds(59999), "59 秒"}, {seconds(60), "1 分钟"},
        {minutes(42), "42 分钟"},       {seconds(3599), "59 分钟"},
        {seconds(3600), "1 小时 0 分"}, {minutes(65), "1 小时 5 分"},
        {hours(2), "2 小时 0 分"},      {seconds(3 * 3600 + 59 * 60 + 59), "3 小时 59 分"},
    };
    for (const auto &[d, text] : cases)
        EXPECT_EQ(vorela::duration(d), QString::fromUtf8(text)) << d.count();
    EXPECT_EQ(durationSeconds(61.9), QStringLiteral("1 分钟"));
}

TEST(Theme, ClockTime) {
    EXPECT_EQ(hm(QTime(9, 5)), QStringLiteral("09:05"));
    EXPECT_EQ(hm(QTime(0, 0)), QStringLiteral("00:00"));
    EXPECT_EQ(hm(QTime(23, 59, 59)), QStringLiteral("23:59"));
    EXPECT_EQ(hm(QDateTime(QDate(2026, 5, 1), QTime(14, 7), Qt::LocalTime)),
              QStringLiteral("14:07"));
}

TEST(Theme, CategoryColourIndex) {
    const std::pair<const char *, int> cases[] = {
        {"开会", 2},
        {"我的分享", 1},
        {"商务洽谈", 4},
        {"现场调研", 3},
        {"听课讲座", 5},
        {"多人群聊", 1},
        {"嘉宾分享", 5},
        {"打电话", 3},
        {"自言自语", 0},
        {"个人感悟", 4},
        {"生活日常", 5},
        {"商业洽谈", 4},
        {"学习听课", 5},
        {"与人对话", 1},
        // Outside the table: sum of UTF-16 units modulo 6.
        {"其他", 2},
        {"杂音", 5},
        {"", 0},
        {"a", 97 % 6},
    };
    for (const auto &[name, index] : cases)
        EXPECT_EQ(categoryColorIndex(QString::fromUtf8(name)), index) << name;
    EXPECT_EQ(categoryColors(QStringLiteral("其他")).background, QColor::fromRgba(0xFFF5E6C2));
    EXPECT_EQ(categoryColors(QStringLiteral("其他")).foreground, QColor::fromRgba(0xFF8F6514));
    EXPECT_EQ(categoryColors(QStringLiteral("自言自语")).foreground, QColor::fromRgba(0xFF2F5E50));
}

TEST(Theme, TitleStyleAndFonts) {
    const K::TextStyle t = K::title(26);
    EXPECT_EQ(t.font.pixelSize(), 26);
    EXPECT_EQ(t.font.weight(), QFont::Bold);
    EXPECT_EQ(t.color, K::ink);
    EXPECT_DOUBLE_EQ(t.lineHeight, 1.3);
    EXPECT_TRUE(t.font.families().contains(QStringLiteral("Noto Serif CJK SC")));
    EXPECT_TRUE(K::font(13).families().contains(QStringLiteral("Noto Sans CJK SC")));
    const Theme theme = buildTheme();
    EXPECT_EQ(theme.palette.color(QPalette::Window), K::sage);
    EXPECT_EQ(theme.palette.color(QPalette::Highlight), K::coral);
    EXPECT_EQ(theme.palette.color(QPalette::Text), K::ink);
}

namespace {

// WCAG 2 contrast ratio of two opaque colours.
double luminance(const QColor &c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(Theme, TextReadsOnEverySurfaceInBothPalettes) {
    using Role = QColor K::Palette::*;
    struct Pair {
        const char *name;
        Role text;
        Role surface;
        double lightMin; // the light palette's colours are given; the dark one is ours
    };
    const Pair pairs[] = {
        {"ink on paper", &K::Palette::ink, &K::Palette::paper, 4.5},
        {"ink on sand", &K::Palette::ink, &K::Palette::sand, 4.5},
        {"ink on sage", &K::Palette::ink, &K::Palette::sage, 4.5},
        {"ink on cream", &K::Palette::ink, &K::Palette::cream, 4.5},
        {"ink on rose", &K::Palette::ink, &K::Palette::rose, 4.5},
        {"inkSoft on paper", &K::Palette::inkSoft, &K::Palette::paper, 4.5},
        {"inkSoft on sand", &K::Palette::inkSoft, &K::Palette::sand, 4.5},
        // Secondary text on the sidebar: the light colours reach 3.9:1 there.
        {"inkSoft on sage", &K::Palette::inkSoft, &K::Palette::sage, 3.8},
        {"ochre on butter", &K::Palette::ochre, &K::Palette::butter, 4.0},
        {"ochre on cream", &K::Palette::ochre, &K::Palette::cream, 4.5},
    };
    const K::Palette light = K::Palette::light(), dark = K::Palette::dark();
    EXPECT_FALSE(light.isDark);
    EXPECT_TRUE(dark.isDark);
    for (const Pair &p : pairs) {
        EXPECT_GE(contrast(light.*p.text, light.*p.surface), p.lightMin) << "light " << p.name;
        EXPECT_GE(contrast(dark.*p.text, dark.*p.surface), 4.5) << "dark " << p.name;
    }
    // Dark paper: the surfaces are dark and the text light, hue for hue.
    for (Role surface : {&K::Palette::paper, &K::Palette::sand, &K::Palette::sage})
        EXPECT_LT(luminance(dark.*surface), 0.05);
    EXPECT_GT(luminance(dark.ink), 0.6);
    EXPECT_EQ(light.coral.hue() / 10, dark.coral.hue() / 10) << "the accent keeps its hue";
    EXPECT_GE(dark.coral.lightness(), light.coral.lightness());
    // Category pairs read on both.
    for (const char *name : {"开会", "我的分享", "自言自语", "打电话", "商务洽谈", "生活日常"}) {
        for (bool isDark : {false, true}) {
            K::setPalette(isDark ? dark : light);
            const CatColors c = categoryColors(QString::fromUtf8(name));
            // The light pairs are given (4.2:1 at least, for 12 px chips); the dark ones ours.
            EXPECT_GE(contrast(c.foreground, c.background), isDark ? 4.5 : 4.2) << name << isDark;
        }
    }
    K::setPalette(light);
}

TEST(Theme, TheRoleNamesReadThePaletteInUse) {
    EXPECT_EQ(K::ink, K::Palette::light().ink);
    K::setPalette(K::Palette::dark());
    EXPECT_EQ(K::ink, K::Palette::dark().ink);
    EXPECT_EQ(K::paper, K::Palette::dark().paper);
    EXPECT_EQ(buildTheme().palette.color(QPalette::Window), K::Palette::dark().sage);
    K::setPalette(K::Palette::light());
    EXPECT_EQ(K::sage, QColor::fromRgba(0xFFC9D6C3));
    EXPECT_EQ(buildTheme().palette.color(QPalette::Window), QColor::fromRgba(0xFFC9D6C3));
}
