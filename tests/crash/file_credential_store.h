#pragma once
// The crash test's stand-in for the system keyring: secrets in a JSON file outside the
// sandbox HOME, written whole through a temporary file and a rename. Like the keyring it
// outlives the program, so a restarted program finds the token and the API key it saved.

#include "core/json.h"
#include "platform/credential_store.h"

namespace vorela::test {

class FileCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    explicit FileCredentialStore(QString file, QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    Json _load() const;

    QString m_file;
};

} // namespace vorela::test
