#include "twin_machine.h"

#include "core/storage/files.h"
#include "twin_syncthing.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace vorela::test {

Machine::Machine(QString name, int index, QString root, Programs programs)
    : m_name(std::move(name)), m_index(index), m_box{std::move(root)},
      m_programs(std::move(programs)), m_library(m_box.library()) {}

Machine::~Machine() {
    stop();
}

void Machine::make(const TwinWorld &world) {
    for (const QString &dir :
         {m_box.home(), m_box.card(), m_box.tmp(), m_box.runtime(), m_box.dataDir(), m_library,
          m_box.home() + QStringLiteral("/.config")})
        makeDirs(dir);
    QFile::setPermissions(m_box.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Json llm = Json::object();
    llm["own"] = true;
    llm["provider"] = "custom";
    llm["base"] = jstr(world.modelBase());
    llm["model"] = "twin-model";
    Json settings = Json::object();
    settings["cloud"] = jstr(world.cloudUrl());
    settings["llm"] = std::move(llm);
    settings["deleteAfter"] = true;
    Json state = Json::object();
    state["settings"] = std::move(settings);
    state["recs"] = Json::array();
    writeState(state);
    Json secrets = Json::object();
    secrets["llm.key"] = jstr(world.modelKey());
    writeFileAtomic(m_box.secrets(), dumpCompact(secrets));
}

void Machine::putOnCard(int round) {
    m_rounds = std::max(m_rounds, round + 1);
    for (const TwinRecording &r : twinRecordings()) {
        if (r.machine != m_index || r.round != round)
            continue;
        writeFileAtomic(m_box.card() + u'/' + r.script.fileName, r.bytes);
        ++m_handedIn;
    }
}

void Machine::start() {
    stop();
    QDir().mkpath(m_box.root + QStringLiteral("/logs"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_box.environment(m_programs.cacheDir));
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_box.root +
                                    QStringLiteral("/logs/launch-%1.log").arg(++m_launches));
    // Each card is its own: the two machines' cards have different addresses.
    m_process->start(
        m_programs.app,
        {QStringLiteral("--card"), m_box.card(), QStringLiteral("--card-id"),
         m_index ? QStringLiteral("C0:FF:EE:00:00:0B") : QStringLiteral("C0:FF:EE:00:00:0A"),
         QStringLiteral("--secrets"), m_box.secrets(), QStringLiteral("--pass-interval"),
         QString::number(m_programs.passIntervalMs), QStringLiteral("--scenes-out"), scenesFile()});
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("the program did not start: " +
                                 m_process->errorString().toStdString());
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
}

void Machine::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate(); // as a user closes the window
    QElapsedTimer clock;
    clock.start();
    while (m_process->state() != QProcess::NotRunning && clock.elapsed() < 15000)
        pumpFor(20);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool Machine::running() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString Machine::waitDone(int limitMs, const std::function<void()> &tick) {
    QElapsedTimer clock;
    clock.start();
    QString summary;
    while (clock.elapsed() < limitMs) {
        pumpFor(100);
        if (tick)
            tick();
        if (!running())
            return QStringLiteral("%1's program ended on its own: %2").arg(m_name, logTail());
        const Progress p = progressOf(m_box);
        summary = p.summary();
        if (!p.stateReadable || p.cardFiles != 0)
            continue;
        int done = 0;
        bool pending = false;
        for (const Rec &r : p.recs) {
            if (r.stage == Stage::Done)
                ++done;
            else
                pending = true;
        }
        const bool saved =
            QFileInfo(m_box.stateFile()).lastModified().toMSecsSinceEpoch() >= m_startedMs;
        if (!pending && done >= m_handedIn && saved)
            return {};
    }
    return QStringLiteral("%1 was not done within %2 s: %3")
        .arg(m_name)
        .arg(limitMs / 1000)
        .arg(summary);
}

void Machine::idlePasses(int passes, const std::function<void()> &tick) {
    for (int i = 0; i < passes * m_programs.passIntervalMs / 100; ++i) {
        pumpFor(100);
        if (tick)
            tick();
    }
}

Json Machine::readState() const {
    return parseJson(readFileBytes(m_box.stateFile()));
}

void Machine::writeState(const Json &state) const {
    writeFileAtomic(m_box.stateFile(), dumpCompact(state));
}

void Machine::markForAnalysis(const QString &stem) {
    Json state = readState();
    for (Json &r : state["recs"])
        if (r.is_object() && r.value("stem", std::string()) == stem.toStdString()) {
            r["stage"] = "transcribed";
            r["tried"] = 0;
        }
    writeState(state);
}

void Machine::moveLibrary(const QString &to) {
    makeDirs(QFileInfo(to).path());
    if (!QDir().rename(m_library, to))
        throw std::runtime_error("could not move the library");
    m_library = to;
    Json state = readState();
    state["settings"]["library"] = jstr(to);
    writeState(state);
}

QList<ListedScene> Machine::windowScenes() const {
    QList<ListedScene> out;
    if (!QFileInfo::exists(scenesFile()))
        return out;
    const Json days = parseJson(readFileBytes(scenesFile()));
    for (const Json &d : days)
        for (const Json &s : d.value("scenes", Json::array()))
            out.append({fromStd(d.value("day", std::string())),
                        fromStd(s.value("start", std::string())),
                        fromStd(s.value("title", std::string()))});
    return out;
}

QList<ListedScene> Machine::mcpScenes(const QString &from, const QString &to) const {
    QProcess mcp;
    mcp.setProcessEnvironment(m_box.environment(m_programs.cacheDir));
    mcp.setStandardErrorFile(m_box.root + QStringLiteral("/logs/mcp.log"));
    mcp.start(m_programs.mcp, {});
    if (!mcp.waitForStarted(10000))
        throw std::runtime_error("vorela-mcp did not start");
    const Json init = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params",
                        {{"protocolVersion", "2025-06-18"},
                         {"capabilities", Json::object()},
                         {"clientInfo", {{"name", "twin-test"}, {"version", "1"}}}}}};
    const Json ready = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    const Json call = {
        {"jsonrpc", "2.0"},
        {"id", 2},
        {"method", "tools/call"},
        {"params",
         {{"name", "list_days"}, {"arguments", {{"from", toStd(from)}, {"to", toStd(to)}}}}}};
    for (const Json &m : {init, ready, call})
        mcp.write(QByteArray::fromStdString(m.dump()) + '\n');
    // The answer to the call, then the end of input ends the server.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    Json answer;
    while (clock.elapsed() < 20000 && answer.is_null()) {
        mcp.waitForReadyRead(200);
        out += mcp.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            const Json doc = Json::parse(line.toStdString(), nullptr, false);
            if (doc.is_object() && doc.value("id", 0) == 2)
                answer = doc;
        }
    }
    mcp.closeWriteChannel();
    if (!mcp.waitForFinished(10000))
        mcp.kill();
    if (answer.is_null() || !answer.contains("result"))
        throw std::runtime_error("vorela-mcp gave no answer to list_days");
    const Json &content = answer["result"]["content"];
    const Json list = Json::parse(content.at(0).value("text", std::string()), nullptr, false);
    QList<ListedScene> scenes;
    for (const Json &d : list.value("days", Json::array()))
        for (const Json &s : d.value("scenes", Json::array()))
            scenes.append({fromStd(d.value("day", std::string())),
                           fromStd(s.value("time", std::string())),
                           fromStd(s.value("title", std::string()))});
    return scenes;
}

QString Machine::logTail() const {
    QFile f(m_box.root + QStringLiteral("/logs/launch-%1.log").arg(m_launches));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().right(800)).trimmed();
}

} // namespace vorela::test
