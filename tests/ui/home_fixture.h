#pragma once
// A store in a temporary home with a few days of scenes, for the home screen tests.

#include "core/retrieval/search_service.h"
#include "core/storage/json.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_credential_store.h"

#include <memory>

namespace vorela::test {

struct SceneFields {
    const char *id;
    const char *start; // yyyy-MM-ddTHH:mm:ss
    const char *category;
    const char *title;
    int actions = 0;
    const char *body = "## 要点\n- 讨论了下一步的安排";
};

class HomeStore {
public:
    HomeStore();
    TempHome home;
    FakeCredentialStore creds;
    std::unique_ptr<Store> store;
    // The search over store, as start-up makes it once the store is loaded (its file in the
    // store's data folder).
    std::unique_ptr<SearchService> search;
    QString lib;
    // Writes one result file holding the scenes (a recording per call).
    void addResult(const QString &stem, const std::vector<SceneFields> &scenes);
    // Three days of mixed scenes: 2026-04-29 (2), 2026-04-30 (3, the 3rd with a to-do),
    // 2026-05-01 (2).
    void addSampleDays();
};

Json sceneJson(const SceneFields &s);

} // namespace vorela::test
