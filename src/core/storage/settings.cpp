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
    return out;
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
    const auto llm = m_map.find("llm");
    if (llm == m_map.end() || !llm->is_object())
        return std::nullopt;
    const auto key = llm->find("key");
    if (key != llm->end() && key->is_string())
        return fromStd(key->get<std::string>());
    return std::nullopt;
}

void Settings::setLlmKey(const QString &key) {
    Json &llm = m_map["llm"];
    if (!llm.is_object())
        llm = Json::object();
    llm["key"] = jstr(key);
}

void Settings::clearLlmKey() {
    const auto llm = m_map.find("llm");
    if (llm != m_map.end() && llm->is_object())
        llm->erase("key");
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
