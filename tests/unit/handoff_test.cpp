#include "core/base/errors.h"
#include "core/retrieval/handoff.h"
#include "core/storage/files.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_desktop.h"
#include "unit/retrieval_fixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::FakeDesktop;
using vorela::test::sceneOf;
using vorela::test::TempHome;

namespace {

QString writeScript(const QString &path, const QByteArray &body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QList<Scene> dayScenes() {
    return {
        sceneOf(
            R"({"id":"20240501-093000-vrl","start":"2024-05-01T09:30:00","end":"2024-05-01T10:05:59",
            "category":"商业洽谈","title":"谈报价","event":"和老王谈价格","place":"公司","people":["老王","小李"],
            "views":["先定量"],"valuable":["底价十万"],
            "memorable":[{"t":"09:31:00","text":"价格好说"},{"text":"没时间的"}],
            "actions":[{"t":"","text":"发合同","who":"小李"},{"t":"","text":"回电话","who":""}],
            "reminders":[{"t":"","text":"交报价","when":"周五"},{"t":"","text":"再聊","when":""}],
            "text":[["09:30:01","你好"],["09:30:05","价格呢"]],
            "body":"## 要点\n- 报价\n### 细节\n内容","minutes_md":"不会用到","unknown":1})"),
        sceneOf(R"({"id":"b","start":"2024-05-01T14:00:00","end":"2024-05-01T14:20:00",
            "category":"开会","event":"","minutes_md":"# 纪要\n要点"})"),
        sceneOf(R"({"id":"c","start":"2024-05-01T20:00:00","end":"2024-05-01T20:01:00",
            "category":"自言自语","title":"随想"})"),
    };
}

const QString kDayMd = u"# 今天 · 5 月 1 日 录音整理\n\n"
                       u"## 09:30–10:05 谈报价\n\n"
                       u"- 分类：商务洽谈\n"
                       u"- 地点：公司\n"
                       u"- 人物：老王、小李\n"
                       u"- 事件：和老王谈价格\n"
                       u"- 核心观点：\n  - 先定量\n"
                       u"- 有价值的内容：\n  - 底价十万\n"
                       u"- 值得记住的：\n  - [09:31:00] 价格好说\n  - 没时间的\n"
                       u"- 下一步行动：\n  - 发合同（小李）\n  - 回电话\n"
                       u"- 提醒事项：\n  - 交报价（周五）\n  - 再聊\n"
                       u"\n#### 要点\n- 报价\n##### 细节\n内容\n"
                       u"\n<details><summary>逐字稿</summary>\n\n[09:30:01] 你好  \n[09:30:05] "
                       u"价格呢  \n\n</details>\n"
                       u"\n"
                       u"## 14:00–14:20 \n\n"
                       u"- 分类：开会\n"
                       u"- 事件：\n"
                       u"\n### 纪要\n要点\n"
                       u"\n"
                       u"## 20:00–20:01 随想\n\n"
                       u"- 分类：自言自语\n"
                       u"- 事件：\n"
                       u"\n"_qs;

} // namespace

TEST(Handoff, DayMarkdownWithEveryListKind) {
    EXPECT_EQ(dayMarkdown(u"2024-05-01"_qs, dayScenes(), u"今天 · 5 月 1 日"_qs), kDayMd);
    EXPECT_EQ(dayMarkdown(u"2024-05-01"_qs, {}, u"昨天 · 5 月 1 日"_qs),
              u"# 昨天 · 5 月 1 日 录音整理\n\n"_qs);
}

TEST(Handoff, RulesText) {
    EXPECT_EQ(rulesText(Settings(Json::object())), defaultRules());
    EXPECT_TRUE(defaultRules().startsWith(u"按下面的规则处理我录音卡这一天的整理结果：\n1. "_qs));
    EXPECT_TRUE(defaultRules().endsWith(u"不对外发任何东西；原文里没有的不写。"_qs));
    EXPECT_EQ(rulesText(Settings(Json{{"rules", ""}})), QString());
    EXPECT_EQ(rulesText(Settings(Json{{"rules", "我的规则"}})), u"我的规则"_qs);
    // An empty rules setting: the prompt starts with two line feeds.
    EXPECT_EQ(
        agentPrompt(QString(), u"/d/export/2024-05-01"_qs, u"2024-05-01"_qs),
        u"\n\n这一天的数据：/d/export/2024-05-01/scenes.json（同目录有 Markdown 版）。日期：2024-05-01。"_qs);
}

TEST(Handoff, AgentArgumentsAndEnvironment) {
    struct Case {
        QString agent;
        QString prompt;
        bool allowBash;
        QStringList arguments;
    };
    const Case cases[] = {
        // Bash is pre-approved only when the user allowed it; the prompt always comes last,
        // after "--", whatever it starts with.
        {u"Claude Code"_qs,
         u"做事"_qs,
         false,
         {u"-p"_qs, u"--allowedTools"_qs, u"Read,Write,Edit,mcp__*"_qs, u"--"_qs, u"做事"_qs}},
        {u"Claude Code"_qs,
         u"做事"_qs,
         true,
         {u"-p"_qs, u"--allowedTools"_qs, u"Read,Write,Edit,Bash,mcp__*"_qs, u"--"_qs, u"做事"_qs}},
        {u"Claude Code"_qs,
         u"--help"_qs,
         false,
         {u"-p"_qs, u"--allowedTools"_qs, u"Read,Write,Edit,mcp__*"_qs, u"--"_qs, u"--help"_qs}},
        // Codex keeps its own sandbox either way.
        {u"Codex"_qs, u"做事"_qs, false, {u"exec"_qs, u"--full-auto"_qs, u"--"_qs, u"做事"_qs}},
        {u"Codex"_qs, u"- 列表"_qs, true, {u"exec"_qs, u"--full-auto"_qs, u"--"_qs, u"- 列表"_qs}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(agentArguments(c.agent, c.prompt, c.allowBash), c.arguments)
            << c.agent.toStdString() << " " << c.prompt.toStdString() << " " << c.allowBash;

    // The setting is on only when it is exactly true.
    EXPECT_FALSE(agentMayRunCommands(Settings(Json::object())));
    EXPECT_FALSE(agentMayRunCommands(Settings(Json{{"agentBash", false}})));
    EXPECT_FALSE(agentMayRunCommands(Settings(Json{{"agentBash", "true"}})));
    EXPECT_FALSE(agentMayRunCommands(Settings(Json{{"agentBash", 1}})));
    EXPECT_FALSE(agentMayRunCommands(Settings(Json())));
    EXPECT_TRUE(agentMayRunCommands(Settings(Json{{"agentBash", true}})));

    QProcessEnvironment base;
    base.insert(u"HOME"_qs, u"/home/u"_qs);
    base.insert(u"PATH"_qs, u"/x"_qs);
    base.insert(u"LANG"_qs, u"zh_CN.UTF-8"_qs);
    const auto env = agentEnvironment(base);
    EXPECT_EQ(env.value(u"PATH"_qs),
              u"/home/u/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/x"_qs);
    EXPECT_EQ(env.value(u"LANG"_qs), u"zh_CN.UTF-8"_qs);
    EXPECT_EQ(agentEnvironment(QProcessEnvironment()).value(u"PATH"_qs),
              u"/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"_qs);
    EXPECT_EQ(agentWaitingText(u"Codex"_qs, u"2024-05-01"_qs),
              u"Codex 正在处理 2024-05-01 的录音…\n"_qs);
}

TEST(Handoff, FindAgentOrder) {
    TempHome home;
    const QString h = home.path();
    EXPECT_EQ(agentFolders(),
              (QStringList{h + u"/.local/bin"_qs, u"/opt/homebrew/bin"_qs, u"/usr/local/bin"_qs,
                           h + u"/.claude/local"_qs, h + u"/.npm-global/bin"_qs}));
    // A name no system folder holds, so only the temporary HOME decides.
    const QString name = u"vorela-test-agent"_qs;
    EXPECT_FALSE(findAgent(name).has_value());
    writeScript(h + u"/.npm-global/bin/"_qs + name, "exit 0\n");
    EXPECT_EQ(findAgent(name), h + u"/.npm-global/bin/"_qs + name);
    writeScript(h + u"/.claude/local/"_qs + name, "exit 0\n");
    EXPECT_EQ(findAgent(name), h + u"/.claude/local/"_qs + name);
    writeScript(h + u"/.local/bin/"_qs + name, "exit 0\n");
    EXPECT_EQ(findAgent(name), h + u"/.local/bin/"_qs + name);
    // A folder of that name is not an executable.
    QDir().mkpath(h + u"/.local/bin/dironly"_qs);
    EXPECT_FALSE(findAgent(u"dironly"_qs).has_value());

    // The order of the folders decides, whatever holds the file.
    QTemporaryDir a, b;
    writeScript(a.path() + u"/claude"_qs, "");
    writeScript(b.path() + u"/claude"_qs, "");
    EXPECT_EQ(findAgentIn({b.path(), a.path()}, u"claude"_qs), b.path() + u"/claude"_qs);
}

TEST(Handoff, RunProgramCollectsBothStreams) {
    QTemporaryDir dir;
    const QString work = dir.path() + u"/work dir"_qs;
    QDir().mkpath(work);
    const QString script =
        writeScript(dir.path() + u"/agent"_qs, "echo \"  cwd=$(pwd)\"\n"
                                               "printf 'args='; printf '%s|' \"$@\"; echo\n"
                                               "echo \"path=$PATH\"\n"
                                               "echo '  oops  ' >&2\n"
                                               "exit 1\n");
    QProcessEnvironment env;
    env.insert(u"PATH"_qs, u"/usr/bin:/bin"_qs);
    const QString text = vorela::test::run(
        runProgram(script, {u"-p"_qs, u"带 空格; $(rm -rf /) 的\"提示\""_qs, u"*"_qs}, work, env));
    EXPECT_EQ(text, u"cwd="_qs + work +
                        u"\nargs=-p|带 空格; $(rm -rf /) 的\"提示\"|*|\n"
                        u"path=/usr/bin:/bin\noops"_qs);
}

TEST(Handoff, RunProgramOutcomes) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    struct Case {
        const char *name;
        QByteArray script; // empty: the program does not exist
        QString expected;  // prefix of the text
        bool exact;
    } cases[] = {
        {"silent failure", "exit 3\n", u"做完了（退出码 3）"_qs, true},
        {"silent success", "exit 0\n", u"做完了（退出码 0）"_qs, true},
        {"only errors", "echo 出错了 >&2\nexit 2\n", u"出错了"_qs, true},
        {"cannot start", QByteArray(), u"没跑起来："_qs, false},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString path = dir.path() + u"/p"_qs + QString::number(i++);
        if (!c.script.isEmpty())
            writeScript(path, c.script);
        const QString text = vorela::test::run(runProgram(path, {}, dir.path(), env));
        if (c.exact)
            EXPECT_EQ(text, c.expected) << c.name;
        else
            EXPECT_TRUE(text.startsWith(c.expected) && text.size() > c.expected.size())
                << c.name << ": " << text.toStdString();
    }
    // A file that is not executable cannot start either.
    QFile plain(dir.path() + u"/plain"_qs);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(vorela::test::run(runProgram(plain.fileName(), {}, dir.path(), env))
                    .startsWith(u"没跑起来："_qs));
}

TEST(Handoff, ExportWritesJsonAndMarkdown) {
    TempHome home;
    const QString data = home.file(u"data"_qs);
    const auto scenes = dayScenes();
    const QString md = exportDay(data, u"2024-05-01"_qs, scenes, u"今天 · 5 月 1 日"_qs);
    EXPECT_EQ(md, data + u"/export/2024-05-01/2024-05-01 录音整理.md"_qs);
    EXPECT_EQ(readFileText(md), kDayMd);
    const QByteArray json = readFileBytes(data + u"/export/2024-05-01/scenes.json"_qs);
    EXPECT_TRUE(json.startsWith("{\n \"day\": \"2024-05-01\",\n \"scenes\": [\n  {\n   \"id\": "));
    const Json doc = parseJson(json);
    EXPECT_EQ(doc["scenes"].size(), 3u);
    EXPECT_EQ(doc["scenes"][0], scenes[0].map()); // every key, unknown ones too
    // Other files in the folder stay; the two files are replaced.
    home.write(u"data/export/2024-05-01/keep.txt"_qs, "x");
    exportDay(data, u"2024-05-01"_qs, {}, u"w"_qs);
    EXPECT_TRUE(QFile::exists(data + u"/export/2024-05-01/keep.txt"_qs));
    EXPECT_EQ(parseJson(readFileBytes(data + u"/export/2024-05-01/scenes.json"_qs))["scenes"],
              Json::array());
    // A day key that would leave the export folder is refused.
    EXPECT_THROW(exportDay(data, u"../x"_qs, scenes, u"w"_qs), FileError);
}

TEST(Handoff, RunAgentExportsAndRunsInTheExportFolder) {
    TempHome home;
    const QString data = home.file(u"data"_qs);
    const QString agent =
        writeScript(home.file(u".local/bin/claude"_qs), "pwd\nprintf '%s\\n' \"$@\"\nls\n");
    const QString text = vorela::test::run(runAgent(data, u"2024-05-01"_qs, dayScenes(), u"今天"_qs,
                                                    u"规则"_qs, agent, u"Claude Code"_qs, false));
    const QString folder = data + u"/export/2024-05-01"_qs;
    EXPECT_EQ(text, folder +
                        u"\n-p\n--allowedTools\nRead,Write,Edit,mcp__*\n--\n"
                        u"规则\n\n这一天的数据："_qs +
                        folder +
                        u"/scenes.json（同目录有 Markdown 版）。日期：2024-05-01。\n"
                        u"2024-05-01 录音整理.md\nscenes.json"_qs);
}

// Stand-ins for the two agents that read their command line the way the real ones do:
// options up to "--" (a variadic --allowedTools takes values until the next option), an
// unknown option is an error, everything after "--" is an operand.
const QByteArray kFakeClaude = R"(n=0; tools=; prompt=
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; while [ $# -gt 0 ]; do n=$((n+1)); prompt="$1"; shift; done; break ;;
    -p|--print) ;;
    --allowedTools)
      while [ $# -gt 1 ]; do case "$2" in -*) break ;; esac; shift; tools="$tools$1 "; done ;;
    -*) echo "error: unknown option '$1'"; exit 1 ;;
    *) n=$((n+1)); prompt="$1" ;;
  esac
  shift
done
printf 'operands=%s
tools=%s
prompt=%s' "$n" "$tools" "$prompt"
)";
const QByteArray kFakeCodex = R"([ "$1" = exec ] || { echo "error: no exec"; exit 2; }
shift; n=0; sandbox=; prompt=
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; while [ $# -gt 0 ]; do n=$((n+1)); prompt="$1"; shift; done; break ;;
    --full-auto) sandbox=workspace-write ;;
    -*) echo "error: unexpected argument '$1' found"; exit 2 ;;
    *) n=$((n+1)); prompt="$1" ;;
  esac
  shift
done
printf 'operands=%s
tools=%s
prompt=%s' "$n" "$sandbox" "$prompt"
)";

TEST(Handoff, ThePromptIsNeverReadAsAnOptionAndBashNeedsTheSetting) {
    TempHome home;
    const QString data = home.file(u"data"_qs);
    const QString claude = writeScript(home.file(u".local/bin/claude"_qs), kFakeClaude);
    const QString codex = writeScript(home.file(u".local/bin/codex"_qs), kFakeCodex);
    const QString folder = data + u"/export/2024-05-01"_qs;
    struct Case {
        QString agent;
        QString rules;
        bool allowBash;
        QString tools; // as the agent read them
    };
    const Case cases[] = {
        {u"Claude Code"_qs, u"规则"_qs, false, u"Read,Write,Edit,mcp__* "_qs},
        {u"Claude Code"_qs, u"规则"_qs, true, u"Read,Write,Edit,Bash,mcp__* "_qs},
        // A Markdown list, a flag and a flag with a value: still only the prompt.
        {u"Claude Code"_qs, u"- 每个场景记一条"_qs, false, u"Read,Write,Edit,mcp__* "_qs},
        {u"Claude Code"_qs, u"--help"_qs, false, u"Read,Write,Edit,mcp__* "_qs},
        {u"Claude Code"_qs, u"--allowedTools Bash"_qs, false, u"Read,Write,Edit,mcp__* "_qs},
        {u"Claude Code"_qs, u"-p"_qs, false, u"Read,Write,Edit,mcp__* "_qs},
        {u"Codex"_qs, u"--help"_qs, false, u"workspace-write"_qs},
        {u"Codex"_qs, u"--dangerously-bypass-approvals-and-sandbox"_qs, true,
         u"workspace-write"_qs},
    };
    for (const Case &c : cases) {
        const QString text = vorela::test::run(
            runAgent(data, u"2024-05-01"_qs, dayScenes(), u"今天"_qs, c.rules,
                     c.agent == u"Codex"_qs ? codex : claude, c.agent, c.allowBash));
        EXPECT_EQ(text, u"operands=1\ntools="_qs + c.tools + u"\nprompt="_qs +
                            agentPrompt(c.rules, folder, u"2024-05-01"_qs))
            << c.agent.toStdString() << " " << c.rules.toStdString() << " " << c.allowBash;
    }
}

TEST(Handoff, ClipboardShareAndDownloads) {
    TempHome home;
    FakeDesktop desktop;
    const auto scenes = dayScenes();
    const QString text =
        copyDayForAssistant(&desktop, QString(), u"2024-05-01"_qs, scenes, u"今天 · 5 月 1 日"_qs);
    EXPECT_EQ(text, u"\n\n---\n\n"_qs + kDayMd);
    EXPECT_EQ(desktop.clipboardText(), text);

    const QString data = home.file(u"data"_qs);
    const QString md = shareDay(&desktop, data, u"2024-05-01"_qs, scenes, u"今天 · 5 月 1 日"_qs);
    EXPECT_TRUE(QFile::exists(md));
    EXPECT_EQ(desktop.calls().last(),
              (FakeDesktop::Call{u"share"_qs, {md, u"今天 · 5 月 1 日 录音整理"_qs}}));

    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(downloads.startsWith(home.path()));
    home.write(QDir(home.path()).relativeFilePath(downloads) + u"/2024-05-01 录音整理.md"_qs,
               "old");
    const QString copy = saveDayToDownloads(data, u"2024-05-01"_qs, scenes, u"今天 · 5 月 1 日"_qs);
    EXPECT_EQ(copy, downloads + u"/2024-05-01 录音整理.md"_qs);
    EXPECT_EQ(readFileText(copy), kDayMd);
    EXPECT_EQ(savedNotice(copy), u"存好了："_qs + copy);
}
