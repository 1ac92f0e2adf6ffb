#pragma once
// Handing one whole day of scenes to another tool: a command-line agent (Claude Code or
// Codex) run on an export of the day with the user's standing rules, any chat assistant
// through the clipboard, another app through the desktop's share service, or the Downloads
// folder. The sheet and the output dialog are widgets; everything they do is here.
//
// The day's long wording (dayTitle of the theme, which depends on today's date) is passed in
// by the caller, so this code needs no widget helpers.

#include "core/storage/json.h"
#include "core/storage/scene.h"
#include "core/storage/settings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

class Desktop;

// The standing rules when the "rules" setting does not exist.
const QString &defaultRules();
// The "rules" setting whenever it exists (even empty), otherwise the default.
QString rulesText(const Settings &settings);

// One agent the sheet can offer.
struct Agent {
    QString name;       // "Claude Code", "Codex"
    QString executable; // "claude", "codex"
};
const QList<Agent> &agents();

// The folders searched for an agent, in order: HOME/.local/bin, /opt/homebrew/bin,
// /usr/local/bin, HOME/.claude/local, HOME/.npm-global/bin.
QStringList agentFolders();
// The first folder + "/" + name that exists as a file; none when there is none.
std::optional<QString> findAgent(const QString &name);
std::optional<QString> findAgentIn(const QStringList &folders, const QString &name);

// The day's Markdown: title, then per scene its heading, facts, lists, note (headings demoted
// by two levels) and transcript in a details block.
QString dayMarkdown(const QString &day, const QList<Scene> &scenes, const QString &dayWording);

// The export folder of a day: dataDir + "/export/" + day. Throws FileError for a day key
// that could leave the export folder.
QString exportFolder(const QString &dataDir, const QString &day);
// Writes "scenes.json" and the day's Markdown into the export folder (each replaced whole)
// and returns the Markdown file. Throws FileError when a file cannot be written.
QString exportDay(const QString &dataDir, const QString &day, const QList<Scene> &scenes,
                  const QString &dayWording);

// The "agentBash" setting: Claude Code may run shell commands without asking. Off unless it
// is exactly true: the agent reads transcripts and model text, so words spoken near the card
// could otherwise become commands that nobody approved.
bool agentMayRunCommands(const Settings &settings);

// The texts and parts of an agent run.
QString agentPrompt(const QString &rules, const QString &exportDir, const QString &day);
// The agent's arguments. The prompt is always last, after "--", so a rules text that starts
// with "-" is never parsed as an option. Claude Code may use Bash only when allowBash is
// set; Codex runs in its own sandbox (--full-auto) either way.
QStringList agentArguments(const QString &agentName, const QString &prompt, bool allowBash);
// The app's environment with PATH = HOME + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:
// /usr/bin:/bin:" + the app's own PATH.
QProcessEnvironment
agentEnvironment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());
// The dialog's text while the agent runs.
QString agentWaitingText(const QString &agentName, const QString &day);
QString agentDialogTitle(const QString &agentName);

// Starts the program without a shell (each argument its own argument) in workDir, waits for
// it to exit without a time limit, and returns the text to show: its trimmed output and
// errors, "做完了（退出码 N）" when it printed nothing, or "没跑起来：" and the reason.
QCoro::Task<QString> runProgram(QString program, QStringList arguments, QString workDir,
                                QProcessEnvironment environment);

// Exports the day and runs the agent on it. Export failures are thrown (the caller ends the
// destination quietly); failures of the agent become the returned text.
QCoro::Task<QString> runAgent(QString dataDir, QString day, QList<Scene> scenes, QString dayWording,
                              QString rules, QString executable, QString agentName, bool allowBash);

// Copy for any assistant: the rules, "\n\n---\n\n" and the day's Markdown, on the desktop's
// clipboard. Nothing is written to disk. Returns the text.
QString copyDayForAssistant(Desktop *desktop, const QString &rules, const QString &day,
                            const QList<Scene> &scenes, const QString &dayWording);
// Exports the day and hands the Markdown file to the desktop's share service; returns it.
QString shareDay(Desktop *desktop, const QString &dataDir, const QString &day,
                 const QList<Scene> &scenes, const QString &dayWording);
// Exports the day and copies the Markdown file into the Downloads folder (the documents
// folder when there is none), replacing a file of that name; returns the copy's path.
QString saveDayToDownloads(const QString &dataDir, const QString &day, const QList<Scene> &scenes,
                           const QString &dayWording);

// Notices shown after the destinations.
QString copiedNotice();                   // "复制好了，去 AI 那里粘贴"
QString savedNotice(const QString &path); // "存好了：" + path
QString nothingToHandOffNotice();         // "这天还没有整理好的录音"

} // namespace vorela
