#include "core/base/errors.h"
#include "core/storage/scene.h"

#include <gtest/gtest.h>

using namespace vorela;

TEST(Scene, EmptyMapGivesDefaults) {
    const Scene s(Json::object(), QStringLiteral("stem"));
    EXPECT_EQ(s.id(), QString());
    EXPECT_EQ(s.place(), QString());
    EXPECT_EQ(s.body(), QString());
    EXPECT_EQ(s.subject(), QString());
    EXPECT_EQ(s.minutesMd(), QString());
    EXPECT_TRUE(s.people().isEmpty());
    EXPECT_TRUE(s.pairs("actions").isEmpty());
    EXPECT_TRUE(s.text().isEmpty());
    EXPECT_EQ(s.offset(), 0.0);
    EXPECT_FALSE(s.minutes().has_value());
    EXPECT_EQ(s.todo(), 0);
    EXPECT_FALSE(s.noise());
}

TEST(Scene, ReadsTypedValues) {
    const Scene s(Json::parse(R"({"start":"2024-05-01T09:30:00+08:00","end":"2024-05-01T10:00:05",
        "category":"嘉宾分享","offset":12,"people":["王总","小李"],
        "actions":[{"t":"","text":"a","who":""}],"reminders":[{"t":"","text":"b","when":"明天"},{}],
        "text":[["09:30:01","你好","x"]],"minutes":{"topic":"t"}})"),
                  QStringLiteral("rec"));
    EXPECT_EQ(s.dayKey(), QStringLiteral("2024-05-01"));
    EXPECT_EQ(s.start(), QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)));
    EXPECT_EQ(s.end(), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 5)));
    EXPECT_EQ(s.category(), QStringLiteral("听课讲座"));
    EXPECT_EQ(s.offset(), 12.0);
    EXPECT_EQ(s.people(), (QStringList{QStringLiteral("王总"), QStringLiteral("小李")}));
    EXPECT_EQ(s.todo(), 3);
    EXPECT_EQ(s.text(), (QList<QStringList>{{QStringLiteral("09:30:01"), QStringLiteral("你好"),
                                             QStringLiteral("x")}}));
    ASSERT_TRUE(s.minutes().has_value());
    EXPECT_EQ((*s.minutes())["topic"], "t");
    EXPECT_TRUE(Scene(Json{{"category", "杂音"}}, QString()).noise());
}

TEST(Scene, WrongTypesFailWithoutConversion) {
    const Scene s(Json::parse(R"({"place":3,"actions":[1],"people":"王总","text":[["a",2]],
                                  "minutes":[],"offset":"12","reminders":{}})"),
                  QString());
    EXPECT_THROW(s.place(), FormatError);
    EXPECT_THROW(s.pairs("actions"), FormatError);
    EXPECT_THROW(s.people(), FormatError);
    EXPECT_THROW(s.text(), FormatError);
    EXPECT_THROW(s.minutes(), FormatError);
    EXPECT_THROW(s.offset(), FormatError);
    EXPECT_THROW(s.todo(), FormatError);
}

// hasId answers as comparing id() would, for every shape the id can have.
TEST(Scene, HasIdAgreesWithId) {
    const char *maps[] = {R"({"id":"b3"})", R"({"id":"会议-1"})", R"({})",
                          R"({"id":null})", R"({"id":""})",       "[]"};
    const std::string ids[] = {"b3", "b", "会议-1", ""};
    for (const char *map : maps) {
        const Scene s(Json::parse(map), QString());
        for (const std::string &id : ids)
            EXPECT_EQ(s.hasId(id), s.id() == QString::fromStdString(id)) << map << " " << id;
    }
    EXPECT_THROW(Scene(Json::parse(R"({"id":3})"), QString()).hasId("3"), FormatError);
}

TEST(Scene, WellTypedWhenEveryAccessorReads) {
    struct Case {
        const char *map;
        bool wellTyped;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"title":null,"people":null,"text":null,"minutes":null,"offset":null})", true},
        {R"({"title":"t","offset":1.5,"people":["a"],"actions":[{}],"text":[["09:00","x","y"]],
            "minutes":{"topic":"t"},"unknown":[1,{"x":2}]})",
         true},
        {"[]", false},
        {R"({"title":5})", false},
        {R"({"start":true})", false},
        {R"({"offset":"12"})", false},
        {R"({"people":"王总"})", false},
        {R"({"views":[1]})", false},
        {R"({"reminders":{}})", false},
        {R"({"memorable":["x"]})", false},
        {R"({"text":[["a",2]]})", false},
        {R"({"text":["a"]})", false},
        {R"({"minutes":[]})", false},
    };
    for (const Case &c : cases) {
        const Scene s(Json::parse(c.map), QString());
        EXPECT_EQ(s.wellTyped(), c.wellTyped) << c.map;
        if (s.wellTyped()) { // then nothing throws
            EXPECT_NO_THROW((s.id(), s.title(), s.startText(), s.offset(), s.people(), s.views(),
                             s.memorable(), s.pairs("actions"), s.text(), s.todo(), s.minutes()))
                << c.map;
        }
    }
}

TEST(Scene, CopiesShareTheMap) {
    const Scene a(Json{{"title", "旧"}}, QStringLiteral("s"));
    QList<Scene> list{a};
    Scene b = list.first();
    b.set("title", "新");
    EXPECT_EQ(a.title(), QStringLiteral("新"));
    EXPECT_EQ(list.first().title(), QStringLiteral("新"));
}
