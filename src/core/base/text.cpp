#include "core/base/text.h"

namespace vorela {

bool isTrimSpace(QChar c) {
    const char16_t u = c.unicode();
    // ECMAScript's WhiteSpace and LineTerminator sets.
    switch (u) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString trimStart(const QString &s) {
    qsizetype i = 0;
    while (i < s.size() && isTrimSpace(s.at(i)))
        ++i;
    return s.mid(i);
}

QString trimEnd(const QString &s) {
    qsizetype n = s.size();
    while (n > 0 && isTrimSpace(s.at(n - 1)))
        --n;
    return s.left(n);
}

QString trim(const QString &s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isTrimSpace(s.at(b)))
        ++b;
    while (e > b && isTrimSpace(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QString firstUnits(const QString &s, qsizetype n) {
    return n >= s.size() ? s : s.left(n);
}

QString lastUnits(const QString &s, qsizetype n) {
    return n >= s.size() ? s : s.right(n);
}

namespace {
// ECMAScript white space as a class body usable inside [...] in PCRE2.
const QString kSpaceClassBody =
    QStringLiteral("\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                   "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
} // namespace

QRegularExpression ecmaRegex(const QString &pattern, QRegularExpression::PatternOptions extra) {
    // Rewrite \s, \S and \d, \D outside and inside character classes; leave every other escape.
    QString out;
    out.reserve(pattern.size() + 32);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar n = pattern.at(i + 1);
            ++i;
            if (n == u's') {
                out += inClass ? kSpaceClassBody : QStringLiteral("[") + kSpaceClassBody + u']';
            } else if (n == u'S') {
                // Inside a class a negated set cannot be spliced in; PCRE2's \S there is close
                // enough only with Unicode properties, so keep it as written.
                out +=
                    inClass ? QStringLiteral("\\S") : QStringLiteral("[^") + kSpaceClassBody + u']';
            } else if (n == u'd') {
                out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            } else if (n == u'D') {
                out += inClass ? QStringLiteral("\\D") : QStringLiteral("[^0-9]");
            } else {
                out += c;
                out += n;
            }
            continue;
        }
        if (!inClass && c == u'[') {
            inClass = true;
            out += c;
            // A leading ']' or '^]' is literal inside the class.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u'^') {
                out += u'^';
                ++i;
            }
            continue;
        }
        if (inClass && c == u']') {
            inClass = false;
        }
        out += c;
    }
    return QRegularExpression(out, QRegularExpression::UseUnicodePropertiesOption | extra);
}

} // namespace vorela
