#include "support/library/fixture_library.h"

#include "core/analysis/analyze.h"
#include "core/library/library.h"
#include "core/retrieval/drafts.h"
#include "core/storage/files.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"
#include "core/storage/store.h"

#include <QDateTime>
#include <QDir>

#include <random>

namespace vorela::test {

namespace {

// The scenes a working life is made of. Each has its note body and the boxes a finished
// analysis carries; "lines" are the transcript's texts, "length" the minutes it lasts, and
// the "line" of an action, reminder or memorable sentence says which transcript line it
// was said in.
const char kScripts[] = R"json(
[
{"category":"开会","title":"周一产品例会","event":"过了一遍本周排期，定了新版上线时间，支付联调由老王跟进。","place":"三楼会议室","people":["老王","小李","Amy"],"length":35,
 "body":"## 会议结论\n- 新版 **周四** 上线\n- 小李负责回归测试\n\n### 风险\n> 支付接口还没联调完。\n\n| 事项 | 负责人 |\n|---|---|\n| 回归测试 | 小李 |\n| 支付联调 | 老王 |\n",
 "minutes":{"topic":"本周排期","attendees":["老王","小李","Amy","我"],"summary":"新版周四上线，支付联调是唯一的风险。","agenda":[{"title":"上线时间","points":["周四晚上发版","周三冻结代码"],"conclusion":"按周四走"},{"title":"支付联调","points":["对方接口文档刚更新","还差退款流程"],"conclusion":"老王周二前跟完"}],"decisions":["周三冻结代码"],"todos":[{"task":"整理上线清单","owner":"我","due":"今天下班前"},{"task":"退款流程联调","owner":"老王","due":"周二"}],"open":["灰度比例定多少？"],"next":"周四上线后复盘"},
 "actions":[{"line":3,"text":"整理上线清单","who":"我"}],"reminders":[{"line":2,"text":"跟完退款流程联调","when":"周二前"}],
 "lines":["好，人齐了，我们开始。","这周最重要的是新版上线，时间定在周四。","支付那边还差退款流程的联调，老王你周二前跟一下。","上线清单我来整理，今天下班前发群里。","灰度比例先按百分之十，有问题再说。","Amy 那边的设计稿还有两页没给，周三前能好吗？","能好，我明天上午就发。","没别的就散了吧。"]},
{"category":"开会","title":"季度复盘会","event":"复盘上季度的增长和投放，砍掉两个效果差的渠道。","place":"大会议室","people":["陈总","刘姐","小李"],"length":55,
 "body":"## 结论\n- 复购率做到 **31%**，离目标差四个点\n- 停掉两个投放渠道，预算挪到老客运营\n\n## 下季度重点\n1. 会员体系上线\n2. 门店和线上库存打通\n",
 "minutes":{"topic":"上季度复盘","attendees":["陈总","刘姐","小李","我"],"summary":"增长靠老客，新客成本太高。","agenda":[{"title":"增长","points":["新客成本涨了两成","复购率 31%"],"conclusion":"重心转到老客"},{"title":"投放","points":["两个渠道 ROI 低于 1"],"conclusion":"停掉"}],"decisions":["停掉两个低效渠道"],"todos":[{"task":"出会员体系方案","owner":"刘姐","due":"月底"}],"open":["会员折扣会不会伤毛利？"],"next":"下个月中再对一次数"},
 "views":["增长靠老客，不靠买量"],"valuable":["陈总说明年门店会再开五家"],
 "actions":[{"line":5,"text":"把渠道数据整理成一页纸","who":"小李"}],
 "lines":["上个季度的数先看一下，复购率是百分之三十一。","离目标还差四个点，主要是新客成本涨了两成。","这两个渠道的投入产出比都不到一，我建议停掉。","同意，预算挪到老客运营上。","会员体系月底前出个方案，刘姐牵头。","小李你把渠道数据整理成一页纸，明天给我。","明年门店还会再开五家，库存一定要打通。","好，今天就到这。"]},
{"category":"商务洽谈","title":"和甲公司谈年度报价","event":"对方希望单价再降 5%，交期可以放宽到六周，约定下周给答复。","place":"甲公司会议室","people":["王总","陈经理"],"length":48,
 "body":"## 对方诉求\n- 单价再降 **5%**\n- 交期可以放宽到六周\n\n## 我方底线\n- 降幅不超过 3%\n- 运费各担一半\n",
 "minutes":{"topic":"年度采购报价","attendees":["王总","陈经理","我"],"summary":"对方认可样品质量，核心分歧在单价；交期有弹性。","agenda":[{"title":"单价","points":["对方要求降 5%","我方底线 3%"],"conclusion":"下周给正式报价"},{"title":"交期","points":["可以放宽到六周"],"conclusion":""}],"decisions":["先寄第二批样品"],"todos":[{"task":"出正式报价单","owner":"我","due":"下周三"}],"open":["运费由谁承担？"],"next":"下周三下午再约"},
 "views":["对方真正在意的是交期稳定"],"valuable":["王总提到明年会扩产，单量可能翻倍"],
 "actions":[{"line":3,"text":"出正式报价单","who":"我"}],"reminders":[{"line":4,"text":"寄第二批样品","when":"周五前"}],
 "memorable":[{"line":2,"text":"价格不是问题，交期才是。"}],
 "lines":["王总您好，今天主要聊一下明年的报价。","单价这块，我们希望能再降百分之五。","说实话，价格不是问题，交期才是。","那我回去出一份正式报价单，下周三前给您。","样品周五前寄过去。","明年我们会扩产，单量可能翻倍。","运费的事我们再商量。"]},
{"category":"商务洽谈","title":"供应商交期沟通","event":"供应商说原材料涨价，交期最快四十五天，谈下来分两批交货。","place":"线上会议","people":["赵工","孙经理"],"length":30,
 "body":"## 要点\n- 原材料涨价，报价上调 4%\n- 交期最快 **45 天**\n- 同意分两批交货，第一批三十天\n",
 "actions":[{"line":4,"text":"确认第一批的数量","who":"我"}],"reminders":[{"line":5,"text":"签补充协议","when":"月底前"}],
 "lines":["孙经理，交期这块能不能再快一点？","原材料一直在涨，最快也要四十五天。","那能不能分两批交，第一批先给一半？","第一批三十天可以，价格要上调百分之四。","行，我回去确认一下第一批的数量。","月底前把补充协议签了吧。"]},
{"category":"现场调研","title":"参观乙工厂产线","event":"看了两条产线，自动化程度比预想高，良率在九成五以上。","place":"乙工厂","subject":"乙工厂","people":["赵工"],"length":40,
 "body":"## 看到的\n- 两条产线，一条全自动\n- 良率 **95%** 以上\n\n## 问到的\n- 产能每月二十万件\n- 旺季要提前两个月排单\n",
 "valuable":["旺季要提前两个月排单"],
 "lines":["这边是一号线，去年改造成全自动了。","良率现在能到百分之九十五以上。","一个月产能大概二十万件。","旺季的话要提前两个月排单，不然排不上。","包装这块还是人工，明年再改。"]},
{"category":"现场调研","title":"甲公司仓库走访","event":"仓库周转很快，库存压得很低，系统是自己开发的。","place":"甲公司仓库","subject":"甲公司","people":["陈经理"],"length":35,
 "body":"## 观察\n- 周转天数不到 **十天**\n- 库存系统自研，和门店实时同步\n",
 "lines":["我们仓库的周转天数现在不到十天。","系统是自己开发的，和门店是实时同步的。","旺季的时候会临时租一个仓。","退货单独一条线处理。"]},
{"category":"现场调研","title":"丙超市门店走访","event":"门店客流一般，店员反馈新品好卖，堆头位置不理想。","place":"丙超市","subject":"丙超市","people":["店长"],"length":25,
 "body":"## 门店情况\n- 周末客流比工作日多两成\n- 新品卖得好，但堆头在角落\n",
 "actions":[{"line":3,"text":"和区域经理争取主通道堆头","who":"我"}],
 "lines":["周末客流比平时多两成左右。","你们的新品卖得挺好的，回头客多。","就是堆头位置在角落，不太显眼。","这个我回去和区域经理争取一下主通道。"]},
{"category":"听课讲座","title":"供应链管理讲座","event":"讲了安全库存和牛鞭效应，举了几个快消品的例子。","place":"商学院","people":["张教授"],"length":80,
 "body":"## 要点\n- **安全库存**不是越多越好\n- 牛鞭效应：需求信息越往上游越失真\n\n## 例子\n1. 某饮料品牌的旺季断货\n2. 零售商和供应商共享销售数据\n",
 "views":["信息共享比多备货更管用"],
 "lines":["今天我们讲两个概念，安全库存和牛鞭效应。","安全库存不是越多越好，它是有成本的。","牛鞭效应就是需求信息越往上游传越失真。","解决办法之一，是零售商和供应商共享销售数据。","我举一个饮料品牌旺季断货的例子。"]},
{"category":"我的分享","title":"给新同事讲产品","event":"给三位新同事讲了产品线和客户画像，回答了定价的问题。","place":"培训室","people":["新同事"],"length":45,
 "body":"## 讲了什么\n- 三条产品线和各自的客户\n- 定价的思路\n\n## 被问到的\n- 为什么不做低价款\n",
 "lines":["欢迎大家，今天我先讲讲我们的产品线。","一共三条线，对应三类客户。","有人问为什么我们不做低价款。","因为低价款会把品牌拉低，老客户会流失。","有问题随时在群里问我。"]},
{"category":"打电话","title":"和物流公司通电话","event":"物流说货已到仓库，周三前能送到客户。","place":"","people":["物流小周"],"length":6,
 "body":"- 货已到仓\n- **周三前**送到客户\n",
 "reminders":[{"line":1,"text":"周三跟客户确认收货","when":"周三"}],
 "lines":["喂，您好，货已经到我们仓库了。","周三之前肯定能送到客户那边。","好的，有问题随时打给我。"]},
{"category":"多人群聊","title":"午饭时聊行业","event":"几个同事午饭时聊行业洗牌和小厂的日子。","place":"楼下面馆","people":["小李","阿杰","刘姐"],"length":40,
 "body":"## 聊到的\n- 未来三年行业会洗牌\n- 小厂的现金流最难\n",
 "views":["小厂最缺的是现金流"],
 "lines":["我觉得未来三年这个行业会有一轮洗牌。","小厂会很难，现金流扛不住。","我们的优势是渠道，别丢了。","下次团建去哪？","要不去爬山吧。"]},
{"category":"个人感悟","title":"关于节奏的一点想法","event":"觉得这阵子节奏太赶，想留出整块时间做重要的事。","place":"家里","people":[],"length":8,
 "body":"很多事情想清楚了以后就不难，难的是一开始愿不愿意面对。\n\n- 每周留两个上午不开会\n",
 "views":["难的不是做，是愿不愿意面对"],
 "lines":["这阵子节奏太赶了。","很多事情想清楚以后就不难，难的是一开始愿不愿意面对。","以后每周留两个上午不开会，做整块的事。"]},
{"category":"自言自语","title":"明天要做的事","event":"列了明天的几件事：报价单、周报、家长会请假。","place":"","people":[],"length":4,
 "body":"- 报价单\n- 周报\n- 家长会请假\n",
 "actions":[{"line":0,"text":"把报价单发出去","who":"我"},{"line":1,"text":"写周报","who":"我"}],"reminders":[{"line":2,"text":"请半天假去家长会","when":"下周二"}],
 "lines":["明天先把报价单发出去。","然后写周报。","对了，下周二家长会，记得请半天假。"]},
{"category":"生活日常","title":"周末去超市","event":"和家人逛超市，买了一周的菜，顺便看了看竞品的价格。","place":"超市","people":["家人"],"length":30,
 "body":"- 买了一周的菜\n- 竞品新出了大包装，单价便宜一成\n",
 "lines":["这周的菜买这些够了吧？","你看这个牌子出了大包装。","单价比我们便宜一成呢。","走吧，孩子要饿了。"]},
{"category":"杂音","title":"路上","event":"背景噪声。","place":"","people":[],"length":3,"body":"",
 "lines":["（听不清）","嗯。"]}
]
)json";

const Json &scripts() {
    static const Json all = parseJson(QByteArray(kScripts));
    return all;
}

// The scripts of one category, in table order.
QList<const Json *> scriptsOf(const char *category) {
    QList<const Json *> out;
    for (const Json &s : scripts())
        if (s.value("category", std::string()) == category)
            out << &s;
    return out;
}

QString clockText(const QDateTime &t) {
    return t.toString(QStringLiteral("HH:mm:ss"));
}

struct Planned {
    const Json *script;
    QDateTime start;
};

// One day's scenes, earliest first: a working day has a morning meeting, two or three
// appointments and now and then an evening note or a bit of noise; a weekend is family,
// friends and a thought or two.
QList<Planned> planDay(const QDate &day, std::mt19937 &rng) {
    const auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
    const auto pick = [&rng](const QList<const Json *> &from) {
        return from[qsizetype(rng() % unsigned(from.size()))];
    };
    QList<const Json *> chosen;
    QTime at(9, int(rng() % 40));
    const bool weekend = day.dayOfWeek() >= 6;
    if (!weekend) {
        if (chance(85))
            chosen << pick(scriptsOf("开会"));
        QList<const Json *> work;
        for (const char *c : {"商务洽谈", "现场调研", "听课讲座", "我的分享", "打电话", "多人群聊"})
            work << scriptsOf(c);
        const int appointments = 2 + int(rng() % 2);
        for (int i = 0; i < appointments; ++i) {
            const Json *s = pick(work);
            if (!chosen.contains(s))
                chosen << s;
        }
    } else {
        at = QTime(10, int(rng() % 50));
        chosen << pick(scriptsOf("生活日常"));
        if (chance(50))
            chosen << pick(scriptsOf("多人群聊"));
    }
    if (chance(30))
        chosen << pick(scriptsOf("杂音"));

    QList<Planned> out;
    QDateTime t(day, at);
    for (const Json *s : chosen) {
        out << Planned{s, t};
        t = t.addSecs((s->value("length", 10) + 15 + int(rng() % 90)) * 60);
    }
    if (chance(45)) {
        const QList<const Json *> evening =
            chance(50) ? scriptsOf("个人感悟") : scriptsOf("自言自语");
        const QDateTime late(day, QTime(21, int(rng() % 50)));
        out << Planned{pick(evening), std::max(late, t)};
    }
    return out;
}

// The scene map of a planned script inside a recording that started at t0, and its
// transcript lines (appended to `lines`).
Json sceneOf(const Planned &p, const QString &stem, const QDateTime &t0, Json &lines) {
    const Json &s = *p.script;
    const int minutes = s.value("length", 10);
    const Json &texts = s.at("lines");
    const qint64 step = qint64(minutes) * 60 / qint64(std::max<size_t>(texts.size(), 1));
    QStringList times;
    Json own = Json::array();
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString t = clockText(p.start.addSecs(qint64(i) * step + 4));
        times << t;
        const Json line = Json::array({jstr(t), texts[i]});
        own.push_back(line);
        lines.push_back(line);
    }
    const auto timed = [&times](Json items) {
        for (Json &item : items) {
            const int line = item.value("line", 0);
            item.erase("line");
            Json out = Json::object();
            out["t"] = jstr(times.value(line));
            for (auto it = item.begin(); it != item.end(); ++it)
                out[it.key()] = it.value();
            item = std::move(out);
        }
        return items;
    };

    Json m = Json::object();
    m["id"] = jstr(Analyzer::stamp(p.start) + QStringLiteral("-vrl"));
    m["recording"] = jstr(stem);
    m["offset"] = double(t0.secsTo(p.start));
    m["start"] = jstr(Analyzer::iso(p.start));
    m["end"] = jstr(Analyzer::iso(p.start.addSecs(qint64(minutes) * 60)));
    for (const char *key : {"category", "title", "event", "place", "people"})
        m[key] = s.at(key);
    m["subject"] = s.value("subject", std::string());
    m["reminders"] = timed(s.value("reminders", Json::array()));
    m["actions"] = timed(s.value("actions", Json::array()));
    m["text"] = std::move(own);
    m["body"] = s.value("body", std::string());
    for (const char *key : {"minutes", "views", "valuable"})
        if (s.contains(key))
            m[key] = s.at(key);
    if (s.contains("memorable"))
        m["memorable"] = timed(s.at("memorable"));
    return m;
}

// A few answers the user kept, dated on the newest day.
void writeDrafts(const Library &library, const QList<Scene> &scenes, const QDate &day) {
    const auto sceneTitled = [&scenes](const QString &title) -> std::optional<Scene> {
        for (const Scene &s : scenes)
            if (s.title() == title)
                return s;
        return std::nullopt;
    };
    saveDraft(library,
              QStringLiteral("# 给王总的跟进消息\n\n王总您好，今天聊得很愉快。关于**报价**，我们"
                             "下周三前给您正式方案；第二批样品周五前寄出。\n\n- 单价：按 3% 的"
                             "降幅测算\n- 交期：六周\n"),
              QStringLiteral("帮我写一条跟进消息"),
              sceneTitled(QStringLiteral("和甲公司谈年度报价")), QDateTime(day, QTime(17, 20)));
    saveDraft(library,
              QStringLiteral("## 本周完成\n- 新版排期确定，周四上线\n- 甲公司报价沟通\n- 走访乙工"
                             "厂产线\n\n## 下周计划\n1. 出正式报价单\n2. 会员体系方案\n"),
              QStringLiteral("写周报"), std::nullopt, QDateTime(day, QTime(18, 5)));
    saveDraft(library,
              QStringLiteral("# 三家调研对象对比\n\n| 对象 | 看点 | 风险 |\n|---|---|---|\n| 甲公"
                             "司 | 周转快 | 自研系统难对接 |\n| 乙工厂 | 良率高 | 旺季排单紧 |\n"
                             "| 丙超市 | 新品好卖 | 堆头位置差 |\n"),
              QStringLiteral("把几次调研整理成对比表"), std::nullopt,
              QDateTime(day.addDays(-1), QTime(20, 40)));
}

} // namespace

QCoro::Task<FixtureLibrary> writeFixtureLibrary(QString dataDir, QString libraryDir,
                                                FixtureLibraryShape shape) {
    FixtureLibrary out;
    out.dataDir = dataDir;
    out.libraryDir = libraryDir;
    makeDirs(dataDir);
    const Library library(libraryDir);
    co_await library.ensure();
    makeDirs(library.hiddenDir());

    std::mt19937 rng(shape.seed);
    Json recs = Json::array();
    const QDate first = shape.lastDay.addDays(-(shape.days - 1));
    for (QDate day = first; day <= shape.lastDay; day = day.addDays(1)) {
        const QList<Planned> plan = planDay(day, rng);
        if (plan.isEmpty())
            continue;
        ++out.days;
        // One to three scenes per recording, as the card splits them.
        for (qsizetype i = 0; i < plan.size();) {
            const qsizetype take = std::min<qsizetype>(plan.size() - i, 1 + rng() % 3);
            const QDateTime t0 = plan[i].start.addSecs(-3);
            const QString stem = t0.toString(QStringLiteral("yyyyMMdd-HHmmss"));
            Json lines = Json::array();
            Json maps = Json::array();
            for (qsizetype k = i; k < i + take; ++k)
                maps.push_back(sceneOf(plan[k], stem, t0, lines));
            i += take;

            co_await library.writeTranscript(stem, Analyzer::iso(t0), lines);
            for (Json &m : maps) {
                const Scene scene(m, stem);
                if (!scene.noise())
                    co_await library.writeNote(scene);
                m = *scene.data; // now with its "file"
                ++out.scenes;
            }
            Json result = Json::object();
            result["start"] = jstr(Analyzer::iso(t0));
            result["lines"] = std::move(lines);
            result["scenes"] = std::move(maps);
            writeFileAtomic(library.data(stem), dumpIndent1(result));

            // About 2 kB a second of 16 kbit/s Opus.
            const Planned &last = plan[i - 1];
            const qint64 seconds =
                t0.secsTo(last.start) + qint64(last.script->value("length", 10)) * 60;
            const qint64 size = 2000 * seconds;
            Rec rec;
            rec.stem = stem;
            rec.size = size;
            rec.got = size;
            rec.stage = Stage::Done;
            rec.progress = 100;
            recs.push_back(rec.toJson());
            ++out.recordings;
        }
    }

    Json state = Json::object();
    state["settings"] = Json{{"library", jstr(libraryDir)}, {"deleteAfter", false}};
    state["recs"] = std::move(recs);
    writeFileAtomic(dataDir + QStringLiteral("/state.json"), dumpCompact(state));

    // The day files, from the scenes as the app lists them.
    Store store(dataDir);
    co_await store.load();
    for (const auto &[day, scenes] : store.days())
        co_await library.writeDay(day, scenes);
    if (shape.drafts)
        writeDrafts(library, store.scenes(), shape.lastDay);
    co_return out;
}

} // namespace vorela::test
