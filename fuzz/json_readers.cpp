// libFuzzer target over every reader of JSON that comes from outside: the state file, result
// files (the quick scan that cuts the transcript out, the parse without it, the scenes and
// every scene accessor), the cloud's job reply with what the sync engine and the analyzer
// read of it, and the model's scene answer with the shaping of its scene maps.
//
// The first byte picks the reader, the rest is the text. Invariants checked: no crash or
// sanitizer report; readers either succeed or throw the app's own errors (anything else
// escapes and libFuzzer reports it); a record reads back as itself; the quick scan cuts a
// whole member and agrees with the full parse; nothing a reader hands on nests deeper than
// the limit; a scene that reads well-typed reads through every accessor.
//
// Build as fuzz/card_parser.cpp says, optimised (-O1 -g keeps the library's assertions, which
// RelWithDebInfo's NDEBUG would drop), then run with the dictionary and seeds; deep inputs
// need a large -max_len:
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVORELA_FUZZ=ON -DVORELA_BENCH=OFF \
//     "-DCMAKE_CXX_FLAGS=-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function"
//   cmake --build build-fuzz --target fuzz_json_readers
//   build-fuzz/bin/fuzz_json_readers -max_len=1200000 -timeout=60 -dict=fuzz/json.dict \
//     corpus/ fuzz/seeds/json_readers
// The seeds are written by fuzz/seeds/make_json_readers.py.
#include "core/analysis/analyze.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/library/templates.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vorela;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// How deep a value nests (iteratively: the values checked may be deep enough to overflow the
// stack of a recursive walk). Whatever a reader hands on must stay within the limit, since
// copying, comparing or writing a value recurses.
int depthOf(const Json &root) {
    int deepest = 0;
    std::vector<std::pair<const Json *, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        const auto [v, d] = todo.back();
        todo.pop_back();
        if (!v->is_structured())
            continue;
        deepest = std::max(deepest, d + 1);
        for (const Json &child : *v)
            todo.emplace_back(&child, d + 1);
    }
    return deepest;
}

void requireShallow(const Json &v) {
    require(depthOf(v) <= kMaxJsonDepth);
}

// Every accessor of a scene. A scene that reads well-typed must read through all of them.
void readScene(const Scene &scene) {
    requireShallow(scene.map());
    const bool wellTyped = scene.wellTyped();
    try {
        (void)scene.id();
        (void)scene.place();
        (void)scene.body();
        (void)scene.subject();
        (void)scene.title();
        (void)scene.event();
        (void)scene.file();
        (void)scene.minutesMd();
        (void)scene.category();
        (void)scene.noise();
        (void)scene.startText();
        (void)scene.endText();
        (void)scene.start();
        (void)scene.end();
        (void)scene.dayKey();
        (void)scene.sortKey();
        (void)scene.offset();
        (void)scene.people();
        (void)scene.views();
        (void)scene.valuable();
        (void)scene.memorable();
        (void)scene.pairs("actions");
        (void)scene.pairs("reminders");
        (void)scene.strs("people");
        (void)scene.text();
        (void)scene.todo();
        (void)scene.minutes();
    } catch (const FormatError &) {
        require(!wellTyped);
    }
}

void stateFile(const QByteArray &text) {
    StateContents read;
    try {
        read = readStateText(text);
    } catch (const FormatError &) {
        return;
    }
    for (const auto &r : read.recs) {
        // What is written reads back as itself.
        require(Rec::fromJson(parseJson(dumpCompact(r->toJson()))) == *r);
        require(read.recs.find(r->stem) == r.get());
    }
    require(read.settings.is_object());
    requireShallow(read.settings);
    (void)dumpCompact(read.settings);
}

void resultFile(const QByteArray &text) {
    // The quick scan cuts one whole member: what is left parses exactly when the full text
    // (with that member dropped while parsing) does, to the same scenes.
    if (const auto span = topLevelMemberSpan(text, "lines")) {
        require(0 < span->first && span->first < span->second && span->second <= text.size());
        if (jsonShape(text) == JsonShape::Fine) {
            const Json cut = parseWithout(text, *span);
            requireShallow(cut);
            const auto dropLines = [](int depth, Json::parse_event_t event, Json &parsed) {
                return !(event == Json::parse_event_t::key && depth == 1 && parsed == "lines");
            };
            const Json full = Json::parse(text.constBegin(), text.constEnd(), dropLines, false);
            if (!full.is_discarded()) {
                require(!cut.is_discarded() && cut.is_object() && full.is_object());
                require(memberOf(cut, "scenes") == memberOf(full, "scenes"));
            }
        }
    }
    QList<Scene> scenes;
    try {
        scenes = readResultScenes(text, QStringLiteral("20260101-000000"));
    } catch (const FormatError &) {
        return;
    }
    SceneIndex index;
    index.put(QStringLiteral("20260101-000000"), scenes);
    qsizetype malformed = 0;
    for (const Scene &scene : scenes) {
        readScene(scene);
        if (!index.wellTyped(scene.stem, scene))
            ++malformed;
    }
    require(index.malformedCount() == malformed);
}

// What the sync engine and then the analyzer read of a finished job's "result".
void readJobResult(const Json &result) {
    const Lines lines = linesOf(memberOf(result, "lines"));
    (void)asText(memberOf(result, "start"));
    (void)linesJson(lines);
    if (lines.isEmpty())
        return;
    QDateTime t0;
    try {
        t0 = Analyzer::startOf(result, lines);
    } catch (const FormatError &) {
        return;
    }
    for (const QStringList &line : lines) {
        const double offset = Analyzer::_offset(t0, line.isEmpty() ? QString() : line[0]);
        require(offset >= 0 && offset < 86400);
    }
    for (const Window &w : Analyzer::windows(lines))
        require(0 <= w.from && w.from <= w.to && w.to < lines.size());
}

void jobReply(int status, const QByteArray &body) {
    static Cloud cloud(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("secret-token"));
    Json reply;
    try {
        reply = cloud._json(status, body);
    } catch (const CloudError &e) {
        require(status != 200 && e.code() == status);
        require(!e.message().contains(QStringLiteral("secret-token")));
        // Nor behind an escape the message still holds.
        require(!redact(e.message(), {}).contains(QStringLiteral("secret-token")));
        return;
    } catch (const FormatError &) {
        require(status == 200);
        return;
    }
    require(status == 200 && reply.is_object());
    requireShallow(reply);
    try {
        if (const auto progress = Cloud::jobProgress(reply))
            require(*progress >= 0 && *progress <= 100);
    } catch (const FormatError &) {
    }
    (void)asText(memberOf(reply, "error"));
    (void)textOrEmpty(memberOf(reply, "status"));
    const Json &result = memberOf(reply, "result");
    if (result.is_object())
        readJobResult(result);
}

// The shaping of the scene maps of a model answer (as Analyzer::run builds them).
void modelAnswer(const QByteArray &text) {
    QList<Json> scenes;
    try {
        scenes = Analyzer::parseScenes(QString::fromUtf8(text));
    } catch (const FormatError &) {
        return;
    }
    for (const Json &s : scenes) {
        require(s.is_object());
        requireShallow(s);
        (void)catKey(asText(memberOf(s, "category")));
        (void)trim(asText(memberOf(s, "subject")));
        (void)firstUnits(trim(asText(memberOf(s, "title"))), 30);
        (void)trim(asText(memberOf(s, "event")));
        (void)trim(asText(memberOf(s, "place")));
        (void)asText(memberOf(s, "start"));
        (void)asText(memberOf(s, "end"));
        for (const QString &p : Analyzer::_strs(memberOf(s, "people")))
            require(!p.isEmpty());
        const Json reminders = Analyzer::_pairs(memberOf(s, "reminders"), "when");
        const Json actions = Analyzer::_pairs(memberOf(s, "actions"), "who");
        const Json kept = dedupeActions(actions, reminders);
        require(kept.is_array() && kept.size() <= actions.size());
        // The shaped map reads well-typed.
        Json m = Json::object();
        m["category"] = jstr(catKey(asText(memberOf(s, "category"))));
        m["people"] = Json::array();
        m["reminders"] = reminders;
        m["actions"] = kept;
        const Scene scene(std::move(m), QStringLiteral("20260101-000000"));
        require(scene.wellTyped());
        readScene(scene);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0:
        stateFile(text);
        break;
    case 1:
        resultFile(text);
        break;
    case 2:
        jobReply(200, text);
        break;
    case 3:
        // An error reply: 401 (registers again), 404 (job lost) or 500 (asked again).
        jobReply(data[0] < 128 ? 401 : (data[0] < 192 ? 404 : 500), text);
        break;
    default:
        modelAnswer(text);
        break;
    }
    return 0;
}
