#include "home_fixture.h"

#include "core/storage/files.h"

#include <QDateTime>

namespace vorela::test {

Json sceneJson(const SceneFields &s) {
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(s.start), Qt::ISODate);
    const QString end = start.addSecs(25 * 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    Json actions = Json::array();
    for (int i = 0; i < s.actions; ++i)
        actions.push_back(Json{{"who", "我"}, {"what", "发纪要给大家"}});
    return Json{{"id", s.id},
                {"recording", "R"},
                {"offset", 0},
                {"start", s.start},
                {"end", end.toStdString()},
                {"category", s.category},
                {"title", s.title},
                {"event", "讨论"},
                {"place", ""},
                {"people", Json::array({"王老师"})},
                {"subject", ""},
                {"reminders", Json::array()},
                {"actions", actions},
                {"text", Json::array()},
                {"body", s.body}};
}

HomeStore::HomeStore() {
    lib = home.file(QStringLiteral("lib"));
    makeDirs(lib); // picked in the settings, and so made, before
    home.write(QStringLiteral("data/state.json"),
               "{\"settings\":{\"library\":\"" + lib.toUtf8() + "\"},\"recs\":[]}");
    store = std::make_unique<Store>(home.file(QStringLiteral("data")), &creds);
    run(store->load());
    search = std::make_unique<SearchService>(store.get(), store->dir());
}

void HomeStore::addResult(const QString &stem, const std::vector<SceneFields> &scenes) {
    Json list = Json::array();
    for (const SceneFields &s : scenes)
        list.push_back(sceneJson(s));
    Json result{{"lines", Json::array()}, {"scenes", list}};
    run(store->putResult(stem, result));
}

void HomeStore::addSampleDays() {
    addResult(QStringLiteral("R1"), {{"a1", "2026-04-29T09:00:00", "开会", "周一例会"},
                                     {"a2", "2026-04-29T15:00:00", "听课讲座", "产品设计课"}});
    addResult(QStringLiteral("R2"), {{"b1", "2026-04-30T08:30:00", "自言自语", "早上的想法"},
                                     {"b2", "2026-04-30T10:00:00", "打电话", "和供应商通话"},
                                     {"b3", "2026-04-30T14:00:00", "商务洽谈", "与客户谈续约", 1}});
    addResult(QStringLiteral("R3"), {{"c1", "2026-05-01T09:15:00", "现场调研", "走访门店"},
                                     {"c2", "2026-05-01T11:40:00", "生活日常", "午饭聊天"}});
}

} // namespace vorela::test
