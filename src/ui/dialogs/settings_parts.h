#pragma once
// The small parts every section of the settings dialog is built of: headings, lines of
// explanation, text fields and captions, in the dialog's look.

#include "core/base/text.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <optional>

namespace vorela::settings_parts {

inline QLabel *text(const QString &s, const QFont &font, QColor color) {
    auto *l = new QLabel(s);
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

inline QLabel *heading(const QString &s) {
    return text(s, K::font(15, QFont::Bold), K::ink);
}

inline QLabel *line(const QString &s) {
    return text(s, K::font(13), K::inkSoft);
}

inline QLineEdit *field(const QString &value) {
    auto *f = new QLineEdit(value);
    f->setFont(K::font(14));
    f->setMinimumHeight(34);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                    " border-radius: 8px; padding: 0 10px; color: %3; }")
                         .arg(K::sand.name(), K::rule.name(), K::ink.name()));
    return f;
}

inline QVBoxLayout *labelled(QVBoxLayout *into, const QString &caption, QWidget *w) {
    auto *box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(text(caption, K::font(12.5), K::muted));
    box->addWidget(w);
    into->addLayout(box);
    return box;
}

// How a test's result begins (the mark is drawn as an icon), and the result shown: the mark
// beside the text, or the text alone; nothing before a test.
inline const QString kPassedMark = QStringLiteral("✅");
inline const QString kFailedMark = QStringLiteral("❌");
inline void showTestResult(QLabel *icon, ElidedLabel *label, const std::optional<QString> &result,
                           qreal dpr) {
    const QString r = result.value_or(QString());
    const bool passed = r.startsWith(kPassedMark), failed = r.startsWith(kFailedMark);
    if (passed || failed)
        icon->setPixmap(resultMark(passed, 16, dpr));
    icon->setVisible(passed || failed);
    label->setText(passed   ? trim(r.mid(kPassedMark.size()))
                   : failed ? trim(r.mid(kFailedMark.size()))
                            : r);
    label->setVisible(result.has_value());
}

} // namespace vorela::settings_parts
