// vorela-mcp: the user's recording library for command-line agents, as a Model Context
// Protocol server on standard input and output. Only protocol messages go to standard
// output; everything else (warnings, the usage text) goes to standard error.
//
//   vorela-mcp [--data-dir DIR]
//
// DIR is the app's private data folder (default: the one the app uses); the library is the
// folder its state file names. The server reads while the app runs and writes only drafts.

#include "mcp/library_reader.h"
#include "mcp/server.h"
#include "mcp/tools.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

using namespace vorela::mcp;

namespace {

void writeLine(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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
    QString dataDir = defaultDataDir();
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

    LibraryReader reader(dataDir);
    Tools tools(reader);
    Server server(tools);

    // One message per line. A line past the limit is not kept: the rest of it is skipped up
    // to its line feed and answered with one error.
    QByteArray pending;
    bool overlong = false;
    char chunk[65536];
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        const size_t n = std::strlen(chunk);
        const bool ends = n > 0 && chunk[n - 1] == '\n';
        if (!overlong) {
            pending.append(chunk, qsizetype(ends ? n - 1 : n));
            if (pending.size() > kMaxLineBytes) {
                overlong = true;
                pending.clear();
                pending.squeeze();
            }
        }
        if (!ends)
            continue;
        if (overlong) {
            writeLine(Server::tooLongAnswer());
            overlong = false;
            continue;
        }
        if (pending.endsWith('\r'))
            pending.chop(1);
        if (const auto answer = server.handleLine(pending))
            writeLine(*answer);
        pending.clear();
    }
    if (!overlong && !pending.isEmpty())
        if (const auto answer = server.handleLine(pending))
            writeLine(*answer);
    return 0;
}
