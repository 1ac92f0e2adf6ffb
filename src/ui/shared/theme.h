#pragma once
// The app's shared look: palette roles, category colours, fonts, the title style and the
// wording of days, durations and clock times. Every widget takes its colours from here.

#include "core/retrieval/day_wording.h"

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

// Palette roles. The names carry meaning: pick the role, not the hue.
struct Palette {
    QColor ink;     // main text, titles
    QColor inkSoft; // secondary text
    QColor muted;   // hints, unselected counts
    QColor coral;   // the accent
    QColor sage;    // window background
    QColor paper;   // raised surfaces
    QColor sand;    // selected row, section boxes
    QColor rule;    // lines, borders, idle dot
    QColor blush;   // border of selected/boxed items
    QColor rose;    // last played transcript line
    QColor butter;  // to-do pills and chips
    QColor ochre;   // to-do text and icons
    QColor cream;   // to-do box of a scene
    QColor live;    // status dot while live
    QColor petal;   // disc behind a mascot
    QColor track;   // unplayed part of the slider
    bool isDark = false;

    // The theme's own colours on light paper.
    static Palette light();
    // The same hues on dark paper: light text, dark surfaces, the accents a little brighter.
    static Palette dark();
};

// The palette in use; every role name below reads it. Widgets read the roles when they are
// made and when they paint, so a switch is followed by making the window's content again.
inline Palette inUse = Palette::light();
const Palette &palette();
// Switches the palette in use (the caller rebuilds what styled itself from the old one).
void setPalette(const Palette &p);

inline const QColor &ink = inUse.ink;
inline const QColor &inkSoft = inUse.inkSoft;
inline const QColor &muted = inUse.muted;
inline const QColor &coral = inUse.coral;
inline const QColor &sage = inUse.sage;
inline const QColor &paper = inUse.paper;
inline const QColor &sand = inUse.sand;
inline const QColor &rule = inUse.rule;
inline const QColor &blush = inUse.blush;
inline const QColor &rose = inUse.rose;
inline const QColor &butter = inUse.butter;
inline const QColor &ochre = inUse.ochre;
inline const QColor &cream = inUse.cream;
inline const QColor &live = inUse.live;
inline const QColor &petal = inUse.petal;
inline const QColor &track = inUse.track;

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
