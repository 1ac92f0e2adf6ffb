#pragma once
// Which computer takes a recording of the card into a library that several computers share
// through a file-sync engine (one card synced at home and at work). Before pulling a card file,
// a computer writes a claim for it into the library, ".pemmo/claims/<stem>.json"; while its
// app runs it renews the claim, and marks it done once the recording is finished. The other
// computers leave a claimed recording to the claimer, count a done one as done here (nothing
// pulled, uploaded or analysed again), and take over a claim that was not renewed for longer
// than the limit (its computer is off). Each claim is written by one computer only, except
// when it is taken over, so the engine sees no conflict of its own making.
//
// A card file is known by the card's name and the file's name, size and tag as the card lists
// them: a reused name with another size or tag is another recording. Claims lie in a folder
// of their own, never among the result files, so no listing of results takes one in.

#include "core/card/protocol.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorela {

struct CardFileId {
    QString card; // the card's name (the "deviceName" setting), the same on every computer
    QString name;
    qint64 size = 0;
    qint64 tag = 0;
    bool operator==(const CardFileId &) const = default;
};

CardFileId cardFileId(const QString &card, const RemoteFile &file);

struct Claim {
    QString stem;     // the recording's stem in the library (and the claim file's name)
    QString machine;  // the claiming computer
    qint64 since = 0; // ms since the epoch: when the claim was made (or taken over)
    qint64 time = 0;  // ms since the epoch: when it was last renewed
    bool done = false;
    CardFileId file;
    bool operator==(const Claim &) const = default;
};

// The folder of the claims in a library's hidden folder.
QString claimsDir(const QString &hiddenDir);
// Every claim that reads; a file that is no claim (a sync engine's copy, a name that is no
// stem, a stem that differs from its name, bad JSON, too big) is skipped and left alone.
QList<Claim> readClaims(const QString &hiddenDir);
// Writes the claim as its file, replacing one of the same stem. Throws FileError.
void writeClaim(const QString &hiddenDir, const Claim &claim);

// The claim that holds a card file: a done claim before any other, else the one claimed first
// among those renewed within staleMs of now (the machine id decides a tie); none when no
// claim holds it (none made, or all of them stale).
std::optional<Claim> holderOf(const QList<Claim> &claims, const CardFileId &file, qint64 now,
                              qint64 staleMs);

} // namespace vorela
