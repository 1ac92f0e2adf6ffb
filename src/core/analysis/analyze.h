#pragma once
// Cutting one recording's transcript into scenes with the model, and writing each scene's
// note. The pure helpers are static members so that tests can reach every step.

#include "core/storage/json.h"
#include "core/storage/speakers.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>

namespace vorela {

// A transcript: each line is its list of texts, the clock time first, the spoken text second.
using Lines = QList<QStringList>;

// A value "as text": absent or null gives empty text, a string stays, any other value is its
// JSON text form.
QString asText(const Json &v);
// The member `key` of an object (a null value when absent or when obj is no object).
const Json &memberOf(const Json &obj, const char *key);
// A transcript from JSON: every element that is an array becomes its list of texts.
Lines linesOf(const Json &v);
Json linesJson(const Lines &lines);

// Lines of transcript sent for one cutting request (both bounds inclusive).
struct Window {
    int from = 0;
    int to = 0;
    bool operator==(const Window &o) const { return from == o.from && to == o.to; }
};

struct AnalyzerLimits {
    // A window closes at the line that brings its size to this many characters.
    int windowChars = 6000;
    // Cutting requests of one recording (each is a paid call with the user's own model). A
    // transcript that would need more is cut in coarser windows, so that it still takes no
    // more requests; a window grows to coarsestWindow at most, and the lines past
    // maxWindows windows of that size are left uncut (the record says so). Below 1: no bound.
    int maxWindows = 60;
    int coarsestWindow = 30000;
    // The transcript sent in one cutting request is cut to this length (a single line can be
    // longer than any window).
    int longestWindow = 40000;
    // What each line adds for its bracketed clock time and line break.
    int perLineChars = 12;
    // A scene whose transcript is shorter than this gets no note.
    int shortestNote = 150;
    // The transcript sent for a note is cut to this length.
    int longestNote = 40000;
    // Scene titles and research subjects are cut to these lengths.
    int titleChars = 30;
    int subjectChars = 24;
    // Scenes kept of one recording, earliest first; no real recording has this many, so more
    // means a model answer gone wrong (each scene costs a note request).
    int maxScenes = 200;
};

// Drops the actions that merely repeat a reminder; both are arrays of {"text", ...} maps.
Json dedupeActions(const Json &actions, const Json &reminders);

namespace dedupe {
QSet<QString> grams(const QString &text);
bool same(const QString &a, const QString &b);
} // namespace dedupe

class Library;
class Llm;
class Scene;

class Analyzer {
public:
    // Asks the model: (system text, user text) -> answer.
    using Chat = std::function<QCoro::Task<QString>(QString system, QString user)>;
    // Called before each note with (index of the scene, number of scenes).
    using Progress = std::function<void(int index, int count)>;

    // library and whatever chat reaches must outlive every run and note.
    Analyzer(Library *library, Chat chat, AnalyzerLimits limits = {});
    // An analyzer whose chat is llm->chat (temperature 0.2).
    static Analyzer of(Library *library, Llm *llm, AnalyzerLimits limits = {});

    // The scene maps of one recording, each with its note under "body". Throws the model's,
    // the answer's or the file system's failure; one failure fails the whole run.
    QCoro::Task<Json> run(QString stem, Json result, Progress progress);
    // The note of one scene: empty for noise and for scenes too short to note. The model reads
    // the speakers of its lines by the names given to them in the recording.
    QCoro::Task<QString> note(Scene scene, SpeakerNames names = {});

    // How many scenes the last run left out past maxScenes.
    int dropped() const { return m_dropped; }
    // How many lines at the end of the transcript the last run did not cut into scenes,
    // because maxWindows windows of coarsestWindow did not reach them.
    int uncut() const { return m_uncut; }
    Library *library() const { return m_library; }
    const AnalyzerLimits &limits() const { return m_limits; }

    // The windows of a transcript, in order, covering every line. More than maxWindows only
    // when even windows of coarsestWindow cannot cover it in that many.
    static QList<Window> windows(const Lines &lines, const AnalyzerLimits &limits = {});
    // The recording's start as a local date-time; throws FormatError when it cannot be read.
    static QDateTime startOf(const Json &result, const Lines &lines);
    // Seconds from t0 to a clock time on the same or the next day, in [0, 86400).
    static double offset(const QDateTime &t0, const QString &clock);
    // The scene maps of a model answer; throws FormatError when it holds none.
    static QList<Json> parseScenes(const QString &answer);
    static Json pairs(const Json &value, const char *key);
    static QStringList strs(const Json &value);
    static QString iso(const QDateTime &t);
    static QString stamp(const QDateTime &t);
    // A scene's id: its start to the second, its recording and "-vrl", as in
    // "20261229-101010-REC0007-vrl", so two recordings that start in the same second (two
    // cards, two machines sharing one library, each stem unique there) never share an id.
    // A stem of at most 40 ASCII letters, digits, "_" and "-" is written as it is, any other as
    // "h" + 12 hex digits of its SHA-256: an id stays one word without spaces, brackets or
    // quotes, which citations and section markers take whole. Ids are only ever compared
    // whole, so the older "20261229-101010-vrl" of stored scenes stay valid.
    static QString sceneId(const QDateTime &start, const QString &stem);
    static QString pad(int n);

    // The instruction placed before the category's template in every note request.
    static const QString &noteInstruction();
    // A model answer with its surrounding code fence removed, trimmed.
    static QString stripFence(const QString &answer);

private:
    Library *m_library;
    Chat m_chat;
    AnalyzerLimits m_limits;
    int m_dropped = 0;
    int m_uncut = 0;
};

} // namespace vorela
