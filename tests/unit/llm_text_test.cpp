#include "core/http.h"
#include "core/llm.h"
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

TEST(LlmText, OnlyHttpAndHttpsAddressesAreAccepted) {
    for (const QString &ok : {u"http://127.0.0.1:8080"_qs, u"https://api.vorela.app:8443"_qs,
                              u"HTTPS://Example.com/v1"_qs})
        EXPECT_NO_THROW(httpUrl(ok, u"bad"_qs)) << ok.toStdString();
    for (const QString &bad :
         {u""_qs, u"example.com"_qs, u"ftp://example.com"_qs, u"file:///etc/passwd"_qs,
          u"http://"_qs, u"javascript:alert(1)"_qs, u"localhost:8080/v1"_qs})
        EXPECT_THROW(httpUrl(bad, u"bad"_qs), CloudError) << bad.toStdString();
}
