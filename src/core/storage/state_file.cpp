#include "core/storage/state_file.h"

#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace vorela {

namespace {

// The stages as the state file writes them: their only text form.
constexpr std::pair<Stage, std::string_view> kStageTexts[] = {
    {Stage::Card, "card"},
    {Stage::Pulling, "pulling"},
    {Stage::Pulled, "pulled"},
    {Stage::Uploading, "uploading"},
    {Stage::Processing, "processing"},
    {Stage::Error, "error"},
    {Stage::Transcribed, "transcribed"},
    {Stage::Analyzing, "analyzing"},
    {Stage::Done, "done"},
};

} // namespace

// --- Rec ---

Json Rec::toJson() const {
    Json o = Json::object();
    o["stem"] = toStd(stem);
    o["size"] = size;
    const auto known = std::find_if(std::begin(kStageTexts), std::end(kStageTexts),
                                    [this](const auto &row) { return row.first == stage; });
    o["stage"] = known != std::end(kStageTexts) ? std::string(known->second) : toStd(unknownStage);
    o["got"] = got;
    o["progress"] = progress;
    o["job"] = job ? Json(toStd(*job)) : Json(nullptr);
    o["error"] = error ? Json(toStd(*error)) : Json(nullptr);
    o["deletedOnCard"] = deletedOnCard;
    o["tried"] = tried;
    if (tag != 0)
        o["tag"] = tag;
    return o;
}

Rec Rec::fromJson(const Json &obj) {
    if (!obj.is_object())
        throw FormatError(QStringLiteral("录音记录的格式不对"));
    Rec r;
    auto stem = obj.find("stem");
    if (stem == obj.end() || !stem->is_string())
        throw FormatError(QStringLiteral("录音记录缺少“stem”"));
    r.stem = fromStd(stem->get<std::string>());
    r.size = intOf(obj, "size", 0);
    // Absent or null reads as "card"; a text no stage has is kept to be written back.
    QString stage = textOf(obj, "stage", QStringLiteral("card"));
    const auto known =
        std::find_if(std::begin(kStageTexts), std::end(kStageTexts), [&stage](const auto &row) {
            return stage == QLatin1StringView(row.second.data(), qsizetype(row.second.size()));
        });
    if (known != std::end(kStageTexts))
        r.stage = known->first;
    else {
        r.stage = Stage::Unknown;
        r.unknownStage = std::move(stage);
    }
    r.got = intOf(obj, "got", 0);
    r.progress = intOf(obj, "progress", 0);
    auto optText = [&obj](const char *key) -> std::optional<QString> {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null())
            return std::nullopt;
        return textOf(obj, key);
    };
    r.job = optText("job");
    r.error = optText("error");
    r.deletedOnCard = boolOf(obj, "deletedOnCard", false);
    r.tried = intOf(obj, "tried", 0);
    r.tag = intOf(obj, "tag", 0);
    return r;
}

// --- RecMap ---

Rec *RecMap::find(const QString &stem) {
    auto it = m_index.constFind(stem);
    return it == m_index.constEnd() ? nullptr : it->get();
}

const Rec *RecMap::find(const QString &stem) const {
    auto it = m_index.constFind(stem);
    return it == m_index.constEnd() ? nullptr : it->get();
}

Rec &RecMap::put(Rec rec) {
    if (Rec *existing = find(rec.stem)) {
        *existing = std::move(rec);
        return *existing;
    }
    auto p = std::make_shared<Rec>(std::move(rec));
    m_list.append(p);
    m_index.insert(p->stem, p);
    return *p;
}

void RecMap::remove(const QString &stem) {
    auto it = m_index.find(stem);
    if (it == m_index.end())
        return;
    m_list.removeOne(*it);
    m_index.erase(it);
}

void RecMap::clear() {
    m_list.clear();
    m_index.clear();
}

// --- the state file ---

StateContents readStateText(const QByteArray &bytes) {
    Json doc = parseJson(bytes);
    if (!doc.is_object())
        throw FormatError(QStringLiteral("内容不是对象"));
    StateContents out;
    if (auto it = doc.find("settings"); it != doc.end() && !it->is_null()) {
        if (it->is_object())
            out.settings = std::move(*it);
        else
            out.leftOut << QStringLiteral("设置");
    }
    if (auto it = doc.find("recs"); it != doc.end() && !it->is_null()) {
        if (!it->is_array())
            out.leftOut << QStringLiteral("全部录音记录");
        else {
            int position = 0;
            for (const Json &o : *it) {
                ++position;
                try {
                    Rec r = Rec::fromJson(o);
                    checkStem(r.stem); // the stem names files in the data and library folders
                    // Nothing stays stranded in a step that a crash interrupted.
                    if (r.stage == Stage::Uploading)
                        r.stage = Stage::Pulled;
                    else if (r.stage == Stage::Analyzing)
                        r.stage = Stage::Transcribed;
                    out.recs.put(std::move(r));
                } catch (const Error &) {
                    const auto stem = o.is_object() ? o.find("stem") : o.end();
                    out.leftOut << (o.is_object() && stem != o.end() && stem->is_string()
                                        ? QStringLiteral("录音记录“%1”")
                                              .arg(fromStd(stem->get<std::string>()).left(40))
                                        : QStringLiteral("第 %1 条录音记录").arg(position));
                }
            }
        }
    }
    return out;
}

StateFile::StateFile(QString path) : m_path(std::move(path)) {}

QString StateFile::asideName() const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".broken-") + stamp + u'-' + QString::number(n);
    return aside;
}

QString StateFile::setAside(const QString &reason) const {
    const QString aside = asideName();
    const bool moved = std::rename(QFile::encodeName(m_path).constData(),
                                   QFile::encodeName(aside).constData()) == 0;
    if (moved)
        return QStringLiteral("状态文件读不出来（%1），已另存为 %2，这次从空白开始。"
                              "资料文件夹里的内容都还在。")
            .arg(reason, QFileInfo(aside).fileName());
    return QStringLiteral("状态文件读不出来（%1），也没能把它挪开；这次从空白开始，"
                          "下次保存会覆盖它。资料文件夹里的内容都还在。")
        .arg(reason);
}

StateFile::Loaded StateFile::read() {
    m_saved.clear();
    Loaded out;
    if (!QFileInfo::exists(m_path))
        return out;
    out.found = true;
    StateContents read;
    QByteArray bytes;
    try {
        bytes = readFileBytes(m_path);
        read = readStateText(bytes);
    } catch (const Error &e) {
        out.warning = setAside(e.message());
        return out;
    }
    // What reads is kept; only the parts that do not are left out and named, and a copy of
    // the file as it was stays beside it.
    out.settings = Settings(std::move(read.settings));
    out.recs = std::move(read.recs);
    const QStringList &leftOut = read.leftOut;
    if (leftOut.isEmpty()) {
        // What the file holds: a save writes only a text that differs from it (so a file with
        // a secret in it, a stage put back or another form is written at the first save).
        // Compared then rather than now: encoding every record costs a big library's start.
        m_saved = std::move(bytes);
        encodeAhead(out.recs);
        return out;
    }
    const QString aside = asideName();
    const bool copied = QFile::copy(m_path, aside);
    const QString shown = leftOut.size() > 5 ? leftOut.mid(0, 5).join(QStringLiteral("、")) +
                                                   QStringLiteral(" 等 %1 处").arg(leftOut.size())
                                             : leftOut.join(QStringLiteral("、"));
    out.warning =
        QStringLiteral("状态文件里有读不出来的内容：%1，先放下了；其余的设置和录音照常。")
            .arg(shown) +
        (copied ? QStringLiteral("原文件另存为 %1。").arg(QFileInfo(aside).fileName()) : QString());
    return out;
}

QByteArray StateFile::encode(const Settings &settings, const RecMap &recs) const {
    // Exactly the compact form of {"settings": …, "recs": [ … ]}, put together from parts.
    const QByteArray head = QByteArrayLiteral("{\"settings\":") +
                            dumpCompact(settings.withoutSecrets()) +
                            QByteArrayLiteral(",\"recs\":[");
    if (m_recTextsAhead && m_recTextsAhead->done.load(std::memory_order_acquire)) {
        if (m_recTexts.isEmpty())
            m_recTexts = std::move(m_recTextsAhead->byRec);
        m_recTextsAhead.reset();
    }
    // Each record's text is kept with the record it was made from and made again only when
    // the record changed. The table is brought up to date in place (a pass changes a few
    // records of thousands), and made afresh only when records went away.
    if (m_recTexts.size() > recs.size())
        m_recTexts.clear();
    QList<QByteArray> parts; // shared with the table (its entries may move as it grows)
    parts.reserve(recs.size());
    qsizetype size = head.size() + 2 + recs.size();
    for (const auto &r : recs) {
        auto &[made, text] = m_recTexts[r.get()];
        if (text.isEmpty() || !(made == *r)) {
            made = *r;
            text = dumpCompact(r->toJson());
        }
        size += text.size();
        parts.append(text);
    }
    if (m_recTexts.size() > recs.size()) { // some address no longer holds a record
        QSet<const Rec *> held;
        held.reserve(recs.size());
        for (const auto &r : recs)
            held.insert(r.get());
        m_recTexts.removeIf([&](const auto &entry) { return !held.contains(entry.key()); });
    }
    // Made at its size: a megabyte grown a record at a time is copied over and over.
    QByteArray out;
    out.reserve(size);
    out += head;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += parts.at(i);
    }
    out += "]}";
    return out;
}

void StateFile::encodeAhead(const RecMap &recs) {
    constexpr qsizetype kFew = 500; // encoded at the first save in a few milliseconds
    if (recs.size() < kFew)
        return;
    // The text is read again there, giving the same records in the same order: the thread
    // touches nothing of this store and only pairs what it made with the records' addresses.
    // A text is taken only for a record still equal to the one it was made from, so a record
    // changed meanwhile (or gone, its address reused) costs nothing.
    std::vector<const Rec *> at;
    at.reserve(size_t(recs.size()));
    for (const auto &r : recs)
        at.push_back(r.get());
    auto ahead = std::make_shared<RecTextsAhead>();
    QThreadPool::globalInstance()->start([ahead, stateText = m_saved, at = std::move(at)] {
        try {
            const StateContents state = readStateText(stateText);
            if (size_t(state.recs.size()) == at.size()) {
                size_t i = 0;
                for (const auto &r : state.recs)
                    ahead->byRec.insert(at[i++], {*r, dumpCompact(r->toJson())});
            }
        } catch (const std::exception &) {
            ahead->byRec.clear(); // only a head start: the save encodes them all
        }
        ahead->done.store(true, std::memory_order_release);
    });
    m_recTextsAhead = std::move(ahead);
}

bool StateFile::write(QByteArray text, bool always) {
    // The file is checked for, so one removed by hand is written again.
    if (!always && text == m_saved && !m_saved.isEmpty() && QFileInfo::exists(m_path))
        return false;
    writeFileVia(m_path, m_path + QStringLiteral(".tmp"), text);
    m_saved = std::move(text);
    return true;
}

} // namespace vorela
