#include "core/storage/settings.h"

namespace vorela {

Settings::Settings(Json map) {
    if (map.is_object())
        m_map = std::move(map);
}

Json Settings::withoutSecrets() const {
    Json out = m_map;
    out.erase("token");
    auto llm = out.find("llm");
    if (llm != out.end() && llm->is_object())
        llm->erase("key");
    auto asr = out.find("asr");
    if (asr != out.end() && asr->is_object())
        asr->erase("key");
    return out;
}

std::optional<QString> Settings::nestedText(const char *entry, const char *key) const {
    const auto e = m_map.find(entry);
    if (e == m_map.end() || !e->is_object())
        return std::nullopt;
    const auto v = e->find(key);
    if (v != e->end() && v->is_string())
        return fromStd(v->get<std::string>());
    return std::nullopt;
}

void Settings::setNestedText(const char *entry, const char *key, const QString &value) {
    Json &e = m_map[entry];
    if (!e.is_object())
        e = Json::object();
    e[key] = jstr(value);
}

void Settings::eraseNested(const char *entry, const char *key) {
    const auto e = m_map.find(entry);
    if (e != m_map.end() && e->is_object())
        e->erase(key);
}

QString Settings::text(const char *key) const {
    return textIfAny(key).value_or(QString());
}

std::optional<QString> Settings::textIfAny(const char *key) const {
    const auto it = m_map.find(key);
    if (it != m_map.end() && it->is_string())
        return fromStd(it->get<std::string>());
    return std::nullopt;
}

bool Settings::flag(const char *key, bool fallback) const {
    const auto it = m_map.find(key);
    return it != m_map.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

QString Settings::cloud() const {
    return text("cloud");
}

void Settings::setCloud(const QString &address) {
    m_map["cloud"] = jstr(address);
}

std::optional<QString> Settings::token() const {
    return textIfAny("token");
}

void Settings::setToken(const QString &token) {
    m_map["token"] = jstr(token);
}

void Settings::clearToken() {
    m_map.erase("token");
}

std::optional<QString> Settings::device() const {
    return textIfAny("device");
}

std::optional<QString> Settings::deviceName() const {
    return textIfAny("deviceName");
}

std::optional<QString> Settings::machine() const {
    return textIfAny("machine");
}

void Settings::setMachine(const QString &id) {
    m_map["machine"] = jstr(id);
}

void Settings::setDevice(const QString &device) {
    m_map["device"] = jstr(device);
}

void Settings::setDeviceName(const QString &name) {
    m_map["deviceName"] = jstr(name);
}

bool Settings::deleteAfter() const {
    return flag("deleteAfter", false);
}

void Settings::setDeleteAfter(bool on) {
    m_map["deleteAfter"] = on;
}

QString Settings::library() const {
    return text("library");
}

void Settings::setLibrary(const QString &path) {
    m_map["library"] = jstr(path);
}

Json Settings::llm() const {
    const auto it = m_map.find("llm");
    return it != m_map.end() && it->is_object() ? *it : Json::object();
}

void Settings::setLlm(Json llm) {
    m_map["llm"] = std::move(llm);
}

std::optional<QString> Settings::llmKey() const {
    return nestedText("llm", "key");
}

void Settings::setLlmKey(const QString &key) {
    setNestedText("llm", "key", key);
}

void Settings::clearLlmKey() {
    eraseNested("llm", "key");
}

namespace {
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}
} // namespace

Json Settings::asr() const {
    const auto it = m_map.find("asr");
    const Json stored = it != m_map.end() && it->is_object() ? *it : Json::object();
    const auto textOr = [&stored](const char *key, const char *fallback) {
        const auto v = stored.find(key);
        return v != stored.end() && v->is_string() ? fromStd(v->get<std::string>())
                                                   : QString::fromUtf8(fallback);
    };
    Json out = Json::object();
    out["own"] = ownAsr();
    out["base"] = jstr(withoutTrailingSlashes(textOr("base", "")));
    out["model"] = jstr(textOr("model", ""));
    out["language"] = jstr(textOr("language", "zh"));
    return out;
}

void Settings::setAsr(bool own, const QString &base, const QString &model,
                      const QString &language) {
    Json &e = m_map["asr"];
    if (!e.is_object())
        e = Json::object();
    e["own"] = own;
    e["base"] = jstr(withoutTrailingSlashes(base));
    e["model"] = jstr(model);
    e["language"] = jstr(language);
}

bool Settings::ownAsr() const {
    const auto e = m_map.find("asr");
    if (e == m_map.end() || !e->is_object())
        return false;
    const auto own = e->find("own");
    return own != e->end() && own->is_boolean() && own->get<bool>();
}

std::optional<QString> Settings::asrKey() const {
    return nestedText("asr", "key");
}

void Settings::setAsrKey(const QString &key) {
    setNestedText("asr", "key", key);
}

void Settings::clearAsrKey() {
    eraseNested("asr", "key");
}

std::optional<QString> Settings::rules() const {
    if (!m_map.contains("rules"))
        return std::nullopt;
    return textOf(m_map, "rules");
}

void Settings::setRules(const QString &rules) {
    m_map["rules"] = jstr(rules);
}

bool Settings::agentBash() const {
    return flag("agentBash", false);
}

void Settings::setAgentBash(bool on) {
    m_map["agentBash"] = on;
}

void Settings::setEmbed(bool own, const QString &model) {
    Json &e = m_map["embed"];
    if (!e.is_object())
        e = Json::object();
    e["own"] = own;
    e["model"] = jstr(model);
}

bool Settings::background() const {
    return flag("background", false);
}

bool Settings::notify() const {
    return flag("notify", true);
}

bool Settings::autostart() const {
    return flag("autostart", false);
}

void Settings::setBackground(bool on) {
    m_map["background"] = on;
}

void Settings::setNotify(bool on) {
    m_map["notify"] = on;
}

void Settings::setAutostart(bool on) {
    m_map["autostart"] = on;
}

bool Settings::secretsInFile() const {
    return flag("secretsInFile", false);
}

void Settings::setSecretsInFile(bool on) {
    m_map["secretsInFile"] = on;
}

std::optional<Json> Settings::entry(const char *key) const {
    const auto it = m_map.find(key);
    return it == m_map.end() ? std::nullopt : std::optional<Json>(*it);
}

void Settings::restore(const char *key, const std::optional<Json> &value) {
    if (value)
        m_map[key] = *value;
    else
        m_map.erase(key);
}

} // namespace vorela
