#pragma once
// Which scenes of the whole library go in front of the model for one question: the scene in
// view first, then the scenes retrieved from every day, most relevant first, at most
// kRecallScenes. Each comes with a few words on why ("上周三 · 甲公司 · 价格").
//
// Three signals:
//   - time: the time words of the question (time_words.h). A scene inside a named range ranks
//     before every scene outside it; an order word (第一次, 最近一次…) puts the scenes that
//     match the rest of the question best in time order, earliest or latest first.
//   - names: the subjects of research, the people and places the scenes carry, and the
//     categories (会议 → 开会, 谈判 → 商务洽谈…), found in the question as written; a name
//     counts for a scene that carries it outside its transcript.
//   - words: what is left of the question once time words, names, question words (什么,
//     怎么, 哪天…) and particles are taken out, cut into short terms and looked up one term at
//     a time with the app's search; a scene scores by the terms it holds, rare terms and title
//     hits counting most.
//   - meaning (optional): the scenes closest to the question by embeddings (embeddings.h).
// Names, words and meaning are ranked apart and fused by reciprocal rank fusion (k = 60); the time
// signal then orders the fused list as above. Ties go to the newer scene.
//
// Pure work on its arguments (the search is passed in), the same answer for the same input.

#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class PostingIndex;
class SearchIndex;
class SearchService;

inline constexpr int kRecallScenes = 20;

// One hit of a single term: the scene and its tier as search.h ranks it.
struct WordHit {
    Scene scene;
    int tier = 2;
};
// The hits of one term (a query of one term) over the same scenes recall is given; the
// scenes must share their maps with that list (they are matched by map).
using WordSearch = std::function<QList<WordHit>(const QString &term)>;

// The search of the app (answered from its search file or its index in memory).
WordSearch wordSearchOf(SearchService &service);
// An index in memory over the same scenes (benchmarks, tests).
WordSearch wordSearchOf(const SearchIndex &index);
// The search file's index over the same scenes (benchmarks).
WordSearch wordSearchOf(const PostingIndex &index);

// Which signals take part (all, but for measuring what each adds).
struct RecallSignals {
    bool time = true;
    bool names = true;
    bool words = true;
    bool meaning = true;
};

struct RecallInput {
    QString question;
    QDateTime now; // the local date-time the time words are read against
    std::optional<Scene> focus;
    QList<Scene> scenes;  // every scene to choose from (the store's list: no noise, newest first)
    QStringList subjects; // the subjects of research that have a subject file
    WordSearch words;     // none: no word signal
    // recallVocabulary(scenes, subjects), which callers keep while the list stays (it reads
    // every scene); none: made here.
    std::shared_ptr<const QStringList> vocabulary;
    // The scenes closest in meaning to the question, best first (embeddings.h), when the
    // user's own provider offers embeddings; a fourth list in the fusion. Empty: none.
    QList<Scene> byMeaning;
    RecallSignals use;
};

struct Recalled {
    Scene scene;
    QString why; // "上周三 · 甲公司 · 价格"; "正在看" for the focus
};

// At most kRecallScenes scenes, the focus (when given) first.
QList<Recalled> recall(const RecallInput &input);

// The names recall looks for in a question: the subjects, and the subjects, places and people
// the scenes carry, each once.
QStringList recallVocabulary(const QList<Scene> &scenes, const QStringList &subjects);

// What a question is read into (for tests and the "why" of each scene).
struct RecallQuery {
    QStringList names;      // names found in the question, as the scenes write them
    QStringList categories; // category rows named by the question
    QStringList terms;      // folded terms for the word search, longest first
};
// The names are looked for among `vocabulary` (folded comparison, longest first, a stretch of
// the question taken by one name is not matched again).
RecallQuery readRecallQuery(const QString &question, const QDateTime &now,
                            const QStringList &vocabulary);

} // namespace vorela
