#include "lib/synthetic_library.h"

#include "core/library/templates.h"
#include "core/storage/files.h"
#include "core/storage/json.h"
#include "core/storage/store.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

#include <random>

namespace vorela::bench {

namespace {

const char *const kPhrases[] = {
    "我们先把这周的进度过一遍，看看哪些地方卡住了",
    "客户那边说价格还要再降一点，不然预算批不下来",
    "这个方案我觉得方向是对的，但是落地的节奏要再想想",
    "下周三之前要把合同模板发给王总，别忘了",
    "今天去门店看了一下，周末客流比上个月多了差不多两成",
    "其实很多事情想清楚了以后就不难，难的是一开始愿不愿意面对",
    "老师讲到用户访谈的时候，最重要的是别急着给答案",
    "晚饭吃什么？要不就楼下那家面馆吧",
    "供应商说交期最快也要四十五天，原材料在涨价",
    "我们这个季度的目标是把复购率做到百分之三十五",
    "刚才那个电话是物流公司打来的，说货已经到仓库了",
    "我觉得未来三年这个行业会有一轮洗牌，小厂会很难",
    "你把会议纪要整理一下，明天上午发到群里",
    "这个数据我得再核实一下，和上次报的对不上",
    "演讲的时候开头一定要有一个具体的场景，不然没人听",
    "孩子下周二开家长会，记得请半天假",
    "投资人问得很细，特别是现金流那一块",
    "工厂的产线改造完了，效率提高了大概百分之十五",
    "这件事不能再拖了，月底之前必须有个结论",
    "嗯，对，就是这个意思，你接着说",
};

const char *const kPeople[] = {"王总", "小李", "张老师", "陈经理", "刘姐", "赵工", "阿杰"};
const char *const kPlaces[] = {"", "三楼会议室", "公司", "家里", "宏达工厂", "咖啡馆", ""};

QString clock(int secondsOfDay) {
    return QStringLiteral("%1:%2:%3")
        .arg(secondsOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondsOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondsOfDay % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

GeneratedLibrary generateLibrary(const QString &root, const LibraryShape &shape) {
    GeneratedLibrary out;
    out.dataDir = root + QStringLiteral("/data");
    out.libraryDir = root + QStringLiteral("/library");
    const QString hidden = out.libraryDir + QStringLiteral("/.pemmo");
    makeDirs(out.dataDir);
    makeDirs(hidden);

    std::mt19937 rng(shape.seed);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const int phraseCount = int(std::size(kPhrases));
    const QDate firstDay(2024, 1, 1);

    Json recs = Json::array();
    for (int d = 0; d < shape.days; ++d) {
        const QDate day = firstDay.addDays(d);
        for (int r = 0; r < shape.recordingsPerDay; ++r) {
            const int startSec = 8 * 3600 + r * 5400; // one every 90 minutes from 08:00
            const QDateTime start(day, QTime(0, 0).addSecs(startSec));
            const QString stem = start.toString(QStringLiteral("yyyyMMdd-HHmmss"));

            Json lines = Json::array();
            for (int i = 0; i < shape.linesPerRecording; ++i) {
                QString text = QString::fromUtf8(kPhrases[pick(phraseCount)]);
                if (pick(3) == 0)
                    text += QStringLiteral("，") + QString::fromUtf8(kPhrases[pick(phraseCount)]);
                lines.push_back(Json::array({toStd(clock(startSec + i * 5)), toStd(text)}));
            }

            Json scenes = Json::array();
            const int per = std::max(1, shape.linesPerRecording / shape.scenesPerRecording);
            for (int s = 0; s < shape.scenesPerRecording; ++s) {
                const int from = s * per;
                const int to =
                    s + 1 == shape.scenesPerRecording ? shape.linesPerRecording : (s + 1) * per;
                const QDateTime sStart = start.addSecs(from * 5);
                const QDateTime sEnd = start.addSecs(to * 5);
                const Cat &cat = cats()[pick(int(cats().size()))];
                Json text = Json::array();
                for (int i = from; i < to && i < int(lines.size()); ++i)
                    text.push_back(lines[size_t(i)]);
                QString body = QStringLiteral("## 要点\n");
                for (int k = 0; k < 6; ++k)
                    body += QStringLiteral("- ") + QString::fromUtf8(kPhrases[pick(phraseCount)]) +
                            u'\n';
                body += QStringLiteral("\n## 下一步\n- ") +
                        QString::fromUtf8(kPhrases[pick(phraseCount)]) + u'\n';
                const QString title = QString::fromUtf8(kPhrases[pick(phraseCount)]).left(12);
                Json scene = Json::object();
                scene["id"] = toStd(sStart.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                    QStringLiteral("-vrl"));
                scene["recording"] = toStd(stem);
                scene["offset"] = from * 5.0;
                scene["start"] = toStd(sStart.toString(Qt::ISODate));
                scene["end"] = toStd(sEnd.toString(Qt::ISODate));
                scene["category"] = toStd(cat.name);
                scene["title"] = toStd(title);
                scene["event"] = toStd(QString::fromUtf8(kPhrases[pick(phraseCount)]));
                scene["place"] = kPlaces[pick(int(std::size(kPlaces)))];
                scene["people"] = Json::array({kPeople[pick(7)], kPeople[pick(7)]});
                scene["subject"] = cat.name == fieldCat().name ? "宏达工厂" : "";
                scene["reminders"] = Json::array({Json{{"t", toStd(clock(startSec + from * 5))},
                                                       {"text", "把合同模板发给王总"},
                                                       {"when", "下周三"}}});
                scene["actions"] = Json::array({Json{{"t", toStd(clock(startSec + from * 5))},
                                                     {"text", "整理会议纪要"},
                                                     {"who", "小李"}}});
                scene["text"] = std::move(text);
                scene["body"] = toStd(body);
                scene["file"] = toStd(out.libraryDir + u'/' + cat.folder + u'/' +
                                      sStart.toString(QStringLiteral("yyyy-MM-dd HH.mm ")) + title +
                                      QStringLiteral(".md"));
                scenes.push_back(std::move(scene));
                ++out.scenes;
            }
            Json result = Json::object();
            result["lines"] = std::move(lines);
            result["start"] = toStd(start.toString(Qt::ISODate));
            result["scenes"] = std::move(scenes);
            const QByteArray bytes = dumpIndent1(result);
            writeFileAtomic(hidden + u'/' + stem + QStringLiteral(".json"), bytes);
            out.resultBytes += bytes.size();
            ++out.resultFiles;

            Rec rec;
            rec.stem = stem;
            rec.size = 1200000;
            rec.stage = Stage::Done;
            rec.got = 1200000;
            rec.progress = 100;
            rec.deletedOnCard = true;
            recs.push_back(rec.toJson());
        }
    }
    Json state = Json::object();
    state["settings"] = Json{{"library", toStd(out.libraryDir)}, {"deleteAfter", true}};
    state["recs"] = std::move(recs);
    writeFileAtomic(out.dataDir + QStringLiteral("/state.json"), dumpCompact(state));
    return out;
}

} // namespace vorela::bench
