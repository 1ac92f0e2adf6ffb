// Measures how well asking finds the recordings a question is about: a set of questions a user
// would ask of a generated 365-day library (make_library's generator, seed 7, newest day
// 2026-12-29), each with the scenes that answer it, run through recall() and, side by side,
// through the search column's search fed the whole question. Prints recall@20 (the share of
// questions with an answering scene among the first 20) and MRR (of the first answering scene
// within 20), with every signal and with one dropped at a time; then the median time of one
// recall() over the synthetic library of 10,016 scenes.
//
//   recall [--runs 9] [--root /tmp/vorela-bench-recall] [--list]

#include "core/retrieval/recall.h"
#include "core/retrieval/embeddings.h"
#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "core/retrieval/search_file.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "lib/measure.h"
#include "lib/synthetic_library.h"
#include "support/async.h"
#include "support/library/fixture_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

using namespace vorela;

namespace {

// An answering scene: its title, on a day from `from` to `to` (yyyy-MM-dd; empty: any day).
struct Answer {
    const char *title;
    const char *from = "";
    const char *to = "";
};

struct Question {
    const char *kind;
    const char *text;
    QList<Answer> answers;
    const char *now = "2026-12-29T18:00:00"; // a Tuesday evening
};

// Chosen by reading the generated library's scenes (make_library --days 365 --seed 7
// --last 2026-12-29): which script was recorded on which day.
const QList<Question> &questions() {
    static const QList<Question> all = {
        // time words
        {"time", "今天去乙工厂看到了什么", {{"参观乙工厂产线", "2026-12-29", "2026-12-29"}}},
        {"time", "昨天供应商怎么说交期", {{"供应商交期沟通", "2026-12-28", "2026-12-28"}}},
        {"time",
         "前天上午大家聊了些什么",
         {{"午饭时聊行业", "2026-12-27", "2026-12-27"},
          {"周末去超市", "2026-12-27", "2026-12-27"}}},
        {"time", "上周三听的讲座讲了什么", {{"供应链管理讲座", "2026-12-23", "2026-12-23"}}},
        {"time",
         "上周四物流电话说货什么时候到",
         {{"和物流公司通电话", "2026-12-24", "2026-12-24"}}},
        {"time", "上周末买菜的时候看到竞品什么价", {{"周末去超市", "2026-12-26", "2026-12-27"}}},
        {"time",
         "上上周和甲公司谈报价谈得怎么样",
         {{"和甲公司谈年度报价", "2026-12-14", "2026-12-20"}}},
        {"time", "这周的复盘会定了什么", {{"季度复盘会", "2026-12-28", "2026-12-29"}}},
        {"time", "12月3日和甲公司谈的单价", {{"和甲公司谈年度报价", "2026-12-03", "2026-12-03"}}},
        {"time", "12/10 甲公司仓库", {{"甲公司仓库走访", "2026-12-10", "2026-12-10"}}},
        {"time", "2026-12-08 丙超市门店情况", {{"丙超市门店走访", "2026-12-08", "2026-12-08"}}},
        {"time", "上个月参观乙工厂良率怎么样", {{"参观乙工厂产线", "2026-11-01", "2026-11-30"}}},
        {"time", "8月份参观乙工厂的良率", {{"参观乙工厂产线", "2026-08-01", "2026-08-31"}}},
        {"time", "6月初的季度复盘会砍掉了哪些渠道", {{"季度复盘会", "2026-06-01", "2026-06-10"}}},
        {"time", "6月底和供应商谈交期", {{"供应商交期沟通", "2026-06-21", "2026-06-30"}}},
        {"time", "去年12月去了哪家工厂", {{"参观乙工厂产线", "2025-12-01", "2025-12-31"}}},
        {"time", "5天前开的什么会", {{"周一产品例会", "2026-12-24", "2026-12-24"}}},
        {"time",
         "刚才在甲公司仓库看到什么",
         {{"甲公司仓库走访", "2026-12-29", "2026-12-29"}},
         "2026-12-29T12:00:00"},
        {"time",
         "6 小时前去的工厂",
         {{"参观乙工厂产线", "2026-12-29", "2026-12-29"}},
         "2026-12-29T15:30:00"},
        {"time", "昨天晚上想了些什么", {{"关于节奏的一点想法", "2026-12-28", "2026-12-28"}}},
        {"time", "十一月月中甲公司报价", {{"和甲公司谈年度报价", "2026-11-11", "2026-11-20"}}},
        {"time", "周一的复盘会", {{"季度复盘会", "2026-12-28", "2026-12-28"}}},
        {"time", "上周到现在和供应商谈过交期吗", {{"供应商交期沟通", "2026-12-21", "2026-12-29"}}},
        // order words
        {"order",
         "这个月第一次去甲公司仓库是哪天",
         {{"甲公司仓库走访", "2026-12-03", "2026-12-03"}}},
        {"order", "最近一次去乙工厂调研看到什么", {{"参观乙工厂产线", "2026-12-29", "2026-12-29"}}},
        {"order",
         "去乙工厂调研过几次，最近一次看到什么",
         {{"参观乙工厂产线", "2026-12-29", "2026-12-29"}}},
        {"order", "第一次听供应链讲座是什么时候", {{"供应链管理讲座", "2025-12-30", "2026-01-31"}}},
        {"order",
         "最后一次和甲公司谈年度报价",
         {{"和甲公司谈年度报价", "2026-12-17", "2026-12-17"}}},
        // people across months
        {"people", "王总说明年会扩产的是哪次", {{"和甲公司谈年度报价"}}},
        {"people", "和孙经理谈分批交货", {{"供应商交期沟通"}}},
        {"people", "3月份张教授讲的课", {{"供应链管理讲座", "2026-03-01", "2026-03-31"}}},
        {"people",
         "上个月物流小周打过几次电话",
         {{"和物流公司通电话", "2026-11-01", "2026-11-30"}}},
        {"people", "陈总说门店要再开几家", {{"季度复盘会"}}},
        {"people", "9月和Amy开的例会", {{"周一产品例会", "2026-09-01", "2026-09-30"}}},
        {"people", "赵工带我看产线那次", {{"参观乙工厂产线"}}},
        // subjects
        {"subject", "丙超市的堆头问题", {{"丙超市门店走访"}}},
        {"subject", "甲公司的库存系统是自己开发的吗", {{"甲公司仓库走访"}}},
        // loose recall of what was said
        {"fuzzy", "我有一次说过想清楚了就不难的事", {{"关于节奏的一点想法"}}},
        {"fuzzy", "有人说过小厂现金流扛不住", {{"午饭时聊行业"}}},
        {"fuzzy", "谁讲过需求信息越往上游越失真", {{"供应链管理讲座"}}},
        {"fuzzy", "为什么我们不做低价款", {{"给新同事讲产品"}}},
        {"fuzzy", "那次说要把渠道数据整理成一页纸", {{"季度复盘会"}}},
        {"fuzzy", "记得有人提醒我请假去家长会", {{"明天要做的事"}}},
        {"fuzzy", "灰度比例定的多少", {{"周一产品例会"}}},
        {"fuzzy", "运费到底谁承担", {{"和甲公司谈年度报价"}}},
        {"fuzzy", "旺季要提前多久排单", {{"参观乙工厂产线"}}},
        // combinations
        {"combo",
         "4月份和甲公司谈价格，对方要降多少",
         {{"和甲公司谈年度报价", "2026-04-01", "2026-04-30"}}},
        {"combo", "上周三在丙超市看到堆头位置", {{"丙超市门店走访", "2026-12-23", "2026-12-23"}}},
        {"combo", "10月最后一次和老王开例会", {{"周一产品例会", "2026-10-01", "2026-10-31"}}},
        {"combo", "今年第一次和甲公司谈报价", {{"和甲公司谈年度报价", "2026-01-01", "2026-01-31"}}},
        // Written after the function was settled, and not tuned for: wordings the rest of the
        // set does not use (前几天, 上礼拜, 年底, a spelt-out percentage).
        {"heldout", "前几天和甲公司谈的价格", {{"和甲公司谈年度报价", "2026-12-15", "2026-12-29"}}},
        {"heldout", "上礼拜和供应商聊交期", {{"供应商交期沟通", "2026-12-21", "2026-12-27"}}},
        {"heldout", "那个说复购率百分之三十一的会", {{"季度复盘会"}}},
        {"heldout", "Amy 的设计稿什么时候给", {{"周一产品例会"}}},
        {"heldout", "上周二物流打来的电话", {{"和物流公司通电话", "2026-12-22", "2026-12-22"}}},
        {"heldout", "去年年底去的工厂", {{"参观乙工厂产线", "2025-12-01", "2025-12-31"}}},
        {"heldout", "教授讲的牛鞭效应", {{"供应链管理讲座"}}},
        {"heldout", "上周一开会说了什么", {{"季度复盘会", "2026-12-21", "2026-12-21"}}},
    };
    return all;
}

bool answers(const Question &q, const Scene &s, QString *latestOfOrder = nullptr) {
    Q_UNUSED(latestOfOrder);
    for (const Answer &a : q.answers) {
        if (s.title() != QString::fromUtf8(a.title))
            continue;
        const QString day = s.dayKey();
        if (*a.from && day < QLatin1String(a.from))
            continue;
        if (*a.to && day > QLatin1String(a.to))
            continue;
        return true;
    }
    return false;
}

// The order words ask for one scene: of the answering scenes, only the earliest or latest.
QSet<const Json *> answerSet(const Question &q, const QList<Scene> &scenes) {
    QList<const Scene *> hits;
    for (const Scene &s : scenes)
        if (answers(q, s))
            hits << &s;
    const QString text = QString::fromUtf8(q.text);
    const bool first = text.contains(u"第一次");
    const bool last = text.contains(u"最近一次") || text.contains(u"最后一次");
    if ((first || last) && !hits.isEmpty()) {
        std::sort(hits.begin(), hits.end(),
                  [](const Scene *a, const Scene *b) { return a->sortKey() < b->sortKey(); });
        hits = {first ? hits.first() : hits.last()};
    }
    QSet<const Json *> out;
    for (const Scene *s : hits)
        out.insert(s->data.get());
    return out;
}

// A stand-in for an embedding model: which characters and pairs of characters a text holds,
// hashed into 256 places. It knows no synonyms, so its figures show the code path and the
// cost of a fourth list, not what a real model adds.
QList<float> bagOf(const QString &text) {
    QList<float> v(256, 0.0f);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLetterOrNumber())
            continue;
        v[text[i].unicode() % 256] += 1;
        if (i + 1 < text.size() && text[i + 1].isLetterOrNumber())
            v[(text[i].unicode() * 31 + text[i + 1].unicode()) % 256] += 1;
    }
    return v;
}

struct Figures {
    double recall = 0, mrr = 0;
};

// Rank (1-based) of the first answering scene among the first 20; 0 when none.
int rankOf(const QList<Scene> &ranked, const QSet<const Json *> &good) {
    for (qsizetype i = 0; i < ranked.size() && i < kRecallScenes; ++i)
        if (good.contains(ranked[i].data.get()))
            return int(i + 1);
    return 0;
}

const SceneVectors *standIn = nullptr; // with embeddings: the stand-in's vectors

QList<Scene> recalled(const Question &q, const QList<Scene> &scenes, const SearchIndex &index,
                      RecallSignals use, QStringList *why = nullptr) {
    RecallInput in;
    if (standIn)
        in.byMeaning = standIn->rank(bagOf(QString::fromUtf8(q.text)), scenes, u"bag"_qs, 50);
    in.question = QString::fromUtf8(q.text);
    in.now = parseLocal(QString::fromLatin1(q.now));
    in.scenes = scenes;
    in.words = wordSearchOf(index);
    in.use = use;
    QList<Scene> out;
    for (const Recalled &r : recall(in)) {
        out << r.scene;
        if (why)
            *why << r.why;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 9;
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench-recall");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--root"))
            root = args[i + 1];
    }
    const bool list = args.contains(QStringLiteral("--list"));

    // The question set's library.
    const QString dir = root + QStringLiteral("/fixture-365");
    if (!QFileInfo::exists(dir + QStringLiteral("/data/state.json"))) {
        test::FixtureLibraryShape shape;
        shape.days = 365;
        shape.seed = 7;
        shape.lastDay = QDate(2026, 12, 29);
        shape.drafts = false;
        test::run(test::writeFixtureLibrary(dir + QStringLiteral("/data"),
                                            dir + QStringLiteral("/library"), shape));
    }
    Store store(dir + QStringLiteral("/data"));
    test::run(store.load());
    const QList<Scene> scenes = store.scenes();
    const SearchIndex index(scenes);
    std::printf("question set: %lld questions over %lld scenes (365 days)\n",
                static_cast<long long>(questions().size()), static_cast<long long>(scenes.size()));

    QList<QSet<const Json *>> good;
    for (const Question &q : questions()) {
        good << answerSet(q, scenes);
        if (good.last().isEmpty()) {
            std::printf("NO ANSWER IN THE LIBRARY: %s\n", q.text);
            return 1;
        }
    }

    const auto measure = [&](const std::function<QList<Scene>(const Question &)> &ranked,
                             bool print) {
        Figures f;
        for (qsizetype k = 0; k < questions().size(); ++k) {
            const int r = rankOf(ranked(questions()[k]), good[k]);
            f.recall += r > 0 ? 1 : 0;
            f.mrr += r > 0 ? 1.0 / r : 0;
            if (print && r != 1)
                std::printf("  rank %2d  %-7s %s\n", r, questions()[k].kind, questions()[k].text);
        }
        f.recall /= double(questions().size());
        f.mrr /= double(questions().size());
        return f;
    };
    const auto search = [&](const Question &q) {
        QList<Scene> out;
        for (const SearchHit &h : index.search(QString::fromUtf8(q.text)))
            out << h.scene;
        return out;
    };
    const auto with = [&](RecallSignals use) {
        return [&, use](const Question &q) { return recalled(q, scenes, index, use); };
    };

    if (list)
        for (const Question &q : questions()) {
            QStringList why;
            const QList<Scene> got = recalled(q, scenes, index, {}, &why);
            std::printf("%s\n", q.text);
            for (qsizetype i = 0; i < got.size() && i < 3; ++i)
                std::printf("   %s %s  [%s]\n", qPrintable(got[i].startText().left(16)),
                            qPrintable(got[i].title()), qPrintable(why[i]));
        }

    std::printf("\n%-36s %9s %6s\n", "", "recall@20", "MRR");
    const auto row = [](const char *name, Figures f) {
        std::printf("%-36s %9.2f %6.2f\n", name, f.recall, f.mrr);
    };
    row("search fed the whole question", measure(search, false));
    std::printf("recall, questions not ranked first:\n");
    const Figures full = measure(with({}), true);
    row("recall (time + names + words)", full);
    row("  without time", measure(with({false, true, true}), false));
    row("  without names", measure(with({true, false, true}), false));
    row("  without words", measure(with({true, true, false}), false));
    SceneVectors vectors;
    for (const Scene &s : scenes)
        vectors.put(SceneVectors::keyOf(u"bag"_qs, embedText(s)), bagOf(embedText(s)));
    standIn = &vectors;
    row("with a stand-in for embeddings", measure(with({}), false));
    row("  without time", measure(with({false, true, true}), false));
    row("  without names", measure(with({true, false, true}), false));
    row("  without words", measure(with({true, true, false}), false));
    standIn = nullptr;
    QStringList kinds;
    for (const Question &q : questions())
        if (!kinds.contains(QString::fromLatin1(q.kind)))
            kinds << QString::fromLatin1(q.kind);
    for (const QString &kind : kinds) {
        Figures f;
        int n = 0;
        for (qsizetype k = 0; k < questions().size(); ++k) {
            if (QString::fromLatin1(questions()[k].kind) != kind)
                continue;
            const int r = rankOf(recalled(questions()[k], scenes, index, {}), good[k]);
            f.recall += r > 0, f.mrr += r > 0 ? 1.0 / r : 0, ++n;
        }
        std::printf("  %-8s (%2d) %21.2f %6.2f\n", qPrintable(kind), n, f.recall / n, f.mrr / n);
    }

    // Speed over the synthetic library of 10,016 scenes (313 days, 20-minute transcripts).
    const QString big = root + QStringLiteral("/synthetic-313");
    bench::LibraryShape shape;
    shape.days = 313;
    if (!QFileInfo::exists(big + QStringLiteral("/data/state.json")))
        bench::generateLibrary(big, shape);
    Store bigStore(big + QStringLiteral("/data"));
    test::run(bigStore.load());
    const QList<Scene> bigScenes = bigStore.scenes();
    const SearchIndex bigIndex(bigScenes);
    const QString hidden = bigStore.library()->hiddenDir();
    const QString fileName = searchFileName(big + QStringLiteral("/data"));
    {
        PostingIndex fresh;
        fresh.adopt(bigScenes);
        writeFileAtomic(fileName, buildSearchFile(fresh.rewrite(hidden)));
    }
    PostingIndex postings;
    postings.setFile(SearchFile::open(fileName, hidden));
    postings.adopt(bigScenes);
    std::printf("\nspeed over %lld scenes, median of %d runs (ms): search file | index in "
                "memory | no word search | names not kept\n",
                static_cast<long long>(bigScenes.size()), runs);
    QList<double> all, allMemory;
    for (const char *text : {"上周三和甲公司谈了什么价格", "我什么时候答应过王总周报",
                             "去乙工厂调研过几次，最近一次看到什么", "我有一次说过小团队决策快的事",
                             "昨天下午开的会"}) {
        RecallInput in;
        in.question = QString::fromUtf8(text);
        in.now = bigScenes.isEmpty() ? QDateTime::currentDateTime()
                                     : bigScenes.first().start().addSecs(3600);
        in.scenes = bigScenes;
        qsizetype n = 0;
        const auto time = [&](WordSearch words) {
            in.words = std::move(words);
            QList<double> v;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                n = recall(in).size();
                v << t.nsecsElapsed() / 1e6;
            }
            return bench::median(v);
        };
        const double cold = time(wordSearchOf(postings));
        in.vocabulary = std::make_shared<const QStringList>(recallVocabulary(bigScenes, {}));
        const double memory = time(wordSearchOf(bigIndex));
        const double none = time(nullptr);
        const double file = time(wordSearchOf(postings));
        all << file;
        allMemory << memory;
        std::printf("  %6.1f | %6.1f | %6.1f | %6.1f  (%2lld scenes)  %s\n", file, memory, none,
                    cold, static_cast<long long>(n), text);
    }
    std::printf("  median of the questions: %.1f ms (search file), %.1f ms (index in memory)\n",
                bench::median(all), bench::median(allMemory));
    return 0;
}
