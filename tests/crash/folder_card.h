#pragma once
// The simulated card of the crash test's program: its files are read from a folder when the
// program starts, and a file the card deletes is deleted from that folder before the card
// answers. The folder is the card's memory, so it outlives every kill of the program.

#include "support/card/simulated_card.h"

namespace vorela::test {

class FolderCard : public SimulatedCard {
    Q_OBJECT
public:
    FolderCard(FakeBleCentral *central, QString folder, QString deviceId, QString name);

    void onWrite(const QString &characteristic, const QByteArray &bytes) override;

private:
    void _forgetDeleted();

    QString m_folder;
};

} // namespace vorela::test
