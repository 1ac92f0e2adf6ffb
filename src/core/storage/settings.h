#pragma once
// The app's settings: the one map of the state file's "settings", read and written through an
// accessor per key. The map itself is kept as read, so a key this program does not know (one
// of a later version, or the user's) stays where it was and is saved again unchanged, and a
// key keeps its place when its value changes. A reader never converts a value of the wrong
// type: it gives the key's default, as when the key is absent.
//
// The secrets ("token", "llm"."key" and "asr"."key") are in the map while the app runs; the
// Store keeps them out of the state file (withoutSecrets).

#include "core/storage/json.h"

#include <QString>

#include <optional>

namespace vorela {

class Settings {
public:
    Settings() = default;
    // The map as the state file holds it; anything but an object counts as an empty map.
    explicit Settings(Json map);

    // The whole map in its order, unknown keys and the secrets included.
    const Json &json() const { return m_map; }
    // The map as the state file is written: without the secrets.
    Json withoutSecrets() const;
    bool operator==(const Settings &other) const { return m_map == other.m_map; }

    // "cloud": the address of the cloud service; empty when not set (the built-in one).
    QString cloud() const;
    void setCloud(const QString &address);

    // "token": the device token of the cloud service (a secret); none when absent.
    std::optional<QString> token() const;
    void setToken(const QString &token);
    void clearToken();

    // "device" and "deviceName": the bound card; none when no card is bound (or unnamed).
    std::optional<QString> device() const;
    std::optional<QString> deviceName() const;
    void setDevice(const QString &device);
    void setDeviceName(const QString &name);

    // "machine": this computer's own name among those sharing the library (made once, never
    // shown); none until the first claim of a card recording needs it.
    std::optional<QString> machine() const;
    void setMachine(const QString &id);

    // "deleteAfter": a card's copy is deleted once the library holds it; only true turns it on.
    bool deleteAfter() const;
    void setDeleteAfter(bool on);

    // "library": the library folder; empty when not set (the default folder).
    QString library() const;
    void setLibrary(const QString &path);

    // "llm": the model settings ("own", "provider", "base", "key", "model"), read by the model
    // client; an empty map when absent or not a map.
    Json llm() const;
    void setLlm(Json llm);
    // "llm"."key": the user's own model key (a secret); none when absent.
    std::optional<QString> llmKey() const;
    void setLlmKey(const QString &key);
    void clearLlmKey();

    // "asr": the transcription settings ("own", "base", "model", "language"); the defaults
    // (the maker's cloud, language "zh") filled in for what is absent or of the wrong type,
    // "base" without trailing slashes. The key is not in it (asrKey).
    Json asr() const;
    // Stores the four values in that order (base without trailing slashes), keeping the key
    // and any other key of the entry.
    void setAsr(bool own, const QString &base, const QString &model, const QString &language);
    // Whether recordings go to the user's own transcription service: "asr"."own" is true.
    bool ownAsr() const;
    // "asr"."key": the key of the user's own transcription service (a secret); none when
    // absent.
    std::optional<QString> asrKey() const;
    void setAsrKey(const QString &key);
    void clearAsrKey();

    // "rules": the user's rules for the hand-off; none when never set (the default rules).
    // Throws FormatError when the value is no text.
    std::optional<QString> rules() const;
    void setRules(const QString &rules);

    // "agentBash": the agent of a hand-off may run commands; only true turns it on.
    bool agentBash() const;
    void setAgentBash(bool on);
    // "embed": {"own", "model"}, finding scenes by meaning through the own model provider's
    // embeddings (read by EmbedSetting).
    void setEmbed(bool own, const QString &model);

    // The desktop companion: "background" (keep syncing after the window closes; off),
    // "notify" (desktop notices; on), "autostart" (open at login; off).
    bool background() const;
    bool notify() const;
    bool autostart() const;
    void setBackground(bool on);
    void setNotify(bool on);
    void setAutostart(bool on);

    // "secretsInFile": the secrets are kept in the secret file of the private data folder
    // instead of the system's credential store; only true turns it on.
    bool secretsInFile() const;
    void setSecretsInFile(bool on);

    // A key's value as it stands (none when absent), and putting it back as it was: for a
    // change that must be undone when what it was for fails.
    std::optional<Json> entry(const char *key) const;
    void restore(const char *key, const std::optional<Json> &value);

private:
    QString text(const char *key) const;
    std::optional<QString> textIfAny(const char *key) const;
    bool flag(const char *key, bool fallback) const;
    std::optional<QString> nestedText(const char *entry, const char *key) const;
    void setNestedText(const char *entry, const char *key, const QString &value);
    void eraseNested(const char *entry, const char *key);

    Json m_map = Json::object();
};

} // namespace vorela
