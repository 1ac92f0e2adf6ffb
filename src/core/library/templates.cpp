/*
 * Turns the compiled-in text tables into the lists, lookups and prompt used for analysis, and
 * writes and reads the text form of the quick-action buttons. Each list is built on first use into
 * a function-local static and handed out by const reference, so its rows can be referred to for
 * the rest of the run. The category name ties the tables together: catKey() replaces an older
 * name, then catRow() finds the row or falls back to otherCat(). cutPrompt() splices the same rows
 * into the instructions. quickActionsMd() and parseQuickActions() share one line format and have
 * to change together.
 */
#include "core/library/templates.h"

#include "core/base/text.h"

#include <QRegularExpression>

#include <string_view>

namespace vorela {

namespace {

// The texts below are the system's own and are sent or written exactly as they stand.
// Category table: name, folder, desc.
constexpr const char *kCatRows[][3] = {
    {"开会", "会议纪要", "几个人围绕工作议题开会：例会、评审、项目会、讨论会"},
    {"我的分享", "我的分享", "主要是我在讲：演讲、分享、讲课、直播、带培训、路演"},
    {"商务洽谈", "商务洽谈", "和客户 / 合作方 / 供应商 / 投资人谈合作、报价、条件"},
    {"现场调研", "现场调研", "实地走访：参观工厂 / 门店 / 市场、访谈用户或专家、考察"},
    {"听课讲座", "听课讲座", "主要是别人在讲：听课、讲座、发布会、培训、播客"},
    {"多人群聊", "多人群聊", "朋友 / 同事 / 饭局里几个人随便聊，不是正式会议"},
    {"打电话", "打电话", "电话、语音通话"},
    {"个人感悟", "个人感悟",
     "我一个人说出对某件事的感悟、看法、对未来的判断、想通的道理（以后可以拿去对外讲的观点）"},
    {"自言自语", "自言自语", "我一个人说：备忘、计划、流水账、事务性复盘（不是感悟和观点）"},
    {"生活日常", "生活日常", "买东西、家务、跟家人的日常琐事"},
};
// The places in the table of the rows with accessors of their own.
enum CatRowAt : qsizetype {
    // Typed as qsizetype, the index type of QList. The numbers have to follow any reordering of
    // kCatRows.
    kMeetingRow = 0,
    kFieldRow = 3,
    kChatRow = 5,
    kIdeasRow = 7,
    kMonologueRow = 8,
};
// A row inserted above a named one breaks the build here: a new row at place 2 would push 现场调研
// from 3 to 4. string_view compares the characters, where == on the bare pointers would compare
// addresses. These checks are what needs kCatRows to be constexpr.
static_assert(std::string_view(kCatRows[kMeetingRow][0]) == "开会");
static_assert(std::string_view(kCatRows[kFieldRow][0]) == "现场调研");
static_assert(std::string_view(kCatRows[kChatRow][0]) == "多人群聊");
static_assert(std::string_view(kCatRows[kIdeasRow][0]) == "个人感悟");
static_assert(std::string_view(kCatRows[kMonologueRow][0]) == "自言自语");
// The right-hand name has to be a row name itself, because catKey() takes a single step and does
// not look its result up again.
const char *const kAliases[][2] = {
    {"嘉宾分享", "听课讲座"},
    {"学习听课", "听课讲座"},
    {"商业洽谈", "商务洽谈"},
    {"与人对话", "多人群聊"},
};
// The left-hand names have to match kCatRows character for character. Nothing checks this at build
// time: a misspelt one would leave its category with the 自言自语 template.
const char *const kTemplates[][2] = {
    {"开会", "整理成一份可以直接发给参会人的标准会议纪要：\n\n## 会议概要\n2–4 "
             "句，先说结论，再说背景和目的。\n\n## 讨论内容\n按议题分组（按讨论顺序，通常 2–6 "
             "个），每个议题：\n### 1. 议题名\n- 讨论要点 2–6 "
             "条：谁（说不清就不写谁）提出了什么、有什么分歧、依据的数字。书面语，去掉口水话，事实"
             "和数字照原话\n- **结论**：这个议题的结论；没谈出结论写「未定」\n\n## "
             "决议\n全场明确拍板的决定，编号列出。\n\n## 待办\n| 事项 | 负责人 | 截止 "
             "|\n|---|---|---|\n事项用动词开头；负责人、截止说不清写「—」。\n\n## "
             "待定问题\n没解决、要下次再议或待确认的。\n\n## 下次会议\n时间和要看的事，原话。"},
    {"我的分享",
     "这是我在台上讲（演讲 / 分享 / 讲课 / 直播）。整理成一份分享复盘：\n\n## "
     "场合与背景\n什么场合、面向谁、为什么请我讲、大概多少人（录音里有的才写）。\n\n## "
     "我讲了什么\n按我讲的顺序列出主要部分，每部分 1–3 句讲清楚核心意思。\n\n## "
     "观众提问\n每个问题：\n- **问**：问题（原意，去掉口水话）\n- "
     "**我答**：我怎么回答的，要点\n\n## "
     "现场反应\n笑声、掌声、追问多的地方、明显冷场的地方（转写里能看出来的才写）。\n\n## "
     "值得复盘\n- 讲得好、可以保留的\n- 可以更好的：讲得太长 / 卡壳 / 没讲清 / 被问住的地方\n\n## "
     "可以复用的素材\n好的金句（原话）、案例、比喻、数据，以后写文章、再讲时能用。"},
    {"商务洽谈", "这是一次商务洽谈。整理成洽谈记录：\n\n## 背景\n这次谈什么、对方是谁（公司 / "
                 "角色）、谈到哪一步了。\n\n## "
                 "对方的诉求\n对方想要什么、在意什么、底线（原话里能看出来的）。\n\n## "
                 "双方共识\n已经说定的：价格、数量、时间、条件、分工，数字照原话。\n\n## "
                 "分歧\n还没谈拢的点，双方各自的说法。\n\n## 下一步\n| 谁 | 做什么 | 什么时候 "
                 "|\n|---|---|---|\n\n## 可能性提醒\n- **机会**：对方透露的、可以争取的\n- "
                 "**风险**：要小心的承诺、模糊的条款、对方的犹豫\n\n## "
                 "延展思考\n基于这次谈话，值得我想一想的（策略、要准备的材料、要找的人）。只从录音"
                 "内容出发，不空泛。"},
    {"现场调研",
     "这是一次现场调研（走访 / 参观 / 访谈）。整理成调研笔记：\n\n## 调研对象与目的\n调研的是谁 / "
     "什么地方，为什么来。\n\n## "
     "关键信息\n事实、数据、价格、规模、流程、原话，分条列出，越具体越好。\n\n## 观察\n现场看到 / "
     "听到的细节、对方的态度、和预期不一样的地方。\n\n## "
     "和以前调研的对比\n（下面如果给了「以前对同一对象的调研记录」才写这一节）这次和以前比：有什么"
     "变化、印证了什么、有什么矛盾。\n\n## 待核实\n说法不一致、数字存疑、需要再确认的。\n\n## "
     "下一步\n接下来要做的、要找的人、要补的资料。"},
    {"听课讲座", "这是我在听别人讲（课程 / 讲座 / 发布会 / 培训）。整理成学习笔记：\n\n## "
                 "讲者与主题\n谁讲的、讲什么、什么场合。\n\n## 核心观点\n讲者最主要的 3–6 "
                 "个观点，每条写清楚观点本身和理由。\n\n## "
                 "知识点\n概念、方法、框架、步骤、数据，分条列出，能单独拿出来用。\n\n## "
                 "案例\n讲者举的例子，一条一句话。\n\n## 我能用在哪\n和我的工作 / "
                 "生活能连起来的地方（录音里我自己说过的、或明显相关的）。\n\n## "
                 "提到的资源\n书、工具、网站、人名。"},
    {"多人群聊", "这是几个人在一起聊（饭局 / 闲聊 / 群聊）。整理出有用的部分：\n\n## "
                 "聊了哪些话题\n每个话题一句话。\n\n## "
                 "各自的观点\n按人列（说不清是谁就写「有人」）：谁怎么看哪件事。\n\n## "
                 "有用的信息\n消息、推荐、资源、联系方式、价格、经验。\n\n## "
                 "说定的事\n约了什么、答应了谁什么。"},
    {"打电话", "这是一通电话。整理成通话记录：\n\n## 对方与事由\n跟谁打、为什么打。\n\n## "
               "说定了什么\n结果、数字、时间，照原话。\n\n## 下一步\n谁做什么、什么时候。"},
    {"个人感悟", "这是我一个人说出的感悟和判断。以后我要对外演讲 / "
                 "写文章，会从这里挑观点，所以观点要提炼得能单独拿出去讲：\n\n## "
                 "触发\n在什么场合、因为什么事想到的（录音里有的才写）。\n\n## "
                 "感悟了什么\n每条感悟：\n- **观点**：一句话说清，像能写在 PPT 上的那句\n- "
                 "展开：我是怎么想的、理由、我举的例子，保留关键原话\n\n## 对未来的判断\n我对行业 "
                 "/ 趋势 / 人 / 事接下来会怎样的判断，每条写清判断本身和依据。\n\n## "
                 "我可能会做什么\n基于这些判断，我说到的打算或可以去做的事。\n\n## "
                 "演讲素材\n可以直接拿去对外讲的：金句（原话）、故事、比喻、数据。每条一行。"},
    {"自言自语", "这是我一个人在说（口述想法 / 备忘 / 复盘）。整理成个人笔记：\n\n## "
                 "想法\n我在想什么，按条整理清楚，保留我的原意和关键原话。\n\n## "
                 "灵感\n冒出来的点子、可以写成内容的素材。\n\n## 要做的事\n我提到要去做的。"},
    {"生活日常", "这是生活日常。只记有用的：\n\n## "
                 "要点\n买了什么、花了多少、约了什么、家里的安排，分条，简短。"},
};
// Category, label, request.
const char *const kQuickActions[][3] = {
    {"个人感悟", "写成公众号文章",
     "把这段写成一篇公众号文章：1500–2500 字。第一行用「# "
     "」写标题，标题里放这段最强、最独特的观点或经历。开头 2–3 "
     "句就是钩子：直接抛出最抓人的判断或场景，不铺垫、不寒暄。正文 3–5 节，每节用「## "
     "」小标题，层层推进（后一节建在前一节上，不换个说法重复），每节都要有我录音里的观点、例子或原"
     "话撑着。结尾落到一个清楚的判断或读者能做的下一步，不喊口号、不升华。只用录音里有的事实、经历"
     "和数字，不编。"},
    {"个人感悟", "写成朋友圈",
     "把这段写成一条朋友圈：200 字以内。不用 Markdown "
     "标题、列表符号和加粗；口语，像我随手发的；一两句一段，最多 4 "
     "段；只说一个最有意思的观点，带一个录音里的具体细节；最多 1 个 "
     "emoji，不加话题标签。直接给正文，不要解释。"},
    {"个人感悟", "写成 3 分钟演讲稿",
     "把这段写成一篇 3 分钟的演讲稿：800–900 字（按每分钟约 280 字）。第一行「# "
     "」写标题。开头用一个具体场景或问题抓住听众；中间 2–3 "
     "个要点，每个配一个录音里的例子；句子短、口语化、适合念出来；需要停一下的地方标 "
     "[停顿]。结尾一句让人记住的话，录音里有合适的原话就用原话。不编录音里没有的经历和数字。"},
    {"我的分享", "写成复盘文章",
     "这段是我在台上的分享。把它写成一篇复盘文章：1200–2000 字。第一行「# "
     "」写标题。先交代场合和听众（录音里有的才写），再用「## 」小节按「我讲了什么 → 现场反应和提问 "
     "→ 哪里讲得好 → 哪里可以更好 → 下次怎么讲」推进。具体到我讲的原话和观众的问题，不写空话。"},
    {"我的分享", "提炼成金句卡",
     "从这段分享里挑 5–8 "
     "句最有力的话做成金句卡：每张第一行是金句（优先用我的原话，可以稍微压缩，不改意思），第二行用"
     "一句话说它出自哪个话题；每张之间用一行「---」隔开。不要总标题，不要解释。"},
    {"开会", "写成发给参会人的纪要消息",
     "把这段会议写成一条能直接粘进微信群的纪要消息：不用 Markdown 标题、表格和 ** "
     "加粗（微信不认）。第一行「【会议纪要】主题 · 日期」；然后「结论：」1–3 "
     "条；「待办：」每条写「事项 — 负责人 — "
     "截止」，说不清的写「待定」；有没定下的事再加「待确认：」。用 1. 2. 3. 编号，整条 400 "
     "字以内，人名和数字照录音原话。"},
    {"商务洽谈", "写一封跟进邮件",
     "写一封这次洽谈后我发给对方的跟进邮件：第一行「主题：…」；称呼 + "
     "一句感谢；用编号列出这次谈定的事项（价格、数量、时间、条件照录音原话）；再列需要对方确认或提"
     "供的；最后写下一步和时间点。礼貌、简洁、专业，300–500 字。录音里没谈到的承诺一个字都不写。"},
    {"商务洽谈", "列下次谈判要准备的",
     "从这次洽谈出发，列出下次谈判前我要准备的东西，用「## 」分节：要准备的材料和数据 / "
     "要想清楚的问题和底线 / 对方可能的追问和我的应对 / 可以争取的点 / "
     "要避开的坑。每条具体、能照着做，只基于录音内容，不说空话。"},
    {"现场调研", "写成调研简报",
     "把这段写成一页调研简报，给没去现场的同事或老板看：600–1000 字。第一行「# 」写「对象 + "
     "调研简报」；然后「## 一句话结论」1–2 句；「## 关键发现」5–8 条，带数字和原话；「## "
     "风险和疑点」；「## 建议下一步」。没核实的写明「待核实」，不编。"},
    {"听课讲座", "做成知识卡片",
     "把这段课程或讲座做成 5–10 张知识卡片：每张用「### 」写卡片标题（一个概念、方法或观点），下面 "
     "2–4 "
     "行写清是什么、为什么、怎么用，讲者举的例子有就带上；每张之间用一行「---"
     "」隔开。只写讲者讲到的，不补常识。"},
    {"听课讲座", "写成学习笔记文章",
     "把这段写成一篇能发公众号的学习笔记文章：1200–2000 字。第一行「# "
     "」写标题；开头说清听了谁讲什么，以及最大的收获一句话；正文用「## 」小节讲 3–4 "
     "个核心观点，每个写讲者的论证和我能怎么用；结尾列出提到的书、工具、资源。讲者的观点标明是讲者"
     "说的，不当成我的。"},
    {"多人群聊", "整理成要点发给对方",
     "把这段整理成一条能直接发给对方的微信消息，确认这次聊到、说定的事：不用 Markdown "
     "标题、表格和加粗。开头一句称呼和事由；用 1. 2. 3. "
     "列要点（谁、做什么、什么时候，数字照原话）；最后一句「有出入跟我说」这类收尾。300 "
     "字以内，口语、客气。"},
    {"打电话", "整理成要点发给对方",
     "把这通电话整理成一条能直接发给对方的微信消息，确认电话里说定的事：不用 Markdown "
     "标题、表格和加粗。开头一句称呼和事由；用 1. 2. 3. "
     "列要点（谁、做什么、什么时候，数字照原话）；最后一句「有出入跟我说」这类收尾。300 "
     "字以内，口语、客气。"},
    {"自言自语", "整理成待办清单",
     "把这段里我说到要做的事整理成待办清单：用「## 今天」「## 这周」「## "
     "以后」分三组（说不清时间的放「以后」），每条用「- [ ] "
     "」开头、动词开头、一件事一条，有时间的写在后面括号里；最后「## "
     "要想清楚的」列我还没拿定主意的事。不加我没说过的事。"},
};
// cutPrompt() joins these pieces in the order of their numbers, with the category lines and the
// noise name in between. This one ends with a line break so that the first category starts on its
// own line.
const char kCutPrompt1[] =
    "你在帮我整理录音卡录下的一段录音转写。录音卡别在我身上，录的是我一天里的开会、聊天、打电话、演"
    "讲、听课、自言自语。\n转写没有区分谁在说话，会有错字（人名、品牌名尤其多），按上下文理解就行。"
    "每行开头是钟点。\n\n按话题把它切成「场景」：同一段时间在做同一件事算一个场景；话题或场合换了、"
    "或者中间停了很久，就切开。\n别切太碎：一两句的插话、不到 1 "
    "分钟的闲聊并进相邻场景。整段都在说一件事就只出一个场景。\n\n每个场景给：\n- start / "
    "end：从行首钟点里原样抄（HH:MM:SS）\n- category：只能从下面选一个\n";
// Opens one more bullet after the joined rows, which end without a line break.
const char kCutPrompt3[] = "\n  - ";
// Begins with the colon that belongs behind the noise name. It ends on the subject rule without a
// line break, since the next piece, whichever it is, brings its own.
const char kCutPrompt5[] =
    "：没有能用的内容（电视声、环境声、听不清）\n- title：4–16 字，说清在干嘛\n- "
    "event：一句话说这段发生了什么，20–60 字，只陈述不评价，不要以「我 / 用户」开头\n- "
    "place：录音里明确说到的地点；没说就留空，别猜\n- "
    "people：在场或提到的人名，原样写；不是具体的人别写\n- "
    "subject：只有「现场调研」填：调研的对象（哪家公司 / 哪个门店 / 哪个项目），4–12 字";
// Indented to read as part of the subject rule. Subjects A and B go between the two halves as
// "A、B".
const char kCutPromptSubjects1[] = "\n  以前调研过这些对象：";
const char kCutPromptSubjects2[] = "。如果这次是同一个对象，subject 一字不差地用原名";
const char kCutPrompt7[] =
    "\n- "
    "actions：说定要做的事，没有具体时间的：{\"t\":\"HH:MM:SS\",\"text\":\"做什么\",\"who\":"
    "\"谁去做，说不清留空\"}\n- "
    "reminders：说定要做、而且有具体日子或钟点的（约定、截止）：{\"t\":\"HH:MM:SS\",\"text\":"
    "\"做什么\",\"when\":\"录音里说的时间原样写\"}\n  text "
    "用动词开头的一句话，简洁书面语，保留人名、数字（如「把合同模板发给王总」）；同一件事只放一处，"
    "有时间的放 reminders\n没有的项给空数组 / "
    "空字符串。\n\n铁律：不编。转写里没有的不写，推断的不写。数字、日期拿不准就照原话抄。\n\n只输出"
    " JSON，不要别的字：\n{\"scenes\":[{\"start\":\"\",\"end\":\"\",\"category\":\"\",\"title\":"
    "\"\",\"event\":\"\",\"place\":\"\",\"people\":[],\"subject\":\"\",\"actions\":[{\"t\":\"\","
    "\"text\":\"\",\"who\":\"\"}],\"reminders\":[{\"t\":\"\",\"text\":\"\",\"when\":\"\"}]}]}";
// Each line here is blank or starts with "# " or ">", so parseQuickActions() takes none of them
// for a heading or a button. Added lines have to keep to that.
const char kQuickActionsHeader[] =
    "# 一键按钮\n\n> 场景详情里「拿去用」的按钮。点了就把这段交给阿禾，按后面的要求写。\n> "
    "格式：「## 类别名」下面一行一个按钮：「- 按钮名：要求」，要求写在同一行里。\n> "
    "可以增删改；这个文件删掉，下次打开 App "
    "会写回默认的。写坏了（一个按钮都认不出来）就用默认的。\n";

// Reads up to the terminating NUL and expects UTF-8, so the literals above have to be compiled in
// that encoding.
QString u8(const char *s) {
    return QString::fromUtf8(s);
}

} // namespace

const QList<Cat> &cats() {
    // Runs once, on the first call; the language makes other threads wait until the list is
    // complete.
    static const QList<Cat> table = [] {
        QList<Cat> out;
        for (const auto &row : kCatRows)
            out.append(Cat{u8(row[0]), u8(row[1]), u8(row[2])});
        return out;
    }();
    return table;
}

const Cat &meetingCat() {
    // The const list hands out the row itself, not a copy, so the returned reference does not
    // dangle.
    return cats()[kMeetingRow];
}
const Cat &fieldCat() {
    return cats()[kFieldRow];
}
const Cat &ideasCat() {
    return cats()[kIdeasRow];
}
const Cat &chatCat() {
    return cats()[kChatRow];
}
const Cat &monologueCat() {
    return cats()[kMonologueRow];
}

const Cat &otherCat() {
    // Kept apart from cats(), because cutPrompt() lists every row there and would offer the model
    // a category without a name.
    static const Cat other{QString(), otherFolder(), QString()};
    return other;
}

const QList<std::pair<QString, QString>> &catAliases() {
    static const QList<std::pair<QString, QString>> aliases = [] {
        QList<std::pair<QString, QString>> out;
        for (const auto &row : kAliases)
            out.append({u8(row[0]), u8(row[1])});
        return out;
    }();
    return aliases;
}

// Looked up with catRow(), this name gives otherCat() like any unknown one, so a caller has to
// compare with noiseCat() first to tell the two apart.
const QString &noiseCat() {
    static const QString noise = QStringLiteral("杂音");
    return noise;
}

const QString &otherFolder() {
    static const QString other = QStringLiteral("其他");
    return other;
}

// 与人对话 becomes 多人群聊, while 开会, an unknown name or an empty string comes back as it is. The result
// is therefore not sure to be a row name.
QString catKey(const QString &name) {
    for (const auto &[old, row] : catAliases())
        if (old == name)
            return row;
    return name;
}

const Cat &catRow(const QString &name) {
    // Resolving the alias first brings 嘉宾分享 to the 听课讲座 row. An empty or invented name matches
    // nothing and ends at otherCat(), so callers always get a row.
    const QString key = catKey(name);
    for (const Cat &c : cats())
        if (c.name == key)
            return c;
    return otherCat();
}

// 开会 gives 会议纪要, the one row whose folder differs from its name.
QString catFolder(const QString &name) {
    return catRow(name).folder;
}

QString cutPrompt(const QStringList &subjects) {
    QString out = u8(kCutPrompt1);
    QStringList rows;
    // Gives lines such as "  - 打电话：电话、语音通话". A name copied back by the model is then one that
    // catRow() finds.
    for (const Cat &c : cats())
        rows << QStringLiteral("  - ") + c.name + QStringLiteral("：") + c.desc;
    out += rows.join(u'\n');
    out += u8(kCutPrompt3);
    // Noise is offered as a further choice although it has no row, so that passages without usable
    // content have somewhere to go.
    out += noiseCat();
    out += u8(kCutPrompt5);
    // With no earlier subjects the sentence is left out, as it would announce an empty list.
    if (!subjects.isEmpty())
        out +=
            u8(kCutPromptSubjects1) + subjects.join(QStringLiteral("、")) + u8(kCutPromptSubjects2);
    out += u8(kCutPrompt7);
    return out;
}

const QList<std::pair<QString, QString>> &defaultTemplates() {
    static const QList<std::pair<QString, QString>> table = [] {
        QList<std::pair<QString, QString>> out;
        for (const auto &row : kTemplates)
            out.append({u8(row[0]), u8(row[1])});
        return out;
    }();
    return table;
}

// Compares the name as given, without the alias step, so an older name has to go through catKey()
// first to reach its own template.
QString defaultTemplate(const QString &category) {
    QString fallback;
    for (const auto &[cat, text] : defaultTemplates()) {
        if (cat == category)
            return text;
        if (cat == monologueCat().name)
            fallback = text;
    }
    return fallback;
}

const QuickActionTable &defaultQuickActions() {
    static const QuickActionTable table = [] {
        QuickActionTable out;
        for (const auto &row : kQuickActions) {
            const QString cat = u8(row[0]);
            // A new group starts whenever the category changes, so rows of one category have to
            // stand together in kQuickActions. The three 个人感悟 rows make one group; a fourth at the
            // end of the table would open a second group that quickActionsFor() never reaches. The
            // empty test comes first because last() needs an element.
            if (out.isEmpty() || out.last().category != cat)
                out.append(QuickActionGroup{cat, {}});
            out.last().actions.append(QuickAction{u8(row[1]), u8(row[2])});
        }
        return out;
    }();
    return table;
}

// Stops at the first group of that name and compares it exactly, without resolving aliases.
// parseQuickActions() stores names already passed through catKey() and keeps one group for each.
QList<QuickAction> quickActionsFor(const QuickActionTable &table, const QString &category) {
    for (const QuickActionGroup &g : table)
        if (g.category == category)
            return g.actions;
    return {};
}

QString quickActionsMd() {
    QString out = u8(kQuickActionsHeader);
    for (const QuickActionGroup &g : defaultQuickActions()) {
        // Writes the category name, not the folder; the parser accepts either.
        out += QStringLiteral("\n## ") + g.category + u'\n';
        out += u'\n';
        // Each button takes exactly one line, so a label in kQuickActions must not contain a colon
        // and a request must not contain a line break, or reading the file back would cut them
        // short.
        for (const QuickAction &a : g.actions)
            out += QStringLiteral("- ") + a.label + QStringLiteral("：") + a.request + u'\n';
    }
    return out;
}

std::optional<QuickActionTable> parseQuickActions(const QString &text) {
    // White space has to follow the two marks directly, so neither "# 一键按钮" nor a "###" line
    // counts as a heading.
    static const QRegularExpression heading = ecmaRegex(QStringLiteral("^##\\s+(.+)$"));
    // The label cannot contain a colon, so the line is cut at the first one, full-width or ASCII,
    // and later ones stay in the request: "- 短文 ：标题：十字" gives 短文 and 标题：十字. The lazy match leaves
    // blanks before the colon out of the label. A button with nothing after the colon does not
    // match and is skipped.
    static const QRegularExpression button =
        ecmaRegex(QStringLiteral("^[-*]\\s+([^：:]+?)\\s*[：:]\\s*(.+)$"));
    QuickActionTable result;
    // Unset until the first heading, which is how the introduction and any button above a heading
    // are passed over.
    std::optional<QString> current;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        // Both patterns are anchored at the start of the line, so trimming lets indented headings
        // and buttons count as well.
        const QString line = trim(raw);
        if (const auto m = heading.match(line); m.hasMatch()) {
            const QString h = trim(m.captured(1));
            QString name = h;
            // A heading may also give the folder: "## 会议纪要" is stored under 开会.
            for (const Cat &c : cats()) {
                if (c.folder == h) {
                    name = c.name;
                    break;
                }
            }
            // Older names are resolved here too, so "## 商业洽谈" fills the group 商务洽谈. An unknown
            // heading is kept as a category of its own.
            current = catKey(name);
            continue;
        }
        if (!current)
            continue;
        if (const auto m = button.match(line); m.hasMatch()) {
            // Searched afresh for every button, for two reasons: a heading repeated further down
            // adds to its earlier group, and a pointer kept from before could dangle once append()
            // moves the list's elements.
            QuickActionGroup *group = nullptr;
            for (QuickActionGroup &g : result)
                if (g.category == *current)
                    group = &g;
            // The group is made with its first button, so a heading without buttons leaves no
            // trace and an empty result means that no button was read.
            if (!group) {
                result.append(QuickActionGroup{*current, {}});
                group = &result.last();
            }
            group->actions.append(QuickAction{m.captured(1), trim(m.captured(2))});
        }
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString cleanStyle(const QString &text) {
    // [\s\S] lets a comment run over several lines, and the lazy repeat ends it at the first
    // "-->", so text between two comments survives. An opening mark that is never closed matches
    // nothing and stays in the text.
    static const QRegularExpression comment = ecmaRegex(QStringLiteral("<!--[\\s\\S]*?-->"));
    QStringList kept;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // Quoted lines go before comments are removed, so a line starting with ">" is dropped
        // inside a comment as well.
        if (trimStart(line).startsWith(u'>'))
            continue;
        if (trim(line) == QStringLiteral("# 我的写作风格"))
            continue;
        kept << line;
    }
    QString out = kept.join(u'\n');
    // Has to work on the joined text, since a single line may hold only part of a comment.
    out.remove(comment);
    // Trimmed before the cut, so that blanks left by the removed parts at the start do not use up
    // the limit.
    out = trim(out);
    return firstUnits(out, 6000);
}

} // namespace vorela
