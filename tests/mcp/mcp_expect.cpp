// Writes the fixture library for the MCP client test and what the app itself makes of it:
//
//   mcp_expect ROOT
//
// ROOT/data (the private data folder with the state file), ROOT/library and ROOT/expect.json
// with, computed by the app's own code over the library as the app loads it: the search
// column's hits (ids in order) for a few queries, one scene with its note file, one day with
// its hand-off Markdown, and the drafts as listed.

#include "core/retrieval/day_wording.h"
#include "core/retrieval/drafts.h"
#include "core/retrieval/handoff.h"
#include "core/retrieval/search.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/fixture_library.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace vorela;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: mcp_expect ROOT\n", stderr);
        return 2;
    }
    const QString root = QDir(app.arguments().at(1)).absolutePath();
    QDir(root).removeRecursively();
    makeDirs(root);
    const QString dataDir = root + QStringLiteral("/data");
    const QString libraryDir = root + QStringLiteral("/library");
    test::FixtureLibraryShape shape;
    shape.days = 14;
    test::run(test::writeFixtureLibrary(dataDir, libraryDir, shape));

    Store store(dataDir);
    test::run(store.load());
    const QList<Scene> scenes = store.scenes();

    Json searches = Json::array();
    for (const QString &query :
         {QStringLiteral("报价"), QStringLiteral("王总 交期"), QStringLiteral("会议纪要"),
          QStringLiteral("ＡＭＹ"), QStringLiteral("没有这样的词组合")}) {
        const QList<SearchHit> hits = searchScenes(scenes, query);
        Json ids = Json::array();
        for (const SearchHit &h : hits)
            ids.push_back(toStd(h.scene.id()));
        searches.push_back(Json{{"query", toStd(query)}, {"ids", std::move(ids)}});
    }

    // A scene with a note file: the newest negotiation.
    Json scene;
    for (const Scene &s : scenes)
        if (!s.file().isEmpty() && s.category() == QStringLiteral("商务洽谈")) {
            scene = Json{{"id", toStd(s.id())},
                         {"title", toStd(s.title())},
                         {"note_file", toStd(s.file())},
                         {"note", toStd(readFileText(s.file()))},
                         {"transcript_lines", s.text().size()}};
            break;
        }

    const auto days = store.days();
    const auto &[dayKey, dayScenes] = days.first();
    Json titles = Json::array();
    for (const Scene &s : dayScenes)
        titles.push_back(toStd(s.title()));
    Json day{{"day", toStd(dayKey)},
             {"scene_count", dayScenes.size()},
             {"titles", std::move(titles)},
             {"markdown", toStd(dayMarkdown(dayKey, dayScenes, dayTitle(dayKey)))}};

    Json drafts = Json::array();
    for (const Draft &d : listDrafts(*store.library()))
        drafts.push_back(toStd(QFileInfo(d.file).fileName()));

    const Json expect{{"dataDir", toStd(dataDir)},
                      {"libraryDir", toStd(libraryDir)},
                      {"draftsDir", toStd(store.library()->draftsDir())},
                      {"days", days.size()},
                      {"searches", std::move(searches)},
                      {"scene", std::move(scene)},
                      {"day", std::move(day)},
                      {"drafts", std::move(drafts)}};
    writeFileAtomic(root + QStringLiteral("/expect.json"), dumpIndent1(expect));
    return 0;
}
