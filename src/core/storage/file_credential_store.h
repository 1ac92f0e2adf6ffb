#pragma once
// Secrets in one small file of the private data folder, for a system without a keyring (as
// command-line tools commonly keep their tokens): a compact JSON object of key -> secret,
// readable and writable by the user alone (mode 0600). Every change rewrites the whole file
// through a temporary sibling that is made 0600 before anything is written to it, synced to
// disk and renamed over the file, so an interrupted write leaves the old file whole and a
// secret is never readable by others, not even for a moment.
//
// A file that cannot be read or decoded is never overwritten in place: reads throw
// CredentialError, and the next write moves it aside (".broken-" + time) before it writes.

#include "core/ports/credential_store.h"

#include "core/storage/json.h"

#include <QString>

namespace vorela {

class FileCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    explicit FileCredentialStore(QString path, QObject *parent = nullptr);

    const QString &path() const { return m_path; }
    Keeping keeping() const override { return Keeping::File; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Removes the file (and a temporary one left by an interrupted write).
    void discard();

    // The text told once when the file cannot be read.
    static QString unreadableNotice();

private:
    // The decoded file; an empty object when there is none. Throws CredentialError when it
    // cannot be read or decoded.
    Json load() const;
    // load() for a change: a broken file is moved aside and counts as empty.
    Json loadForChange();
    void store(const Json &secrets);
    void unreadable();

    QString m_path;
    bool m_told = false;
};

} // namespace vorela
