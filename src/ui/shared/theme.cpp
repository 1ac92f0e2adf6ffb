#include "ui/shared/theme.h"

#include "core/library/templates.h"
#include "ui/shared/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace vorela {

namespace K {

namespace {
QColor rgb(QRgb v) {
    return QColor::fromRgba(v);
}
} // namespace

Palette Palette::light() {
    return {rgb(0xFF1F4A44),
            rgb(0xFF4F6A64),
            rgb(0xFF7F928C),
            rgb(0xFFD95E54),
            rgb(0xFFC9D6C3),
            rgb(0xFFF8F3E8),
            rgb(0xFFF1EADB),
            rgb(0xFFE6DCC8),
            rgb(0xFFEFB8AF),
            rgb(0xFFF9E1DC),
            rgb(0xFFF5E6C2),
            rgb(0xFF8F6514),
            rgb(0xFFFBF4E2),
            rgb(0xFF4F9A68),
            rgb(0xFFF3D2CE),
            rgb(0xFFD5C9B1),
            false};
}

// Light and dark swap places: the window is a dark green-grey, the raised surfaces a
// near-black warm paper (text sits on them at 4.5:1 or more), the selected row and the boxes
// a step lighter than the paper, and the tints (rose, butter, cream, petal) the same hues
// darkened. Text colours of the tints (ochre) turn light.
Palette Palette::dark() {
    return {rgb(0xFFE6E8DF),
            rgb(0xFFB3C2BC),
            rgb(0xFF8D9E98),
            rgb(0xFFEC7468),
            rgb(0xFF222B27),
            rgb(0xFF1A1916),
            rgb(0xFF2B2924),
            rgb(0xFF3A372F),
            rgb(0xFF8C4E47),
            rgb(0xFF3F2B28),
            rgb(0xFF3F3522),
            rgb(0xFFE2B865),
            rgb(0xFF2B2618),
            rgb(0xFF5DB47A),
            rgb(0xFF4A3532),
            rgb(0xFF4A463C),
            true};
}

const Palette &palette() {
    return inUse;
}

void setPalette(const Palette &p) {
    inUse = p;
}

QStringList sansFamilies() {
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans SC"), QStringLiteral("sans-serif")};
}

QStringList serifFamilies() {
    return {QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Noto Serif SC"), QStringLiteral("serif")};
}

QFont font(qreal pixelSize, int weight) {
    QFont f;
    f.setFamilies(sansFamilies());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

void TextStyle::apply(QWidget *w) const {
    w->setFont(font);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

QString TextStyle::css() const {
    QStringList fams;
    for (const QString &f : font.families())
        fams << (f.contains(u' ') ? u"'"_qs + f + u"'"_qs : f);
    return QStringLiteral("font-family:%1; font-size:%2px; font-weight:%3; color:%4; "
                          "line-height:%5%;")
        .arg(fams.join(u','))
        .arg(font.pixelSize())
        .arg(font.weight())
        .arg(color.name())
        .arg(qRound(lineHeight * 100));
}

TextStyle title(qreal size) {
    QFont f;
    f.setFamilies(serifFamilies());
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(qRound(size));
    f.setWeight(QFont::Bold);
    return TextStyle{f, ink, 1.3};
}

} // namespace K

Theme buildTheme() {
    Theme t;
    QPalette &p = t.palette;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, K::sage);
        p.setColor(group, QPalette::WindowText, K::ink);
        p.setColor(group, QPalette::Base, K::paper);
        p.setColor(group, QPalette::AlternateBase, K::sand);
        p.setColor(group, QPalette::Text, K::ink);
        p.setColor(group, QPalette::Button, K::paper);
        p.setColor(group, QPalette::ButtonText, K::ink);
        p.setColor(group, QPalette::BrightText, K::coral);
        p.setColor(group, QPalette::Highlight, K::coral);
        p.setColor(group, QPalette::HighlightedText, K::paper);
        p.setColor(group, QPalette::Link, K::coral);
        p.setColor(group, QPalette::LinkVisited, K::coral);
        p.setColor(group, QPalette::PlaceholderText, K::muted);
        p.setColor(group, QPalette::ToolTipBase, K::paper);
        p.setColor(group, QPalette::ToolTipText, K::ink);
        p.setColor(group, QPalette::Light, K::paper);
        p.setColor(group, QPalette::Midlight, K::rule);
        p.setColor(group, QPalette::Mid, K::rule);
        p.setColor(group, QPalette::Dark, K::track);
        QColor shadow = K::ink;
        shadow.setAlpha(60);
        p.setColor(group, QPalette::Shadow, K::palette().isDark ? QColor(0, 0, 0, 120) : shadow);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, K::muted);
    p.setColor(QPalette::Disabled, QPalette::Text, K::muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, K::muted);

    t.font = K::font(14);

    // Text fields are dense and borderless by default; scroll bars are thin and quiet;
    // the coral accent marks focus and selection.
    t.styleSheet = QStringLiteral(R"(
QLineEdit, QPlainTextEdit, QTextEdit { border: none; background: transparent; padding: 2px 0px;
    selection-background-color: %1; selection-color: %2; }
QToolTip { background: %2; color: %3; border: 1px solid %4; padding: 4px 6px; border-radius: 6px; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: %5; border-radius: 2px; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea { border: none; background: transparent; }
QMenu { background: %2; color: %3; border: 1px solid %4; padding: 4px; }
QMenu::item { padding: 5px 16px; border-radius: 6px; }
QMenu::item:selected { background: %6; }
)")
                       .arg(K::coral.name(), K::paper.name(), K::ink.name(), K::rule.name(),
                            K::track.name(), K::sand.name());
    // The style draws radio and check indicators from shades of the window colour, which
    // vanish on dark paper: on the dark palette they are drawn here.
    if (K::palette().isDark)
        t.styleSheet += QStringLiteral(R"(
QRadioButton::indicator, QCheckBox::indicator { width: 14px; height: 14px; background: %1;
    border: 1px solid %2; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator:checked { border: 4px solid %3; width: 8px; height: 8px; }
QCheckBox::indicator:checked { background: %3; border-color: %3; }
)")
                            .arg(K::paper.name(), K::muted.name(), K::coral.name());
    return t;
}

void applyTheme(QApplication &app) {
    const Theme t = buildTheme();
    // First the ring (it wraps the platform style, which the style sheet then wraps in turn).
    installFocusRing(app);
    QApplication::setPalette(t.palette);
    QApplication::setFont(t.font);
    app.setStyleSheet(t.styleSheet);
}

void paintFocusRing(QPainter &p, const QRectF &shape, qreal radius, const QRectF &bounds) {
    const qreal half = K::kFocusRingWidth / 2;
    const qreal out = K::kFocusRingGap + half;
    QRectF ring = shape.adjusted(-out, -out, out, out);
    if (bounds.isValid())
        ring = ring.intersected(bounds.adjusted(half, half, -half, -half));
    if (ring.isEmpty())
        return;
    qreal r = (radius < 0 ? shape.height() / 2 : radius) + out;
    r = std::min({r, ring.width() / 2, ring.height() / 2});
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QApplication::palette().color(QPalette::Highlight), K::kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(ring, r, r);
    p.restore();
}

int categoryColorIndex(const QString &name) {
    // One colour per row of the category table, in its order; an older name takes its row's.
    static constexpr int kRowColors[] = {2, 1, 4, 3, 5, 1, 3, 4, 0, 5};
    const QList<Cat> &rows = cats();
    Q_ASSERT(rows.size() == qsizetype(std::size(kRowColors)));
    const QString key = catKey(name);
    for (qsizetype i = 0; i < rows.size() && i < qsizetype(std::size(kRowColors)); ++i)
        if (rows[i].name == key)
            return kRowColors[i];
    quint64 sum = 0;
    for (QChar c : name)
        sum += c.unicode();
    return int(sum % 6);
}

CatColors categoryColors(const QString &name) {
    static const CatColors darkPairs[6] = {
        {QColor::fromRgba(0xFF2A3A31), QColor::fromRgba(0xFFA9D3BF)},
        {QColor::fromRgba(0xFF4A2A27), QColor::fromRgba(0xFFF2A49B)},
        {QColor::fromRgba(0xFF453820), QColor::fromRgba(0xFFE8C57A)},
        {QColor::fromRgba(0xFF26363E), QColor::fromRgba(0xFFA2CAD9)},
        {QColor::fromRgba(0xFF3A2E40), QColor::fromRgba(0xFFD2B5E0)},
        {QColor::fromRgba(0xFF2C3A2E), QColor::fromRgba(0xFFAED6B6)},
    };
    if (K::palette().isDark)
        return darkPairs[categoryColorIndex(name)];
    static const CatColors pairs[6] = {
        {QColor::fromRgba(0xFFDDE7D8), QColor::fromRgba(0xFF2F5E50)},
        {QColor::fromRgba(0xFFF9E1DC), QColor::fromRgba(0xFFB4483F)},
        {QColor::fromRgba(0xFFF5E6C2), QColor::fromRgba(0xFF8F6514)},
        {QColor::fromRgba(0xFFDCE6EA), QColor::fromRgba(0xFF2F5A6A)},
        {QColor::fromRgba(0xFFEBE2EE), QColor::fromRgba(0xFF6A4C78)},
        {QColor::fromRgba(0xFFE2EBE0), QColor::fromRgba(0xFF3F6B4A)},
    };
    return pairs[categoryColorIndex(name)];
}

QString duration(std::chrono::milliseconds d) {
    const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    const qint64 m = s / 60;
    const qint64 h = s / 3600;
    if (h < 1 && m < 1)
        return QStringLiteral("%1 秒").arg(s);
    if (h < 1)
        return QStringLiteral("%1 分钟").arg(m);
    return QStringLiteral("%1 小时 %2 分").arg(h).arg(m - 60 * h);
}

QString durationSeconds(double seconds) {
    return duration(std::chrono::milliseconds(qint64(seconds * 1000.0)));
}

QString hm(const QTime &t) {
    return t.toString(QStringLiteral("HH:mm"));
}

QString hm(const QDateTime &t) {
    return hm(t.toLocalTime().time());
}

} // namespace vorela
