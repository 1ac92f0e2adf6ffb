#pragma once
// The app's shared look: palette roles, category colours, fonts, the title style and the
// wording of days, durations and clock times. Every widget takes its colours from here.

#include "core/day_wording.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace vorela {

namespace K {

// Palette roles (0xAARRGGBB). The names carry meaning: pick the role, not the hue.
inline const QColor ink = QColor::fromRgba(0xFF1F4A44);     // main text, titles
inline const QColor inkSoft = QColor::fromRgba(0xFF4F6A64); // secondary text
inline const QColor muted = QColor::fromRgba(0xFF7F928C);   // hints, unselected counts
inline const QColor coral = QColor::fromRgba(0xFFD95E54);   // the accent
inline const QColor sage = QColor::fromRgba(0xFFC9D6C3);    // window background
inline const QColor paper = QColor::fromRgba(0xFFF8F3E8);   // raised surfaces
inline const QColor sand = QColor::fromRgba(0xFFF1EADB);    // selected row, section boxes
inline const QColor rule = QColor::fromRgba(0xFFE6DCC8);    // lines, borders, idle dot
inline const QColor blush = QColor::fromRgba(0xFFEFB8AF);   // border of selected/boxed items
inline const QColor rose = QColor::fromRgba(0xFFF9E1DC);    // last played transcript line
inline const QColor butter = QColor::fromRgba(0xFFF5E6C2);  // to-do pills and chips
inline const QColor ochre = QColor::fromRgba(0xFF8F6514);   // to-do text and icons
inline const QColor cream = QColor::fromRgba(0xFFFBF4E2);   // to-do box of a scene
inline const QColor live = QColor::fromRgba(0xFF4F9A68);    // status dot while live
inline const QColor petal = QColor::fromRgba(0xFFF3D2CE);   // disc behind a mascot
inline const QColor track = QColor::fromRgba(0xFFD5C9B1);   // unplayed part of the slider

// Font preferences, best first. The CJK faces are named explicitly: a generic "serif"
// resolves to a sans CJK face on many Linux systems.
QStringList sansFamilies();
QStringList serifFamilies();

// The body font at a pixel size and weight (QFont::Weight values, 400 regular, 700 bold).
QFont font(qreal pixelSize, int weight = QFont::Normal);

// A text style: font, colour and line height (a factor of the font size).
struct TextStyle {
    QFont font;
    QColor color;
    qreal lineHeight = 1.0;

    // Sets the font and the foreground colour of a widget (a QLabel, a QLineEdit...).
    void apply(QWidget *w) const;
    // CSS for rich-text labels that need the line height ("font-family:...; line-height:130%").
    QString css() const;
};

// The title style: ink, bold, line height 1.3, serif. Sizes in use: 18, 19, 20, 22, 26.
TextStyle title(qreal size);

// Keyboard focus looks the same on every control: a ring in the accent (the palette's
// Highlight role), this wide, this far outside the control's own outline, following its
// corners. (ui/shared/focus_ring.h decides where and when it shows.)
inline constexpr qreal kFocusRingWidth = 2.0;
inline constexpr qreal kFocusRingGap = 2.0;
// How far the ring reaches beyond the outline: what a control must leave free around it.
inline constexpr int kFocusRingReach = 4;

} // namespace K

// Paints the focus ring around a control's outline `shape` whose corners have `radius` (a
// negative radius: fully rounded ends). Where `bounds` is given the ring keeps inside it (a
// row at the edge of its list gets its ring drawn just within the list).
void paintFocusRing(QPainter &p, const QRectF &shape, qreal radius, const QRectF &bounds);

// The app theme: palette, default font and the style sheet (dense borderless text fields).
struct Theme {
    QPalette palette;
    QFont font;
    QString styleSheet;
};
Theme buildTheme();
// Applies buildTheme() to the whole application.
void applyTheme(QApplication &app);

// Category colours: (background, foreground).
struct CatColors {
    QColor background;
    QColor foreground;
};
// Index 0..5 of a category name: the fixed table, else the sum of its UTF-16 units mod 6.
int categoryColorIndex(const QString &name);
CatColors categoryColors(const QString &name);

// dayTitle, the wording of a day key, lives in core/day_wording.h (the MCP server uses it).

// The wording of a length of time: "42 秒", "42 分钟", "1 小时 5 分".
QString duration(std::chrono::milliseconds d);
// The same for a length in seconds (fractions dropped).
QString durationSeconds(double seconds);

// A clock time as "HH:mm" on the 24-hour clock.
QString hm(const QTime &t);
QString hm(const QDateTime &t);

} // namespace vorela
