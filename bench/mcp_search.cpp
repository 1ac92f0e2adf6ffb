// Measures search_scenes through the MCP server against the same search in process, on the
// synthetic library of about 10,000 scenes (313 days, 8 recordings a day, 4 scenes each):
// vorela-mcp runs as a child process on pipes, as an agent starts it; each query is one
// tools/call request line and its answer line. Reports the median round trip, the median of
// SearchIndex::search over the store loaded in this process, and their ratio; plus the first
// call, which loads the library.
//
//   mcp_search [--runs 15] [--root /tmp/vorela-bench-mcp] [--server build/bin/vorela-mcp]
//              [--no-index]   (a data folder without the app's search file)

#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "core/retrieval/search_file_builder.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "lib/measure.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace vorela;
using namespace vorela::bench;

namespace {

// One request line out, one answer line back.
class Pipe {
public:
    explicit Pipe(QProcess &p) : m_p(p) {}
    Json roundTrip(const Json &request) {
        m_p.write(QByteArray::fromStdString(request.dump()) + '\n');
        while (!m_buffer.contains('\n')) {
            if (!m_p.waitForReadyRead(120000)) {
                std::fprintf(stderr, "no answer from vorela-mcp\n");
                std::exit(1);
            }
            m_buffer += m_p.readAllStandardOutput();
        }
        const qsizetype end = m_buffer.indexOf('\n');
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return Json::parse(line.toStdString());
    }

private:
    QProcess &m_p;
    QByteArray m_buffer;
};

Json searchRequest(int id, const QString &query) {
    return Json{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"method", "tools/call"},
        {"params",
         {{"name", "search_scenes"}, {"arguments", {{"query", toStd(query)}, {"limit", 20}}}}}};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    QString root = QStringLiteral("/tmp/vorela-bench-mcp");
    QString server = QCoreApplication::applicationDirPath() + QStringLiteral("/vorela-mcp");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--root"))
            root = args[i + 1];
        else if (args[i] == QStringLiteral("--server"))
            server = args[i + 1];
    }

    LibraryShape shape;
    shape.days = 313;
    const qint64 bytes = cachedLibrary(root, shape);
    const QString dataDir = root + QStringLiteral("/data");

    Store store(dataDir);
    vorela::test::run(store.load());
    const QList<Scene> scenes = store.scenes();
    const SearchIndex index(scenes);
    std::printf("library: %lld scenes, %.0f MB of result files\n",
                static_cast<long long>(scenes.size()), bytes / 1e6);
    // As the app leaves the data folder after a run: its search file holds every scene (made
    // here when it does not), unless --no-index asks for a folder without one.
    const QString indexFile = searchFileName(dataDir);
    if (args.contains(QStringLiteral("--no-index"))) {
        QFile::remove(indexFile);
    } else {
        const QString hidden = store.library()->hiddenDir();
        PostingIndex postings;
        postings.setFile(SearchFile::open(indexFile, hidden));
        postings.adopt(scenes);
        if (!postings.file() || postings.waiting() > 0)
            writeFileAtomic(indexFile, buildSearchFile(postings.rewrite(hidden)));
    }

    QProcess p;
    p.setProgram(server);
    p.setArguments({QStringLiteral("--data-dir"), dataDir});
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(server));
        return 1;
    }
    Pipe pipe(p);
    int id = 0;
    pipe.roundTrip(Json{{"jsonrpc", "2.0"},
                        {"id", ++id},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", Json::object()},
                          {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}});
    {
        const double t0 = monotonicMs();
        pipe.roundTrip(searchRequest(++id, QStringLiteral("报价")));
        std::printf("first call (loads the library, opens the search file or builds the index): "
                    "%.0f ms\n",
                    monotonicMs() - t0);
    }

    const QList<QString> queries = {QStringLiteral("面馆发合同"), QStringLiteral("价格"),
                                    QStringLiteral("王总 合同 下周三"), QStringLiteral("周报")};
    std::printf("%-22s %6s %12s %12s %8s\n", "query", "hits", "mcp ms", "in-proc ms", "ratio");
    for (const QString &q : queries) {
        QList<double> wire;
        QList<double> local;
        qsizetype total = 0;
        qsizetype localHits = 0;
        for (int i = 0; i < runs; ++i) {
            const double t0 = monotonicMs();
            const Json answer = pipe.roundTrip(searchRequest(++id, q));
            wire << monotonicMs() - t0;
            const Json hits =
                Json::parse(answer["result"]["content"][0]["text"].get<std::string>());
            total = hits["total"].get<qsizetype>();
            const double t1 = monotonicMs();
            localHits = index.search(q).size();
            local << monotonicMs() - t1;
        }
        if (total != localHits)
            std::printf("MISMATCH: %lld vs %lld\n", static_cast<long long>(total),
                        static_cast<long long>(localHits));
        const double w = median(wire);
        const double l = median(local);
        std::printf("%-22s %6lld %12.2f %12.2f %7.1fx\n", qPrintable(q),
                    static_cast<long long>(total), w, l, w / std::max(l, 1e-3));
    }
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return 0;
}
