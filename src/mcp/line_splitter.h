#pragma once
// Cuts a byte stream into lines as MCP's stdio transport frames messages: one per line feed,
// a carriage return before it dropped. Any byte may occur inside a line (a NUL included), and
// a line longer than the limit is never held whole: its bytes are dropped as they come and
// the line is reported as too long once its line feed arrives.

#include <QByteArray>
#include <functional>
#include <optional>

namespace vorela::mcp {

class LineSplitter {
public:
    // Called once per line: the line without its ending, or none when it was too long.
    using Sink = std::function<void(const std::optional<QByteArray> &line)>;

    LineSplitter(qsizetype maxLineBytes, Sink sink)
        : m_max(maxLineBytes), m_sink(std::move(sink)) {}

    void feed(const char *data, qsizetype size);
    // The end of the stream: a last line without a line feed is delivered.
    void finish();

private:
    void deliver();

    qsizetype m_max;
    Sink m_sink;
    QByteArray m_pending;
    bool m_overlong = false;
    bool m_any = false; // bytes of an unfinished line arrived
};

} // namespace vorela::mcp
