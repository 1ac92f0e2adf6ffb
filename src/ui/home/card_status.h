#pragma once
// The two-line card status of the top bar and the card panel, computed from plain data so
// that it is a pure function. The screens fill a CardStatusInput from the sync engine and
// the store (cardStatusInput in the adapter) and show what cardStatus returns.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vorela {

// What the status needs of one pending record (a record whose stage is not "done").
struct PendingRecView {
    QString stage;
    qint64 size = 0;
    qint64 got = 0;
    int progress = 0;
    QString error; // empty when none
};

// The card's status as the engine keeps it, and the bound card.
struct CardStatusInput {
    std::optional<QString> boundId; // the "device" setting; none when no card is bound
    QString boundName = QStringLiteral("录音卡");
    bool connected = false;
    bool connecting = false;
    bool hasInfo = false;       // a CardInfo of the connected card is present
    std::optional<int> battery; // its battery percentage; 110 means charging
    QString message;            // last error or notice text
    QString cloud;              // why the last pass could not reach the cloud; empty when it could
    std::optional<QDateTime> lastSync;
    int nearby = 0;                // cards found while no card is bound
    QList<PendingRecView> pending; // in record order
};

// (title line, detail line).
std::pair<QString, QString> cardStatus(const CardStatusInput &in);

// True while the card is connected or work is pending: the mascot stands and the dot is
// the live colour.
bool _live(const CardStatusInput &in);

// True when the user must choose among several nearby cards ("选卡" / "选你的卡").
bool needsCardChoice(const CardStatusInput &in);

} // namespace vorela
