#pragma once
// Text rules shared by search, the ask prompt, drafts, the hand-off and the Markdown view.

#include <QString>

namespace vorela {

// True for the characters the retrieval and writing code trims: the usual trim set plus
// U+0085 (NEXT LINE), which answers, drafts and Markdown lines treat as white space too.
bool isTrimSpaceWide(QChar c);

// Trims isTrimSpaceWide characters from both ends. When frontRemoved is given it receives
// the number of units removed from the front (the indent of a Markdown line).
QString trimWide(const QString &s, qsizetype *frontRemoved = nullptr);

} // namespace vorela
