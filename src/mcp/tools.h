#pragma once
// The tools the MCP server offers an agent over the library: search, one scene, the days, a
// day's hand-off text, and the drafts (list, read, save). Each has a JSON Schema for its
// arguments; a call with arguments that do not fit, or about something that does not exist,
// comes back as a tool result marked as an error with a clear text (Chinese, then English),
// so the agent can correct itself. Only save_draft writes, and only into the drafts folder,
// through the same code as the ask panel's "存成稿".

#include "core/storage/json.h"
#include "mcp/library_reader.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vorela::mcp {

struct ToolResult {
    QString text;
    bool isError = false;
    // The same result as a value, for a tool that declares an outputSchema.
    std::optional<Json> structured;
};

// The largest number of items one call returns, whatever limit was asked for.
inline constexpr int kMaxSearchHits = 100;
inline constexpr int kMaxDays = 366;
inline constexpr int kMaxDrafts = 200;
// The longest draft text accepted (UTF-16 units).
inline constexpr int kMaxDraftChars = 200000;

class Tools {
public:
    explicit Tools(LibraryReader &reader);

    // The "tools" array of tools/list: name, title, description, inputSchema.
    Json list() const;
    bool has(const QString &name) const;
    // Runs a tool (has(name) must be true). args is the "arguments" value (absent: null).
    ToolResult call(const QString &name, const Json &args);

    // The clock of save_draft; tests fix it.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    Json searchScenes(const Json &args);
    Json recallScenes(const Json &args);
    Json getScene(const Json &args);
    Json listDays(const Json &args);
    QString dayMarkdownOf(const Json &args);
    Json listDrafts(const Json &args);
    Json getDraft(const Json &args);
    Json saveDraft(const Json &args);

    LibraryReader &m_reader;
    std::function<QDateTime()> m_now;
    // The names recall looks for, kept while the store's view stays.
    std::shared_ptr<const QStringList> m_vocabulary;
    quint64 m_vocabularyVersion = 0;
};

} // namespace vorela::mcp
