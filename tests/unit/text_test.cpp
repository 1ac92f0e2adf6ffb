#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/storage/files.h"
#include "core/storage/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;

TEST(Text, TrimRemovesIdeographicSpaceAndBom) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u"  a b  "_qs, u"a b"_qs},
        {QString(QChar(0x3000)) + u"标题"_qs + QChar(0x3000), u"标题"_qs},
        {QString(QChar(0xFEFF)) + u"x\n\t"_qs + QChar(0x00A0), u"x"_qs},
        {u"\r\n"_qs, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trim(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(trimEnd(u" a "_qs), u" a"_qs);
    EXPECT_EQ(trimStart(u" a "_qs), u"a "_qs);
}

TEST(Text, LengthsAreUtf16Units) {
    const QString emoji = QString::fromUtf8("😀");
    EXPECT_EQ(utf16Length(emoji), 2);
    EXPECT_EQ(utf16Length(u"中文"_qs), 2);
    EXPECT_EQ(firstUnits(u"abcdef"_qs, 3), u"abc"_qs);
    EXPECT_EQ(lastUnits(u"abcdef"_qs, 2), u"ef"_qs);
    EXPECT_EQ(firstUnits(u"ab"_qs, 5), u"ab"_qs);
}

TEST(Text, EcmaRegexKeepsEcmaScriptMeaning) {
    // \s matches U+3000, U+00A0 and U+FEFF; \d stays ASCII; '.' stops at line breaks.
    EXPECT_TRUE(ecmaRegex(u"^\\s+$"_qs).match(QString(QChar(0x3000))).hasMatch());
    EXPECT_TRUE(ecmaRegex(u"^\\s+$"_qs).match(QString(QChar(0xFEFF))).hasMatch());
    EXPECT_TRUE(ecmaRegex(u"^[\\s]+$"_qs).match(QString(QChar(0x00A0))).hasMatch());
    EXPECT_FALSE(ecmaRegex(u"^\\d$"_qs).match(u"３"_qs).hasMatch());
    EXPECT_TRUE(ecmaRegex(u"^\\d$"_qs).match(u"3"_qs).hasMatch());
    EXPECT_FALSE(ecmaRegex(u"a.b"_qs).match(u"a\nb"_qs).hasMatch());
    EXPECT_TRUE(ecmaRegex(u"^\\S+$"_qs).match(u"ab"_qs).hasMatch());
    EXPECT_FALSE(ecmaRegex(u"^\\S+$"_qs).match(QString(QChar(0x3000))).hasMatch());
    EXPECT_TRUE(ecmaRegex(u"^[^\\d]$"_qs).match(u"x"_qs).hasMatch());
}

TEST(Json, DumpFormsAndKeyOrder) {
    Json j = Json::object();
    j["z"] = 1;
    j["a"] = jstr(u"中"_qs);
    j["l"] = Json::array({1, 2});
    EXPECT_EQ(dumpCompact(j), QByteArray("{\"z\":1,\"a\":\"中\",\"l\":[1,2]}"));
    EXPECT_EQ(dumpIndent1(j),
              QByteArray("{\n \"z\": 1,\n \"a\": \"中\",\n \"l\": [\n  1,\n  2\n ]\n}"));
    EXPECT_EQ(fromStd(parseJson(dumpCompact(j))["a"].get<std::string>()), u"中"_qs);
}

TEST(Json, ForgivingReadsNeverConvert) {
    const Json o =
        parseJson(R"({"s":"x","n":3,"f":1.5,"b":true,"nil":null,"arr":["a","b"],"bad":[1]})");
    EXPECT_EQ(textOf(o, "s"), u"x"_qs);
    EXPECT_EQ(textOf(o, "missing", u"d"_qs), u"d"_qs);
    EXPECT_EQ(textOf(o, "nil"), QString());
    EXPECT_THROW(textOf(o, "n"), FormatError);
    EXPECT_EQ(intOf(o, "n"), 3);
    EXPECT_THROW(intOf(o, "f"), FormatError);
    EXPECT_DOUBLE_EQ(numberOf(o, "n"), 3.0);
    EXPECT_TRUE(boolOf(o, "b"));
    EXPECT_THROW(boolOf(o, "s"), FormatError);
    EXPECT_EQ(textsOf(o, "arr"), (QStringList{u"a"_qs, u"b"_qs}));
    EXPECT_THROW(textsOf(o, "bad"), FormatError);
    EXPECT_THROW(parseJson("{oops"), FormatError);
}

TEST(Json, CuttingATopLevelMemberLeavesTheSameDocumentWithoutIt) {
    struct Case {
        const char *text;
        const char *expected; // nullptr: nothing is cut
    };
    const Case cases[] = {
        {R"({"lines": [["00:01", "a"]], "scenes": [1]})", R"({"scenes": [1]})"},
        {R"({"start": "x", "lines": [["0", "]}\"{["]], "scenes": []})",
         R"({"start": "x", "scenes": []})"},
        {"{\n \"start\": 1,\n \"lines\": [\n  [\"0\", \"\\\\\"]\n ]\n}", "{\n \"start\": 1\n}"},
        {R"({"lines":[]})", "{}"},
        {R"( { "a" : {"lines": [1]}, "lines" : null , "b": true } )",
         R"( { "a" : {"lines": [1]}, "b": true } )"},
        {R"({"a": "lines", "b": ["lines"]})", nullptr}, // only as values
        {R"({"a": {"lines": 1}})", nullptr},            // only nested
        {R"({"a": "no end)", nullptr},                  // broken: parse it all
        {R"({"lines": [1, 2})", nullptr},               // unclosed
        {R"([{"lines": 1}])", nullptr},                 // not an object
        {R"({"a" 1, "lines": 2})", nullptr},            // no colon
        {R"({"lines\"x": 1, "b": 2})", nullptr},        // another key
        // A quote or bracket inside a bare value: the depth check, which reads the text with
        // the member, would see strings where the parser of the rest does not.
        {R"({"lines": x", "scenes": [[[]]], "b": "1"})", nullptr},
        {R"({"lines": 1[[, "scenes": []})", nullptr},
        {R"({"lines": tru{"a":1}, "scenes": []})", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const QByteArray text(c.text);
        const auto span = topLevelMemberSpan(text, "lines");
        if (!c.expected) {
            EXPECT_FALSE(span.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(span.has_value()) << c.text;
        EXPECT_EQ(text.left(span->first) + text.mid(span->second), QByteArray(c.expected))
            << c.text;
        // What is left parses, in place, to the document without the member.
        Json whole = Json::parse(c.text);
        whole.erase("lines");
        EXPECT_EQ(parseWithout(text, *span), whole) << c.text;
    }
}

TEST(Json, ShrinkToFitKeepsTheValueAndLeavesNoSpareRoom) {
    // Objects of 17 members, in arrays, inside an object: a parse leaves room for 32 in each.
    std::string object = "{";
    for (int k = 0; k < 17; ++k)
        object += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":[1,2,3]";
    object += "}";
    Json doc = Json::parse("{\"scenes\":[" + object + "," + object + "],\"x\":" + object + "}");
    const Json before = doc;
    ASSERT_GT(doc["x"].get_ref<Json::object_t &>().capacity(), 17u);
    shrinkToFit(doc);
    EXPECT_EQ(doc, before);
    EXPECT_EQ(dumpCompact(doc), dumpCompact(before)); // key order kept
    const auto tight = [](auto &self, const Json &v) -> bool {
        if (v.is_object()) {
            const auto &members = v.get_ref<const Json::object_t &>();
            return members.capacity() == members.size() &&
                   std::all_of(members.begin(), members.end(),
                               [&](const auto &m) { return self(self, m.second); });
        }
        if (v.is_array()) {
            const auto &items = v.get_ref<const Json::array_t &>();
            return items.capacity() == items.size() &&
                   std::all_of(items.begin(), items.end(),
                               [&](const Json &i) { return self(self, i); });
        }
        return true;
    };
    EXPECT_TRUE(tight(tight, doc));
}

TEST(Json, ShapeScanRefusesDepthAndMemberCountsPastTheLimits) {
    const auto object = [](int members, const QByteArray &value) {
        QByteArray text = "{";
        for (int i = 0; i < members; ++i)
            text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + value;
        return text + "}";
    };
    const struct {
        const char *what;
        QByteArray text;
        JsonShape shape;
    } cases[] = {
        {"empty", "", JsonShape::Fine},
        {"at the depth limit", QByteArray(256, '[') + QByteArray(256, ']'), JsonShape::Fine},
        {"one past it", QByteArray(257, '[') + QByteArray(257, ']'), JsonShape::TooDeep},
        {"brackets inside strings", "[\"" + QByteArray(1000, '[') + "\"]", JsonShape::Fine},
        {"an escaped quote keeps the string open", "[\"\\\"" + QByteArray(1000, '{') + "\"]",
         JsonShape::Fine},
        {"stray closers do not lend depth", QByteArray(10, ']') + QByteArray(257, '['),
         JsonShape::TooDeep},
        {"members at the limit", object(kMaxJsonMembers, "1"), JsonShape::Fine},
        {"one member past it", object(kMaxJsonMembers + 1, "1"), JsonShape::TooManyMembers},
        {"commas of inner values count for them",
         object(kMaxJsonMembers, "[1,2,3]") + object(2, "{\"a\":1,\"b\":2}"), JsonShape::Fine},
        {"commas inside strings", object(kMaxJsonMembers, "\",,,,\""), JsonShape::Fine},
        {"long arrays are fine", "[" + QByteArray("1,").repeated(100000) + "1]", JsonShape::Fine},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonShape(c.text), c.shape) << c.what;
    EXPECT_THROW(parseJson(object(kMaxJsonMembers + 1, "0")), FormatError);
    try {
        checkShape(object(kMaxJsonMembers + 1, "0"));
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message().contains(u"条目太多"_qs)) << e.message().toStdString();
    }
}

TEST(Errors, TextFormIsTheMessage) {
    try {
        throw CloudError(u"服务器出错了"_qs, 500);
    } catch (const std::exception &e) {
        EXPECT_EQ(errorText(e), u"服务器出错了"_qs);
        EXPECT_EQ(dynamic_cast<const CloudError &>(e).code(), 500);
    }
    EXPECT_EQ(errorText(std::make_exception_ptr(CardError(u"卡没回话"_qs))), u"卡没回话"_qs);
}

TEST(Files, AtomicWritesReplaceWholeAndLeaveNoTemp) {
    QTemporaryDir dir;
    const QString p = dir.path() + u"/a.json"_qs;
    writeFileAtomic(p, "one");
    writeFileAtomic(p, "two");
    EXPECT_EQ(readFileBytes(p), QByteArray("two"));
    writeFileVia(p, p + u".tmp"_qs, "three");
    EXPECT_EQ(readFileText(p), u"three"_qs);
    EXPECT_FALSE(QFile::exists(p + u".tmp"_qs));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"a.json"_qs});
    EXPECT_THROW(readFileBytes(dir.path() + u"/missing"_qs), FileError);
    EXPECT_THROW(writeFileAtomic(dir.path() + u"/no/such/dir/x"_qs, "x"), FileError);
}

TEST(Files, StemsThatCouldLeaveTheirFolderAreRefused) {
    const QStringList bad{
        u""_qs,     u"."_qs,    u".."_qs,  u"a/b"_qs,
        u"a\\b"_qs, u"../x"_qs, u"x.."_qs, QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    for (const QString &b : bad)
        EXPECT_THROW(checkStem(b), FileError) << b.toStdString();
    for (const QString &good : QStringList{u"20240501-093000"_qs, u"录音 1"_qs, u"a.b"_qs})
        EXPECT_NO_THROW(checkStem(good)) << good.toStdString();
}
