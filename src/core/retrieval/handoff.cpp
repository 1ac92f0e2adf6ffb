#include "core/retrieval/handoff.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/ports/desktop.h"
#include "core/retrieval/retrieval_text.h"
#include "core/storage/files.h"
#include "core/storage/transcripts.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vorela {

namespace {

QString home() {
    return qEnvironmentVariable("HOME");
}

QString hhmm(const QDateTime &t) {
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

// "- " + name + "：" and one "  - " line per item; nothing for an empty list.
void appendList(QString &out, const QString &name, const QStringList &items) {
    if (items.isEmpty())
        return;
    out += QStringLiteral("- ") + name + QStringLiteral(u"：\n");
    for (const QString &item : items)
        out += QStringLiteral("  - ") + item + u'\n';
}

// Item text followed by "（" + extra + "）" when extra is not empty.
QString withNote(const QString &text, const QString &extra) {
    return extra.isEmpty() ? text : text + QStringLiteral(u"（") + extra + QStringLiteral(u"）");
}

QString demoteHeadings(const QString &markdown) {
    static const QRegularExpression heading =
        ecmaRegex(QStringLiteral("^(#+) "), QRegularExpression::MultilineOption);
    QString out = markdown;
    out.replace(heading, QStringLiteral("##\\1 "));
    return out;
}

QString sceneMarkdown(const Scene &s) {
    QString out;
    out += QStringLiteral("## ") + hhmm(s.start()) + QStringLiteral(u"\u2013") + hhmm(s.end()) +
           u' ' + s.title() + u'\n';
    out += u'\n';
    out += QStringLiteral(u"- 分类：") + s.category() + u'\n';
    if (const QString place = s.place(); !place.isEmpty())
        out += QStringLiteral(u"- 地点：") + place + u'\n';
    if (const QStringList people = s.people(); !people.isEmpty())
        out += QStringLiteral(u"- 人物：") + people.join(QStringLiteral(u"、")) + u'\n';
    out += QStringLiteral(u"- 事件：") + s.event() + u'\n';

    appendList(out, QStringLiteral(u"核心观点"), s.views());
    appendList(out, QStringLiteral(u"有价值的内容"), s.valuable());
    QStringList memorable;
    for (const Json &m : s.memorable()) {
        const QString t = textOf(m, "t");
        const QString text = textOf(m, "text");
        memorable.append(t.isEmpty() ? text : u'[' + t + QStringLiteral("] ") + text);
    }
    appendList(out, QStringLiteral(u"值得记住的"), memorable);
    QStringList actions;
    for (const Json &a : s.pairs("actions"))
        actions.append(withNote(textOf(a, "text"), textOf(a, "who")));
    appendList(out, QStringLiteral(u"下一步行动"), actions);
    QStringList reminders;
    for (const Json &r : s.pairs("reminders"))
        reminders.append(withNote(textOf(r, "text"), textOf(r, "when")));
    appendList(out, QStringLiteral(u"提醒事项"), reminders);

    QString note = s.body();
    if (note.isEmpty())
        note = s.minutesMd();
    if (!note.isEmpty())
        out += u'\n' + demoteHeadings(note) + u'\n';

    if (const QList<QStringList> lines = s.text(); !lines.isEmpty()) {
        out += QStringLiteral(u"\n<details><summary>逐字稿</summary>\n\n");
        for (const QStringList &l : lines)
            out += u'[' + l.value(0) + QStringLiteral("] ") + l.value(1) + QStringLiteral("  \n");
        out += QStringLiteral("\n</details>\n");
    }
    out += u'\n';
    return out;
}

QString markdownName(const QString &day) {
    return day + QStringLiteral(u" 录音整理.md");
}

} // namespace

const QString &defaultRules() {
    static const QString text = QString::fromUtf16(
        u"按下面的规则处理我录音卡这一天的整理结果：\n"
        u"1. "
        u"每个场景在我的工作台里记一条：时间、标题、分类、人物、事件、核心观点、下一步行动、提醒事"
        u"项。\n"
        u"   我的工作台是：（写上：飞书多维表格链接 / Notion 数据库 / 某个文件夹）\n"
        u"2. 「下一步行动」进我的待办，有具体时间的「提醒事项」进我的日历。\n"
        u"3. 最后用 5 行以内告诉我：这天聊了什么、要我马上看的。\n"
        u"不对外发任何东西；原文里没有的不写。");
    return text;
}

QString rulesText(const Settings &settings) {
    return settings.rules().value_or(defaultRules());
}

const QList<Agent> &agents() {
    static const QList<Agent> list{{QStringLiteral("Claude Code"), QStringLiteral("claude")},
                                   {QStringLiteral("Codex"), QStringLiteral("codex")}};
    return list;
}

QStringList agentFolders() {
    const QString h = home();
    return {h + QStringLiteral("/.local/bin"), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/usr/local/bin"), h + QStringLiteral("/.claude/local"),
            h + QStringLiteral("/.npm-global/bin")};
}

std::optional<QString> findAgentIn(const QStringList &folders, const QString &name) {
    for (const QString &folder : folders) {
        const QString path = folder + u'/' + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> findAgent(const QString &name) {
    return findAgentIn(agentFolders(), name);
}

QString dayMarkdown(const QString &day, const QList<Scene> &scenes, const QString &dayWording) {
    Q_UNUSED(day);
    QString out = QStringLiteral("# ") + dayWording + QStringLiteral(u" 录音整理\n\n");
    for (const Scene &s : scenes)
        out += sceneMarkdown(s);
    return out;
}

QString exportFolder(const QString &dataDir, const QString &day) {
    checkStem(day);
    return dataDir + QStringLiteral("/export/") + day;
}

QString exportDay(const QString &dataDir, const QString &day, const QList<Scene> &scenes,
                  const QString &dayWording) {
    const QString folder = exportFolder(dataDir, day);
    makeDirs(folder);
    Json doc = Json::object();
    doc["day"] = jstr(day);
    Json list = Json::array();
    for (const Scene &s : scenes)
        list.push_back(wholeScene(s.map())); // with the transcript left on disk
    doc["scenes"] = std::move(list);
    writeFileAtomic(folder + QStringLiteral("/scenes.json"), dumpIndent1(doc));
    const QString md = folder + u'/' + markdownName(day);
    writeTextAtomic(md, dayMarkdown(day, scenes, dayWording));
    return md;
}

QString agentPrompt(const QString &rules, const QString &exportDir, const QString &day) {
    return rules + QStringLiteral(u"\n\n这一天的数据：") + exportDir +
           QStringLiteral(u"/scenes.json（同目录有 Markdown 版）。日期：") + day +
           QStringLiteral(u"。");
}

bool agentMayRunCommands(const Settings &settings) {
    return settings.agentBash();
}

QStringList agentArguments(const QString &agentName, const QString &prompt, bool allowBash) {
    // Both command lines end their options with "--" (the prompt is a positional argument
    // of both), so nothing in the prompt can switch on a flag. It also ends the variadic
    // --allowedTools list of Claude Code.
    if (agentName == QStringLiteral("Codex"))
        return {QStringLiteral("exec"), QStringLiteral("--full-auto"), QStringLiteral("--"),
                prompt};
    return {QStringLiteral("-p"), QStringLiteral("--allowedTools"),
            allowBash ? QStringLiteral("Read,Write,Edit,Bash,mcp__*")
                      : QStringLiteral("Read,Write,Edit,mcp__*"),
            QStringLiteral("--"), prompt};
}

QProcessEnvironment agentEnvironment(const QProcessEnvironment &base) {
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("PATH"),
               base.value(QStringLiteral("HOME")) +
                   QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:") +
                   base.value(QStringLiteral("PATH")));
    return env;
}

QString agentWaitingText(const QString &agentName, const QString &day) {
    return agentName + QStringLiteral(u" 正在处理 ") + day + QStringLiteral(u" 的录音…\n");
}

QString agentDialogTitle(const QString &agentName) {
    return QStringLiteral(u"交给 ") + agentName;
}

QCoro::Task<QString> runProgram(QString program, QStringList arguments, QString workDir,
                                QProcessEnvironment environment) {
    const QString failed = QStringLiteral(u"没跑起来：");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Starting is awaited synchronously: exec either succeeds or fails at once, and QCoro's
    // awaited start only notices a failure to start when its own time limit runs out.
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        co_return failed + QStringLiteral(u"启动不了 ") + program + QStringLiteral(u"（") +
            process.errorString() + QStringLiteral(u"）");
    co_await qCoro(process).waitForFinished(-1);
    const QString out =
        trimWide(trimWide(QString::fromUtf8(process.readAllStandardOutput())) + u'\n' +
                 trimWide(QString::fromUtf8(process.readAllStandardError())));
    if (!out.isEmpty())
        co_return out;
    if (process.exitStatus() == QProcess::CrashExit)
        co_return failed + QStringLiteral(u"程序意外退出了（") + process.errorString() +
            QStringLiteral(u"）");
    co_return QStringLiteral(u"做完了（退出码 ") + QString::number(process.exitCode()) +
        QStringLiteral(u"）");
}

QCoro::Task<QString> runAgent(QString dataDir, QString day, QList<Scene> scenes, QString dayWording,
                              QString rules, QString executable, QString agentName,
                              bool allowBash) {
    const QString md = exportDay(dataDir, day, scenes, dayWording);
    const QString folder = QFileInfo(md).absolutePath();
    const QString prompt = agentPrompt(rules, folder, day);
    co_return co_await runProgram(executable, agentArguments(agentName, prompt, allowBash), folder,
                                  agentEnvironment());
}

QString copyDayForAssistant(Desktop *desktop, const QString &rules, const QString &day,
                            const QList<Scene> &scenes, const QString &dayWording) {
    const QString text =
        rules + QStringLiteral("\n\n---\n\n") + dayMarkdown(day, scenes, dayWording);
    desktop->setClipboardText(text);
    return text;
}

QString shareDay(Desktop *desktop, const QString &dataDir, const QString &day,
                 const QList<Scene> &scenes, const QString &dayWording) {
    const QString md = exportDay(dataDir, day, scenes, dayWording);
    desktop->shareFile(md, dayWording + QStringLiteral(u" 录音整理"));
    return md;
}

QString saveDayToDownloads(const QString &dataDir, const QString &day, const QList<Scene> &scenes,
                           const QString &dayWording) {
    const QString md = exportDay(dataDir, day, scenes, dayWording);
    QString target = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (target.isEmpty())
        target = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (target.isEmpty())
        throw FileError(QStringLiteral(u"找不到“下载”文件夹"));
    makeDirs(target);
    const QString copy = target + u'/' + markdownName(day);
    writeFileAtomic(copy, readFileBytes(md));
    return copy;
}

QString copiedNotice() {
    return QStringLiteral(u"复制好了，去 AI 那里粘贴");
}
QString savedNotice(const QString &path) {
    return QStringLiteral(u"存好了：") + path;
}
QString nothingToHandOffNotice() {
    return QStringLiteral(u"这天还没有整理好的录音");
}

} // namespace vorela
