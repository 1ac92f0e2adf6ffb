#include "core/analysis/llm.h"
#include "core/base/http.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace vorela;

TEST(LlmText, ReasoningBlocksAreRemovedOneByOne) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u"<think>a</think>Hello<think>b</think> "_qs, u"Hello"_qs},
        {u"<think>\n多行\n</think>\n\n答案\n"_qs, u"答案"_qs},
        // Shortest match: text between two blocks stays.
        {u"<think>x</think>keep<think>y</think>tail"_qs, u"keeptail"_qs},
        // Case-sensitive and needs the closing tag.
        {u"<THINK>x</THINK>a"_qs, u"<THINK>x</THINK>a"_qs},
        {u"<think>unfinished"_qs, u"<think>unfinished"_qs},
        {u"<think>x</think>y</think>"_qs, u"y</think>"_qs},
        {QString(QChar(0x3000)) + u"好的"_qs + QChar(0xFEFF), u"好的"_qs},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Llm::stripReasoning(c.in), c.out) << c.in.toStdString();
}

TEST(LlmText, SecretsAreRedacted) {
    EXPECT_EQ(redact(u"key sk-1 and sk-1 token t9"_qs, {u"sk-1"_qs, u"t9"_qs, QString()}),
              u"key *** and *** token ***"_qs);
    EXPECT_EQ(redact(u"nothing"_qs, {QString()}), u"nothing"_qs);
}

// A secret is found behind the escapes a service may echo it in; what comes back is the
// decoded text. Text that only looks like an escape stays as it is.
TEST(LlmText, SecretsAreRedactedBehindEscapes) {
    const QString key = u"sk-a1"_qs;
    struct Case {
        QString in, out;
    } cases[] = {
        {u"bad sk\\u002da1"_qs, u"bad ***"_qs},
        {u"bad \\u0073\\u006B\\u002D\\u0061\\u0031!"_qs, u"bad ***!"_qs},
        {u"bad sk\\x2da1"_qs, u"bad ***"_qs},
        {u"bad sk%2Da1 and sk%2da1"_qs, u"bad *** and ***"_qs},
        {u"bad sk%252Da1"_qs, u"bad ***"_qs}, // percent-encoded twice
        {u"bad sk&#45;a1 sk&#x2D;a1"_qs, u"bad *** ***"_qs},
        {u"%E4%BD%A0 \\ud83d\\ude00 \\/"_qs, u"你 😀 /"_qs},
        {u"100% sure, 50%zz, \\u12, \\q, &#;, &#x110000;"_qs,
         u"100% sure, 50%zz, \\u12, \\q, &#;, &#x110000;"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redact(c.in, {key}), c.out) << c.in.toStdString();
    // Nested deeper than any service writes: nothing of it is shown.
    EXPECT_EQ(redact(u"see %2525252Dx"_qs, {key}), u"see -x"_qs); // four rounds
    EXPECT_EQ(redact(u"see %252525252Dx"_qs, {key}), u"***"_qs);
    // A secret that itself looks like an escape is found as it stands.
    EXPECT_EQ(redact(u"got a%41b"_qs, {u"a%41b"_qs}), u"got ***"_qs);
}

TEST(LlmText, AServiceReasonIsOneShortLine) {
    EXPECT_EQ(serviceReason(u" \n quota\r\n\u202e\u200b used\tup \u2028"_qs, {}),
              u"quota used up"_qs);
    EXPECT_EQ(serviceReason(QString(500, u'长'), {}), QString(200, u'长'));
    EXPECT_EQ(serviceReason(u"tok\\u002d1 gone"_qs, {u"tok-1"_qs}, 5), u"*** g"_qs);
    EXPECT_EQ(serviceReason(u"\n\t"_qs, {}), QString());
}

TEST(LlmText, OnlyHttpAndHttpsAddressesAreAccepted) {
    for (const QString &ok : {u"http://127.0.0.1:8080"_qs, u"https://api.vorela.app:8443"_qs,
                              u"HTTPS://Example.com/v1"_qs})
        EXPECT_NO_THROW(httpUrl(ok, u"bad"_qs)) << ok.toStdString();
    for (const QString &bad :
         {u""_qs, u"example.com"_qs, u"ftp://example.com"_qs, u"file:///etc/passwd"_qs,
          u"http://"_qs, u"javascript:alert(1)"_qs, u"localhost:8080/v1"_qs})
        EXPECT_THROW(httpUrl(bad, u"bad"_qs), CloudError) << bad.toStdString();
}
