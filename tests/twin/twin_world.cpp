#include "twin_world.h"

#include "core/library/templates.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <cmath>

namespace vorela::test {

namespace {

const QByteArray kMagic = "VORELA-TWIN ";

QByteArray filler(const QByteArray &seed, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    QByteArray block = seed;
    while (out.size() < size) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        out.append(block);
    }
    out.truncate(size);
    return out;
}

// One scene of two lines; the note gathers them under a heading the category's file keeps
// (the ideas file keeps "感悟了什么").
DemoScene scene(int firstLine, const QString &category, const QString &title,
                const QStringList &lines, const QString &subject = {}) {
    DemoScene s;
    s.firstLine = firstLine;
    s.category = category;
    s.title = title;
    s.event = lines.join(QString());
    s.subject = subject;
    const QString head = category == ideasCat().name ? QStringLiteral("## 感悟了什么\n")
                                                     : QStringLiteral("## 要点\n");
    s.note = head + QStringLiteral("- ") + lines.join(QStringLiteral("\n- "));
    return s;
}

TwinRecording make(int machine, int round, const QString &stem, QTime start,
                   const QList<std::tuple<QString, QString, QString, QStringList>> &scenes) {
    TwinRecording r;
    r.machine = machine;
    r.round = round;
    r.day = QDate(2026, 12, 28).addDays(round);
    r.script.fileName = stem + QStringLiteral(".opus");
    r.script.card = machine;
    r.script.start = start;
    for (const auto &[category, title, subject, lines] : scenes) {
        r.script.scenes << scene(int(r.script.lines.size()), category, title, lines, subject);
        // Long enough for a note of its own (a scene of a few words gets none).
        QStringList said = lines;
        for (int n = 1; n <= 4; ++n)
            said << QStringLiteral("%1这一段的第%2点，回头要整理进笔记里。").arg(title).arg(n);
        r.script.lines << said;
    }
    const QByteArray head = kMagic + QByteArray(machine ? "B " : "A ") + stem.toUtf8() + '\n';
    r.bytes = head + filler(head, 20000 + 3000 * int(r.script.lines.size()));
    const QByteArray digest = QCryptographicHash::hash(r.bytes, QCryptographicHash::Sha256);
    r.audio = QByteArray("TWIN-M4A ") + digest.toHex() + '\n' + filler(digest, 8000);
    return r;
}

QList<TwinRecording> makeRecordings() {
    const QString meet = QStringLiteral("开会"), call = QStringLiteral("打电话"),
                  talk = QStringLiteral("商务洽谈"), field = fieldCat().name,
                  idea = ideasCat().name;
    const QString s = kSubject;
    using L = QStringList;
    QList<TwinRecording> out;
    // The first day: A, then B.
    out << make(0, 0, u"REC0001"_qs, QTime(9, 0),
                {{meet,
                  u"周一例会"_qs,
                  {},
                  L{u"周一例会先过上周的出货数字。"_qs, u"例会定下本周把样机寄给甲公司。"_qs}},
                 {field, u"甲公司产线走访"_qs, s,
                  L{u"在甲公司产线上看了三条装配线。"_qs, u"甲公司产线的良率大概九成二。"_qs}}});
    out << make(0, 0, u"REC0002"_qs, QTime(13, 0),
                {{idea,
                  u"午后想到的定价"_qs,
                  {},
                  L{u"午后忽然想到，定价要跟着服务走。"_qs, u"卖的不是卡，是省下来的时间。"_qs}}});
    out << make(1, 0, u"REC0003"_qs, QTime(10, 30),
                {{field, u"甲公司仓库调研"_qs, s,
                  L{u"甲公司的仓库在城北，两千平米。"_qs, u"仓库里我们的货压了三个月。"_qs}},
                 {call,
                  u"跟甲公司采购通话"_qs,
                  {},
                  L{u"喂，刘采购，仓库那批货能不能先退一半？"_qs, u"刘采购说月底前给答复。"_qs}}});
    out << make(1, 0, u"REC0004"_qs, QTime(16, 0),
                {{idea,
                  u"关于耐心"_qs,
                  {},
                  L{u"做硬件最难的是耐心，不是技术。"_qs, u"一个问题拖三个月也正常。"_qs}}});
    // The second day: A, then B; both cards name a file REC0007.
    out << make(0, 1, u"REC0005"_qs, QTime(9, 15),
                {{field, u"甲公司质检复查"_qs, s,
                  L{u"甲公司质检这次抽了两百台。"_qs, u"质检发现两台按键偏紧。"_qs}},
                 {idea,
                  u"质检带来的启发"_qs,
                  {},
                  L{u"质检让我想到，出厂前多测一轮比返修便宜。"_qs, u"省在前头的钱最值。"_qs}}});
    out << make(0, 1, u"REC0007"_qs, QTime(11, 0),
                {{talk,
                  u"和甲公司谈续约"_qs,
                  {},
                  L{u"续约条款甲公司希望再降百分之三。"_qs, u"我们答应量过五千台再谈返点。"_qs}}});
    out << make(0, 1, u"REC0009"_qs, QTime(18, 20),
                {{idea,
                  u"下班路上的总结"_qs,
                  {},
                  L{u"下班路上总结了一下，这两天都在跟甲公司打交道。"_qs,
                    u"客户越大，越要把话说在前面。"_qs}}});
    out << make(1, 1, u"REC0006"_qs, QTime(10, 0),
                {{meet,
                  u"周二站会"_qs,
                  {},
                  L{u"周二站会，小周说固件还差一个补丁。"_qs, u"站会定下周四发版。"_qs}},
                 {idea,
                  u"站会上的一点想法"_qs,
                  {},
                  L{u"站会太长了，以后每人只说一分钟。"_qs, u"短会才有人认真听。"_qs}}});
    out << make(1, 1, u"REC0007"_qs, QTime(14, 0),
                {{field, u"甲公司门店回访"_qs, s,
                  L{u"回访甲公司的三家门店。"_qs, u"门店店员说录音卡卖得比去年好。"_qs}}});
    // Recorded at the same second as A's REC0009, on the other card.
    out << make(1, 1, u"REC0008"_qs, QTime(18, 20),
                {{call,
                  u"回访甲公司客服"_qs,
                  {},
                  L{u"给甲公司客服打电话问退货率。"_qs, u"客服说退货率不到百分之一。"_qs}}});
    return out;
}

const TwinRecording *recordingOf(const QByteArray &bytes) {
    for (const TwinRecording &r : twinRecordings())
        if (r.bytes == bytes)
            return &r;
    return nullptr;
}

QList<DemoRecording> scriptOf(const QList<TwinRecording> &recordings) {
    QList<DemoRecording> out;
    for (const TwinRecording &r : recordings)
        out << r.script;
    return out;
}

} // namespace

const QList<TwinRecording> &twinRecordings() {
    static const QList<TwinRecording> recordings = makeRecordings();
    return recordings;
}

Json twinTranscript(const TwinRecording &r) {
    const QDateTime start(r.day, r.script.start);
    double at = 1.5;
    Json lines = Json::array();
    for (const QString &line : r.script.lines) {
        const QString clock =
            start.addSecs(qint64(std::floor(at))).time().toString(QStringLiteral("HH:mm:ss"));
        lines.push_back(Json::array({jstr(clock), jstr(line)}));
        at += line.size() * 0.25 + 0.7;
    }
    Json result = Json::object();
    result["start"] = jstr(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    result["lines"] = std::move(lines);
    result["lang"] = "zh";
    return result;
}

TwinWorld::TwinWorld(QString modelKey, QObject *parent)
    : QObject(parent), m_key(std::move(modelKey)), m_answers(scriptOf(twinRecordings())) {
    m_cloud.setRequireToken(true);
    m_cloud.setForgetDeleted(true);
    m_cloud.setAutoFinish(
        2,
        [](const FakeCloudServer::Job &job) {
            const TwinRecording *r = recordingOf(job.bytes);
            return r ? twinTranscript(*r) : Json::object();
        },
        [](const FakeCloudServer::Job &job) {
            const TwinRecording *r = recordingOf(job.bytes);
            return r ? r->audio : QByteArray("unknown upload");
        });
    m_cloud.relayChat().setAnswerer([this](const Json &request) { return answer(request); });
    m_model.setKey(m_key);
    m_model.chat().setAnswerer([this](const Json &request) { return answer(request); });
}

QString TwinWorld::answer(const Json &request) {
    const auto it = request.find("messages");
    if (it != request.end() && DemoModel::kindOf(*it) == DemoModel::Kind::Cut) {
        ++m_cutRequests;
        const Json &system = it->front();
        const QString text = system.contains("content") && system["content"].is_string()
                                 ? fromStd(system["content"].get<std::string>())
                                 : QString();
        for (const QString &mark :
             {QStringLiteral(".sync-conflict-"), QStringLiteral("conflicted copy"),
              QStringLiteral("~syncthing~"), QStringLiteral(".syncthing.")}) {
            const qsizetype at = text.indexOf(mark);
            if (at < 0)
                continue;
            ++m_conflictPrompts;
            if (m_conflictSamples.size() < 3)
                m_conflictSamples << text.mid(std::max<qsizetype>(0, at - 12), 48);
            break;
        }
    }
    return m_answers.answer(request);
}

QHash<QString, int> TwinWorld::uploads() {
    QHash<QString, int> out;
    for (const QString &id : m_cloud.jobIds()) {
        const TwinRecording *r = recordingOf(m_cloud.job(id)->bytes);
        out[r ? (r->machine ? u"B "_qs : u"A "_qs) + r->stem() : QStringLiteral("?")] += 1;
    }
    return out;
}

} // namespace vorela::test
