#pragma once
// Text helpers shared by every subsystem. Every length and position in this program is
// counted in UTF-16 code units, which is what QString::size() gives.

#include <QRegularExpression>
#include <QString>

namespace vorela {

// True for the characters the trim set removes: Unicode white space (ASCII space, tab,
// line breaks, U+00A0, U+3000, ...) plus U+FEFF, which QString::trimmed() keeps.
bool isTrimSpace(QChar c);

// Trims the trim set from both ends.
QString trim(const QString &s);
QString trimStart(const QString &s);
QString trimEnd(const QString &s);

// Length in UTF-16 code units (the unit every limit is counted in).
inline qsizetype utf16Length(const QString &s) {
    return s.size();
}

// The first n UTF-16 code units of s (all of s when shorter).
QString firstUnits(const QString &s, qsizetype n);
// The last n UTF-16 code units of s (all of s when shorter).
QString lastUnits(const QString &s, qsizetype n);

// Builds a QRegularExpression from an ECMAScript-style pattern with the same meaning:
//  - `\s` matches Unicode white space and U+FEFF (ECMAScript's set),
//  - `\d` stays ASCII [0-9],
//  - `.` does not cross line breaks (QRegularExpression's default; DotMatchesEverything is never
//  set).
// Extra options (for example CaseInsensitiveOption or MultilineOption) are added as given.
QRegularExpression
ecmaRegex(const QString &pattern,
          QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);

} // namespace vorela
