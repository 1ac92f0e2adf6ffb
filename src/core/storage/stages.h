#pragma once
// The stages of a recording's record, as the state file writes them. Only the sync engine moves
// a record from one to the next.

#include <QString>

namespace vorela::stage {

inline const QString kCard = QStringLiteral("card");
inline const QString kPulling = QStringLiteral("pulling");
inline const QString kPulled = QStringLiteral("pulled");
inline const QString kUploading = QStringLiteral("uploading");
inline const QString kProcessing = QStringLiteral("processing");
inline const QString kError = QStringLiteral("error");
inline const QString kTranscribed = QStringLiteral("transcribed");
inline const QString kAnalyzing = QStringLiteral("analyzing");
inline const QString kDone = QStringLiteral("done");

} // namespace vorela::stage
