#include "file_credential_store.h"

#include "core/files.h"
#include "core/json.h"

#include <QFileInfo>

namespace vorela::test {

FileCredentialStore::FileCredentialStore(QString file, QObject *parent)
    : CredentialStore(parent), m_file(std::move(file)) {}

Json FileCredentialStore::_load() const {
    if (!QFileInfo::exists(m_file))
        return Json::object();
    Json doc = parseJson(readFileBytes(m_file));
    return doc.is_object() ? doc : Json::object();
}

QCoro::Task<std::optional<QString>> FileCredentialStore::read(QString key) {
    const Json doc = _load();
    const auto it = doc.find(toStd(key));
    if (it == doc.end() || !it->is_string())
        co_return std::nullopt;
    co_return fromStd(it->get<std::string>());
}

QCoro::Task<> FileCredentialStore::write(QString key, QString value) {
    Json doc = _load();
    doc[toStd(key)] = toStd(value);
    writeFileAtomic(m_file, dumpCompact(doc));
    co_return;
}

QCoro::Task<> FileCredentialStore::remove(QString key) {
    Json doc = _load();
    doc.erase(toStd(key));
    writeFileAtomic(m_file, dumpCompact(doc));
    co_return;
}

} // namespace vorela::test
