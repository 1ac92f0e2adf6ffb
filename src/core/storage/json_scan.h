#pragma once
// A forward cursor over JSON text that moves past values without building them, far cheaper
// than parsing what it passes. It follows only strings and brackets, and takes a number,
// true, false or null as the characters they are written with, so that a quote or bracket
// never hides inside what it passes. It does not check that the text is JSON: whoever uses
// what it finds still parses the text (or gives up and parses all of it when it says no).
// Header-only: the loaders call it for every member of thousands of result files.

#include <QtGlobal>

#include <cstring>
#include <string_view>

namespace vorela {

class JsonScan {
public:
    JsonScan(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    const char *at() const { return m_p; }
    // Where the cursor is, counted from the beginning it was given.
    qint64 offset() const { return m_p - m_begin; }
    bool done() const { return m_p >= m_end; }
    char peek() const { return m_p < m_end ? *m_p : '\0'; }
    void advance() { ++m_p; }

    void spaces() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    // Past a UTF-8 byte order mark, when the text starts with one.
    void bom() {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
    }
    // At an opening quote: moves past the closing one; its raw contents (escapes as written)
    // go to `raw` when asked.
    bool string(std::string_view *raw = nullptr) {
        if (peek() != '"')
            return false;
        const char *from = ++m_p;
        for (;;) {
            const char *q = static_cast<const char *>(std::memchr(m_p, '"', size_t(m_end - m_p)));
            if (!q)
                return false;
            const char *b = q;
            while (b > m_p && b[-1] == '\\')
                --b;
            m_p = q + 1;
            if ((q - b) % 2 == 0) { // not escaped
                if (raw)
                    *raw = std::string_view(from, size_t(q - from));
                return true;
            }
        }
    }
    // Past the spaces and then one value of any kind.
    bool value() {
        spaces();
        const char c = peek();
        if (c == '"')
            return string();
        if (c == '{' || c == '[')
            return nested();
        const char *start = m_p;
        while (m_p < m_end && isLiteralChar(*m_p))
            ++m_p;
        return m_p > start;
    }
    // A member's key and its colon, and the spaces after; false also for a key written with
    // an escape (the parser would decode it, so its name is not what the text shows).
    bool key(std::string_view &name) {
        spaces();
        if (!string(&name) || name.find('\\') != std::string_view::npos)
            return false;
        spaces();
        if (peek() != ':')
            return false;
        advance();
        spaces();
        return true;
    }
    // After a member or element: true at a comma (taken), false at anything else (left);
    // `closed` then says whether that is the closing mark.
    bool next(char close, bool &closed) {
        spaces();
        if (peek() == ',') {
            advance();
            return true;
        }
        closed = peek() == close;
        return false;
    }

private:
    static bool isLiteralChar(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '+' || c == '-' || c == '.';
    }
    // At an opening bracket: moves past the one that closes it.
    bool nested() {
        int depth = 0;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                if (!string())
                    return false;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) {
                ++m_p;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
};

} // namespace vorela
