/*
 * Turns scenes, earlier turns and a prompt into the message list for a chat model, and reads cited
 * ids back out of its reply. buildAskMessages joins instructions, style, focused scene, background
 * and catalog into one system message, then adds the history and the prompt. The focus block is
 * built before the background because its length comes off the background budget. The instructions
 * and parseFound share the marker format, so they must change together.
 */
#include "core/retrieval/ask.h"

#include "core/base/text.h"
#include "core/library/library.h"
#include "core/retrieval/retrieval_text.h"

#include <QSet>

namespace vorela {

namespace {

const QString kDash = QStringLiteral("\u2013");

// The first 16 characters of "start" with its first "T" made a space: 2024-10-18 14:05.
QString startMinute(const Scene &scene) {
    QString s = firstUnits(scene.startText(), 16);
    const qsizetype t = s.indexOf(u'T');
    if (t >= 0)
        s[t] = u' ';
    return s;
}

// The hours and minutes of "end" (its five characters from position 11).
QString endClock(const Scene &scene) {
    return scene.endText().mid(11, 5);
}

QString note(const Scene &scene) {
    const QString body = scene.body();
    return body.isEmpty() ? legacyBody(scene) : body;
}

Json stringList(const QStringList &list) {
    Json arr = Json::array();
    for (const QString &s : list)
        arr.push_back(jstr(s));
    return arr;
}

Json objectList(const QList<Json> &list) {
    Json arr = Json::array();
    for (const Json &o : list)
        arr.push_back(o);
    return arr;
}

QString encodeBackground(const QList<Scene> &scenes, bool withText) {
    Json list = Json::array();
    for (const Scene &s : scenes) {
        Json o = Json::object();
        o["id"] = jstr(s.id());
        o["time"] = jstr(s.startText() + kDash + endClock(s));
        o["category"] = jstr(s.category());
        o["title"] = jstr(s.title());
        o["event"] = jstr(s.event());
        o["place"] = jstr(s.place());
        o["people"] = stringList(s.people());
        if (const QString subject = s.subject(); !subject.isEmpty())
            o["subject"] = jstr(subject);
        o["note"] = jstr(note(s));
        o["actions"] = objectList(s.pairs("actions"));
        o["reminders"] = objectList(s.pairs("reminders"));
        if (withText) {
            Json lines = Json::array();
            for (const QStringList &line : s.text())
                lines.push_back(stringList(line));
            o["text"] = std::move(lines);
        }
        list.push_back(std::move(o));
    }
    return QString::fromUtf8(dumpCompact(list));
}

// Accepts either form of colon and takes in adjoining spaces, backticks and asterisks, so a marker
// the model set in bold or code is removed together with its wrapping. The capture is the raw id
// list.
const QRegularExpression &foundPattern() {
    static const QRegularExpression re = ecmaRegex(
        QStringLiteral(u"[ \\t]*[`*]*\\[\\[\\s*找到\\s*[:：]([^\\]]*)\\]\\][`*]*[ \\t]*"));
    return re;
}

Json message(const char *role, const QString &content) {
    Json m = Json::object();
    m["role"] = role;
    m["content"] = jstr(content);
    return m;
}

} // namespace

// The text refers to things other functions write or parse: the heading 我正在看的这一段 comes from
// focusBlock, 全部记录目录 from buildAskMessages, and the marker line is matched by foundPattern. Its
// limit of five ids equals AskLimits::kFoundIds.
const QString &askInstructions() {
    static const QString text = QString::fromUtf16(
        u"你是阿禾，我的录音助手兼写作助手。下面是我录音卡整理出的记录，你有两类活：\n"
        u"\n"
        u"1. "
        u"查记录、回答问题：只依据这些记录回答，简洁直接；提到具体内容时带上日期和钟点（如「10/18 "
        u"14:05 跟老王谈报价」）。真的翻遍了也没有，才说没找到，别编。\n"
        u"2. "
        u"拿记录当素材干活：写公众号文章、提纲、演讲稿、朋友圈、总结、翻译、改写……我要什么就直接做"
        u"出来，不要推辞、不要说找不到。\n"
        u"   - 可以组织结构、润色语言、补充论证和过渡，让它成为一篇能直接用的成品；\n"
        u"   - 但不编造记录里没有的事实、数字、人名、经历；\n"
        u"   - 长度按我的要求来：写文章就写完整（有标题、有分节、有展开），别缩成几句话。\n"
        u"\n"
        u"3. 帮我找记录：我要找某一段（「我有一次说过…」「那天…」「哪一段 / "
        u"哪天」「帮我找出来」之类，描述可能很模糊），就在「全部记录目录」（所有日子都在里面）和上"
        u"面的资料里找，按意思对，不要求字面一样。\n"
        u"   回答里正常说明找到的是哪天哪段、为什么是它；然后在回答最后单独一行写：[[找到: id1, "
        u"id2]]\n"
        u"   - id 照抄目录或资料里的 id，最相关的放最前，最多 5 个；\n"
        u"   - 真没有对得上的就直说，不写这一行；不是找记录的问题也不写这一行。\n"
        u"\n"
        u"我说「这个 / 这段 / 这篇 / "
        u"刚才那段」，默认指「我正在看的这一段」。我追问时接着前面的对话来（比如「标题换三个」就是"
        u"给你上一轮写的东西换标题）。\n"
        u"输出用 Markdown，中文。");
    return text;
}

// The limit counts the style text without the heading. The block ends in a blank line of its own
// because the caller puts it straight before the first block with no separator.
QString styleBlock(const QString &style) {
    const QString trimmed = trimWide(style);
    if (trimmed.isEmpty())
        return {};
    return QStringLiteral(u"## 我的写作风格（写文章 / 朋友圈 / "
                          u"演讲稿等创作时照这个写；回答事实问题时不用管）\n") +
           firstUnits(trimmed, AskLimits::kStyle) + QStringLiteral("\n\n");
}

QString focusBlock(const Scene &scene) {
    QString out;
    auto line = [&out](const QString &text) {
        out += text;
        out += u'\n';
    };
    line(QStringLiteral(u"## 我正在看的这一段"));
    line(QStringLiteral(u"- id：") + scene.id());
    line(QStringLiteral(u"- 时间：") + startMinute(scene) + kDash + endClock(scene));
    line(QStringLiteral(u"- 类别：") + scene.category());
    line(QStringLiteral(u"- 标题：") + scene.title());
    if (const QString v = scene.event(); !v.isEmpty())
        line(QStringLiteral(u"- 事件：") + v);
    if (const QString v = scene.place(); !v.isEmpty())
        line(QStringLiteral(u"- 地点：") + v);
    if (const QStringList v = scene.people(); !v.isEmpty())
        line(QStringLiteral(u"- 人物：") + v.join(QStringLiteral(u"、")));
    if (const QString v = scene.subject(); !v.isEmpty())
        line(QStringLiteral(u"- 调研对象：") + v);
    if (const QString n = note(scene); !n.isEmpty())
        line(QStringLiteral(u"\n### 整理好的笔记\n") + n);
    if (const QList<QStringList> lines = scene.text(); !lines.isEmpty()) {
        line(QStringLiteral(u"\n### 逐字稿"));
        for (const QStringList &l : lines)
            line(l.value(0) + u' ' + l.value(1));
    }
    // The cut takes the end, where the transcript stands, so an overlong scene loses transcript
    // before notes or details.
    return firstUnits(trimWide(out), AskLimits::kFocus);
}

QString backgroundBlock(const QList<Scene> &scenes, qsizetype budget) {
    if (scenes.isEmpty() || budget < 1)
        return {};
    QString chosen = encodeBackground(scenes, false);
    // Transcripts are tried only when the plain list stays under two thirds of the budget, and
    // kept only when the whole longer list fits. With a budget of 70000 the bound is 46666: a list
    // of 46665 units gets the try, one of 46666 does not.
    if (chosen.size() < 2 * budget / 3) {
        QString withText = encodeBackground(scenes, true);
        if (withText.size() <= budget)
            chosen = std::move(withText);
    }
    return firstUnits(chosen, budget);
}

QString catalogBlock(const QList<Scene> &scenes) {
    QString out;
    for (const Scene &s : scenes) {
        QStringList parts{s.id(),    startMinute(s), s.category(),
                          s.title(), s.event(),      s.people().join(QStringLiteral(u"、")),
                          s.place()};
        // A line break or a bar inside a field would look like a new row or column, so both become
        // spaces.
        for (QString &p : parts) {
            p.replace(u'\n', u' ');
            p.replace(u'|', u' ');
        }
        const QString line = parts.join(QStringLiteral(" | "));
        // The added 1 is the line's own break. The first line that does not fit ends the catalog,
        // so it covers the front of the list without gaps or half lines.
        if (out.size() + line.size() + 1 > AskLimits::kCatalog)
            break;
        out += line;
        out += u'\n';
    }
    qsizetype n = out.size();
    while (n > 0 && isTrimSpaceWide(out.at(n - 1)))
        --n;
    out.truncate(n);
    return out;
}

QList<Turn> historyWithinBudget(const QList<Turn> &turns) {
    qsizetype sum = 0;
    qsizetype first = turns.size();
    for (qsizetype i = turns.size() - 1; i >= 0; --i) {
        // Walks back from the newest turn. With turns of 10000, 9000 and 8000 units, oldest first,
        // the sum runs 8000, 17000, 27000; the last is over 24000, so first stays 1 and two turns
        // go out. A newest turn over the limit by itself leaves no history.
        sum += turns[i].question.size() + turns[i].answer.size();
        if (sum > AskLimits::kHistory)
            break;
        first = i;
    }
    return turns.mid(first);
}

Json buildAskMessages(const QList<Scene> &all, const std::optional<Scene> &focus,
                      const QList<Turn> &history, const QString &prompt,
                      const QList<Scene> &background, const QString &style) {
    QStringList blocks;
    qsizetype focusLength = 0;
    if (focus) {
        blocks.append(focusBlock(*focus));
        focusLength = blocks.last().size();
    }
    QList<Scene> rest;
    for (const Scene &s : background) {
        // Both id and stem must match, so another scene that shares just the id stays in the
        // background.
        if (focus && s.id() == focus->id() && s.stem == focus->stem)
            continue;
        rest.append(s);
    }
    // focusBlock returns at most 40000 units, so at least 30000 remain here. The section headings
    // are not counted.
    const QString b = backgroundBlock(rest, AskLimits::kBackground - focusLength);
    if (!b.isEmpty())
        blocks.append(
            QStringLiteral("## ") +
            (focus ? QStringLiteral(u"其余录音记录（背景）") : QStringLiteral(u"我的录音记录")) +
            QStringLiteral(u"（JSON）\n") + b);
    // Tested before the catalog is added, so the placeholder appears whenever there is neither
    // focus nor background, even if a catalog follows.
    if (blocks.isEmpty())
        blocks.append(QStringLiteral(u"## 我的录音记录\n（这里还没有记录）"));
    const QString c = catalogBlock(all);
    if (!c.isEmpty())
        blocks.append(QStringLiteral(u"## 全部记录目录（所有日子，新的在前；每行：id | 日期 钟点 | "
                                     u"类别 | 标题 | 事件 | 人物 | 地点）\n") +
                      c);

    const QString system = askInstructions() + QStringLiteral("\n\n") + styleBlock(style) +
                           blocks.join(QStringLiteral("\n\n"));
    Json messages = Json::array();
    messages.push_back(message("system", system));
    for (const Turn &t : historyWithinBudget(history)) {
        messages.push_back(message("user", t.question));
        messages.push_back(message("assistant", t.answer));
    }
    messages.push_back(message("user", prompt));
    return messages;
}

Found parseFound(const QString &answer) {
    static const QRegularExpression separators = ecmaRegex(QStringLiteral(u"[,，、;；\\s]+"));
    static const QRegularExpression quotes = ecmaRegex(QStringLiteral("^[\"'`]+|[\"'`]+$"));
    static const QRegularExpression manyBreaks = ecmaRegex(QStringLiteral("\n{3,}"));

    QStringList ids;
    bool matched = false;
    auto it = foundPattern().globalMatch(answer);
    while (it.hasNext()) {
        const auto m = it.next();
        // Kept apart from ids because a marker with an empty list must still be cut from the text.
        matched = true;
        // For [[找到: a1, 'a2', a1]] the split gives an empty piece for the leading space, then a1,
        // 'a2' and a1; dropping quotes, empty pieces and repeats leaves a1 and a2.
        for (QString piece : m.captured(1).split(separators)) {
            piece.remove(quotes);
            if (!piece.isEmpty() && !ids.contains(piece))
                ids.append(piece);
        }
    }
    if (!matched)
        return {answer, {}};
    QString text = answer;
    text.remove(foundPattern());
    // Cutting out a marker line leaves its line breaks behind, so a run of three or more shrinks
    // to one blank line.
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    return {trimWide(text), ids.mid(0, AskLimits::kFoundIds)};
}

} // namespace vorela
