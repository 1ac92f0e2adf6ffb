#pragma once
// The names a file-sync engine (Syncthing, Nextcloud, Dropbox) gives its own files inside a
// shared library: a conflict copy beside the file it forked from, or a temporary it renames
// into place when a download finishes. Neither is the library's: a listing that took one in
// would load a conflict copy of a result file as a second recording, or offer
// "甲公司.sync-conflict-…" as a subject. They are only skipped, never touched: a conflict copy
// may hold the only copy of something.

#include <QString>

#include <optional>

namespace vorela {

// True when fileName (a name, not a path) has one of the engines' exact forms, with their date
// and device parts; a user's own name that merely says "conflicted copy" is not one.
//   Syncthing  name.sync-conflict-20261229-101010-ABCDEFG.ext, .syncthing.name.tmp,
//              ~syncthing~name.tmp
//   Nextcloud  name (conflicted copy 2026-12-29 101010).ext
//   Dropbox    name (Someone's conflicted copy 2026-12-29).ext, and "… (1)" after the date
bool isSyncEngineFile(const QString &fileName);
// For a conflict copy (not an engine's temporary), the name of the file it forked from
// ("REC0007.sync-conflict-20261229-101010-ABCDEFG.json" -> "REC0007.json"); none otherwise.
std::optional<QString> conflictCopyOf(const QString &fileName);

} // namespace vorela
