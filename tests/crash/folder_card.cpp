#include "folder_card.h"

#include "core/storage/files.h"

#include <QDir>
#include <QFile>

namespace vorela::test {

FolderCard::FolderCard(FakeBleCentral *central, QString folder, QString deviceId, QString name)
    : SimulatedCard(central, std::move(deviceId), std::move(name)), m_folder(std::move(folder)) {
    for (const QString &file : QDir(m_folder).entryList(QDir::Files, QDir::Name))
        addFile(file, readFileBytes(m_folder + u'/' + file));
}

void FolderCard::onWrite(const QString &characteristic, const QByteArray &bytes) {
    // The card handles a request at once and queues its answer; a deletion reaches the
    // folder before the answer reaches the program.
    SimulatedCard::onWrite(characteristic, bytes);
    _forgetDeleted();
}

void FolderCard::_forgetDeleted() {
    QStringList held;
    for (const File &f : files())
        held << QString::fromUtf8(f.nameField);
    for (const QString &file : QDir(m_folder).entryList(QDir::Files, QDir::Name))
        if (!held.contains(file))
            QFile::remove(m_folder + u'/' + file);
}

} // namespace vorela::test
