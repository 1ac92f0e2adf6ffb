#include "support/library/fixture_scenes.h"

#include "core/library/templates.h"

#include <algorithm>

namespace vorela::test {

namespace {

Json lines(std::initializer_list<std::pair<const char *, const char *>> ls) {
    Json out = Json::array();
    for (const auto &[t, text] : ls)
        out.push_back(Json::array({t, text}));
    return out;
}

struct SceneShape {
    int daysAgo;
    const char *start; // HH:mm:ss
    int minutes;
    const char *category;
    const char *title;
    const char *event;
    const char *place = "";
    const char *subject = "";
    std::vector<const char *> people = {};
};

Scene make(QDate today, const SceneShape &s, int n, Json extra) {
    const QDate day = today.addDays(-s.daysAgo);
    const QTime t = QTime::fromString(QString::fromLatin1(s.start), QStringLiteral("HH:mm:ss"));
    const QDateTime start(day, t);
    const QDateTime end = start.addSecs(s.minutes * 60);
    const QString stem =
        day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-rec") + QString::number(n);
    Json m = Json::object();
    m["id"] = jstr(start.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-vrl"));
    m["recording"] = jstr(stem);
    m["offset"] = 30.0 * n;
    m["start"] = jstr(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    m["end"] = jstr(end.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    m["category"] = s.category;
    m["title"] = s.title;
    m["event"] = s.event;
    m["place"] = s.place;
    Json people = Json::array();
    for (const char *p : s.people)
        people.push_back(p);
    m["people"] = people;
    m["subject"] = s.subject;
    m["reminders"] = Json::array();
    m["actions"] = Json::array();
    m["body"] = "";
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m[it.key()] = it.value();
    if (!m.contains("text")) {
        const QTime a = t, b = t.addSecs(75), c = t.addSecs(190);
        m["text"] = Json::array(
            {Json::array({jstr(a.toString(QStringLiteral("HH:mm:ss"))), "好，那我们开始吧。"}),
             Json::array({jstr(b.toString(QStringLiteral("HH:mm:ss"))),
                          jstr(QStringLiteral("先说说") + QString::fromUtf8(s.title) +
                               QStringLiteral("这件事，大家有什么想法？"))}),
             Json::array({jstr(c.toString(QStringLiteral("HH:mm:ss"))), "行，就按这个来。"})});
    }
    return Scene(std::move(m), stem);
}

} // namespace

QList<Scene> fixtureScenes(QDate today) {
    QList<Scene> out;
    int n = 0;
    // Today: a stand-up with a note, a negotiation with minutes and to-dos, a field visit.
    out << make(
        today,
        {0,
         "09:30:00",
         35,
         "开会",
         "周一产品例会",
         "过了一遍本周排期，定了新版上线时间。",
         "三楼会议室",
         "",
         {"老王", "小李", "Amy"}},
        ++n,
        Json{{"body", "## 会议结论\n- 新版 **周四** 上线\n- 小李负责回归测试\n"
                      "### 风险\n> 支付接口还没联调完。\n"
                      "| 事项 | 负责人 |\n|---|---|\n| 回归测试 | 小李 |\n| 联调 | 老王 |\n"},
             {"actions",
              Json::array({{{"t", "09:41:10"}, {"text", "整理上线清单"}, {"who", "我"}}})},
             {"text", lines({{"09:30:05", "好，人齐了，我们开始。"},
                             {"09:31:15", "这周最重要的是新版上线，时间定在周四。"},
                             {"09:33:40", "支付那边还差一点联调，老王你跟一下。"},
                             {"09:41:10", "上线清单我来整理，今天下班前发群里。"},
                             {"09:58:00", "没别的就散了吧。"}})}});
    out << make(
        today,
        {0,
         "14:05:00",
         48,
         "商务洽谈",
         "和甲公司谈年度报价",
         "对方希望单价再降 5%，交期可以放宽到六周，约定下周给答复。",
         "甲公司会议室",
         "",
         {"王总", "陈经理"}},
        ++n,
        Json{{"minutes",
              {{"topic", "年度采购报价"},
               {"attendees", Json::array({"王总", "陈经理", "我"})},
               {"summary", "对方认可样品质量，核心分歧在单价；交期有弹性。"},
               {"agenda", Json::array({{{"title", "单价"},
                                        {"points", Json::array({"对方要求降 5%", "我方底线 3%"})},
                                        {"conclusion", "下周给正式报价"}},
                                       {{"title", "交期"},
                                        {"points", Json::array({"可以放宽到六周"})},
                                        {"conclusion", ""}}})},
               {"decisions", Json::array({"先寄第二批样品"})},
               {"todos",
                Json::array({{{"task", "出正式报价单"}, {"owner", "我"}, {"due", "下周三"}}})},
               {"open", Json::array({"运费由谁承担？"})},
               {"next", "下周三下午再约"}}},
             {"minutes_md", "# 年度采购报价\n- 对方要求降 5%\n"},
             {"views", Json::array({"对方真正在意的是交期稳定"})},
             {"valuable", Json::array({"王总提到明年会扩产，单量可能翻倍"})},
             {"actions",
              Json::array({{{"t", "14:30:00"}, {"text", "出正式报价单"}, {"who", "我"}}})},
             {"reminders",
              Json::array({{{"t", "14:40:00"}, {"text", "寄第二批样品"}, {"when", "周五前"}}})},
             {"memorable", Json::array({{{"t", "14:22:05"}, {"text", "价格不是问题，交期才是。"}},
                                        {{"t", ""}, {"text", "我们看重的是长期合作。"}}})},
             {"text", lines({{"14:05:10", "王总您好，今天主要聊一下明年的报价。"},
                             {"14:12:30", "单价这块，我们希望能再降百分之五。"},
                             {"14:22:05", "价格不是问题，交期才是。"},
                             {"14:30:00", "那我回去出一份正式报价单。"},
                             {"14:40:00", "样品周五前寄过去。"}})}});
    out << make(today,
                {0, "16:30:00", 25, "现场调研", "参观乙工厂产线",
                 "看了两条产线，自动化程度比预想高。", "乙工厂", "乙工厂"},
                ++n, Json::object());
    // Yesterday: a field visit, a lecture, a phone call (old category name), noise.
    out << make(today,
                {1, "10:00:00", 40, "现场调研", "甲公司仓库走访", "仓库周转很快，库存压得很低。",
                 "甲公司仓库", "甲公司"},
                ++n, Json::object());
    out << make(today,
                {1,
                 "15:00:00",
                 90,
                 "学习听课",
                 "供应链管理讲座",
                 "讲了安全库存和牛鞭效应。",
                 "商学院",
                 "",
                 {"张教授"}},
                ++n, Json::object());
    out << make(today, {1, "20:10:00", 3, "杂音", "路上", "背景噪声。"}, ++n, Json::object());
    // Four days ago: another visit to 甲公司, one without a subject, a reflection.
    out << make(today,
                {4, "11:00:00", 30, "现场调研", "甲公司门店", "门店客流一般，店员反馈新品好卖。",
                 "甲公司门店", "甲公司"},
                ++n, Json::object());
    out << make(
        today,
        {4, "13:30:00", 15, "现场调研", "路过的批发市场", "顺路看了看批发价。", "批发市场", ""},
        ++n, Json::object());
    out << make(today,
                {4, "22:00:00", 10, "自言自语", "睡前想想这周", "这周节奏太赶，要留出整块时间。"},
                ++n, Json::object());
    // Newest day first, within a day earliest first.
    std::stable_sort(out.begin(), out.end(), [](const Scene &a, const Scene &b) {
        if (a.dayKey() != b.dayKey())
            return a.dayKey() > b.dayKey();
        return a.sortKey() < b.sortKey();
    });
    return out;
}

QList<Scene> fixtureDay(const QList<Scene> &all, const QString &day) {
    QList<Scene> out;
    for (const Scene &s : all)
        if (s.dayKey() == day && !s.noise())
            out << s;
    return out;
}

QList<Scene> fixtureCategory(const QList<Scene> &all, const QString &category) {
    QList<Scene> out;
    for (const Scene &s : all)
        if (s.category() == catKey(category))
            out << s;
    std::stable_sort(out.begin(), out.end(),
                     [](const Scene &a, const Scene &b) { return a.sortKey() > b.sortKey(); });
    return out;
}

Scene fixtureScene(const QList<Scene> &all, const QString &title) {
    for (const Scene &s : all)
        if (s.title() == title)
            return s;
    return {};
}

QList<Draft> fixtureDrafts(const QString &root) {
    const QDate d = QDate::currentDate();
    const QString day = d.toString(QStringLiteral("yyyy-MM-dd"));
    return {
        {root + QStringLiteral("/成稿/") + day + QStringLiteral(" 16.20 给王总的跟进消息.md"),
         day + QStringLiteral(" 16:20"), QStringLiteral("给王总的跟进消息"),
         QStringLiteral("> 生成时间：") + day +
             QStringLiteral(
                 " 16:20\n> 我的要求：帮我写一条跟进消息\n> 来源：（当时没选中具体哪一段）\n\n"
                 "# "
                 "给王总的跟进消息\n\n王总您好，今天聊得很愉快。关于**报价**"
                 "，我们下周三前给您正式方案；"
                 "第二批样品周五前寄出。\n\n- 单价：按 3% 的降幅测算\n- 交期：六周\n")},
        {root + QStringLiteral("/成稿/2024-03-05 09.00 周报.md"),
         QStringLiteral("2024-03-05 09:00"), QStringLiteral("周报"),
         QStringLiteral("> 生成时间：2024-03-05 09:00\n> 我的要求：写周报\n> "
                        "来源：（当时没选中具体哪一段）\n\n"
                        "## 本周完成\n- 新版排期确定\n- 甲公司报价沟通\n")},
    };
}

} // namespace vorela::test
