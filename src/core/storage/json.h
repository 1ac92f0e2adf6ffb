#pragma once
// JSON documents are nlohmann::ordered_json: key order is kept as read or inserted, and
// keys this program does not know are carried through untouched. Never use QJsonObject
// for stored files: it sorts keys.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vorela {

using Json = nlohmann::ordered_json;

// UTF-8 conversions between QString and the std::string values inside Json.
inline std::string toStd(const QString &s) {
    return s.toStdString();
}
inline QString fromStd(const std::string &s) {
    return QString::fromStdString(s);
}

// A Json string value from a QString.
inline Json jstr(const QString &s) {
    return Json(s.toStdString());
}

// How deep any JSON that comes from outside may nest. Every format of the app stays within a
// handful of levels; a value nested tens of thousands deep would overflow the stack when it
// is copied or destroyed, so deeper input is refused before it is parsed.
inline constexpr int kMaxJsonDepth = 256;
// How many members one object from outside may have. Objects keep their key order, so each
// key is looked up along the ones before it and parsing grows with the square of the count:
// 2,000 keys parse in about 10 ms, 10,000 in a quarter of a second and 100,000 would hold the
// event loop for a minute. No object of the app's formats has more than a few dozen keys.
inline constexpr int kMaxJsonMembers = 2000;

// What a quick scan of brackets, commas and strings finds wrong with a text's shape before
// it is parsed (it does not check that the text is JSON).
enum class JsonShape { Fine, TooDeep, TooManyMembers };
JsonShape jsonShape(const QByteArray &bytes, int maxDepth = kMaxJsonDepth,
                    int maxMembers = kMaxJsonMembers);
// Throws FormatError with a clear text when the shape is not Fine.
void checkShape(const QByteArray &bytes);

// Parses a whole document of outside input (shape checked first); throws FormatError on bad
// input.
Json parseJson(const QByteArray &bytes);

// Gives back what a parse left unused in the lists of v and of every value inside it (an
// object's members are grown by doubling: a scene of 17 keys holds room for 32). For values
// kept for long, thousands at a time.
void shrinkToFit(Json &v);

// Compact form (no spaces), as the state file is written.
QByteArray dumpCompact(const Json &j);
// Indented by one space per level with ": " after keys, as result files are written.
QByteArray dumpIndent1(const Json &j);

// Forgiving reads that never convert a value of the wrong type: absent or null gives the
// fallback, a value of another type throws FormatError.
QString textOf(const Json &obj, const char *key, const QString &fallback = {});
qint64 intOf(const Json &obj, const char *key, qint64 fallback = 0);
double numberOf(const Json &obj, const char *key, double fallback = 0);
bool boolOf(const Json &obj, const char *key, bool fallback = false);
// The texts of the array under key (empty when absent or null); a non-text element throws.
QStringList textsOf(const Json &obj, const char *key);

// The member of obj named key (of any value, null too), or null when obj is no object or has
// none; found by walking the members, where a lookup by name makes a key string and compares
// it with each name in turn (lists ask this of thousands of scenes).
inline const Json *findMember(const Json &obj, std::string_view key) {
    if (!obj.is_object())
        return nullptr;
    for (const auto &member : obj.get_ref<const Json::object_t &>())
        if (member.first.size() == key.size() && member.first == key)
            return &member.second;
    return nullptr;
}
inline bool hasMember(const Json &obj, std::string_view key) {
    return findMember(obj, key) != nullptr;
}

// A value as text when it is a string, else empty text (never throws).
QString textOrEmpty(const Json &v);

// Where the first top-level member named `key` (compared as written, without unescaping) of
// a JSON object text lies, with the comma and spaces that go with it: the text without the
// bytes [first, second) is the same object without that member. Found by a quick scan that
// only follows strings and brackets, far cheaper than parsing what is cut. None when the text
// does not start as an object, has no such member, or is not well-formed along the way; the
// caller then parses the whole text.
std::optional<std::pair<qsizetype, qsizetype>> topLevelMemberSpan(const QByteArray &text,
                                                                  std::string_view key);

// Parses text without the bytes [cut.first, cut.second), without copying what is kept.
// Returns a discarded value when the rest is not valid JSON.
Json parseWithout(const QByteArray &text, std::pair<qsizetype, qsizetype> cut);

} // namespace vorela
