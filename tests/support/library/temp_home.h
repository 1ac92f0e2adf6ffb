#pragma once
// A temporary HOME (and XDG data folder) for one test: the library, the private data folder
// and every standard location point inside it, and it is removed afterwards.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace vorela::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &rel) const { return m_dir.path() + u'/' + rel; }
    // Writes a file below the home, creating folders; returns its absolute path.
    QString write(const QString &rel, const QByteArray &data) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldXdgData;
};

} // namespace vorela::test
