// vorela-mcp: the user's recording library for command-line agents, as a Model Context
// Protocol server on standard input and output. Only protocol messages go to standard
// output; everything else (warnings, the usage text) goes to standard error.
//
//   vorela-mcp [--data-dir DIR]
//
// DIR is the app's private data folder (default: the one the app uses); the library is the
// folder its state file names. The server reads while the app runs and writes only drafts.

#include "mcp/library_reader.h"
#include "mcp/line_splitter.h"
#include "mcp/server.h"
#include "mcp/tools.h"

#include "core/storage/private_folder.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

using namespace vorela::mcp;

namespace {

// The protocol's stream: the standard output the agent gave us. File descriptor 1 itself is
// pointed at standard error, so nothing printed by any library can corrupt the stream.
FILE *protocolOut = stdout;

void keepStdoutForTheProtocol() {
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0)
        return;
    FILE *out = ::fdopen(fd, "w");
    if (!out) {
        ::close(fd);
        return;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(out);
        return;
    }
    protocolOut = out;
}

void writeLine(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), protocolOut);
    std::fputc('\n', protocolOut);
    std::fflush(protocolOut);
}

void usage() {
    std::fputs("用法 / usage: vorela-mcp [--data-dir DIR]\n"
               "  在标准输入输出上提供录音库的 MCP 服务 / serves the recording library over "
               "MCP on stdin/stdout\n"
               "  --data-dir DIR  应用的数据文件夹（默认与应用相同）/ the app's data folder\n",
               stderr);
}

} // namespace

int main(int argc, char **argv) {
    // Qt's own messages go to standard error; standard output is the protocol's.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorela-mcp"));
    QString dataDir = vorela::dataDir();
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--data-dir") && i + 1 < args.size()) {
            dataDir = args[++i];
        } else if (args[i] == QStringLiteral("--help") || args[i] == QStringLiteral("-h")) {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "vorela-mcp: 不认识的参数 / unknown argument: %s\n",
                         qPrintable(args[i]));
            usage();
            return 2;
        }
    }

    keepStdoutForTheProtocol();
    LibraryReader reader(dataDir);
    Tools tools(reader);
    Server server(tools);

    // One message per line; a line past the limit is answered with one error, unread.
    LineSplitter lines(kMaxLineBytes, [&server](const std::optional<QByteArray> &line) {
        if (!line)
            writeLine(Server::tooLongAnswer());
        else if (const auto answer = server.handleLine(*line))
            writeLine(*answer);
    });
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        lines.feed(chunk, qsizetype(n));
    }
    lines.finish();
    return 0;
}
