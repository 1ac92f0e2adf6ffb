#pragma once
// Folders for the user alone. The private data folder holds the recordings being pulled, the
// state file and the secret file: another user of the machine must not be able to list or
// read any of it, whatever the umask. The library is the user's documents folder and keeps
// the umask they chose.

#include <QString>

namespace vorela {

// The private data folder of this user: the platform's generic data location + "/vorela"
// (~/.local/share/vorela on Linux). The app, its helpers and the agents' server all find it
// here.
QString dataDir();

// The private folder's mode: the user reads, writes and enters it; nobody else anything.
inline constexpr unsigned kPrivateDirMode = 0700;
// A file in it that holds a recording or part of one.
inline constexpr unsigned kPrivateFileMode = 0600;

// Makes path (and its missing parents, with the usual mode) and leaves path itself 0700: a
// folder made earlier with a wider mode is narrowed. A folder reached through a symlink (the
// user moved the data elsewhere) is narrowed where it is. Throws FileError when the folder
// cannot be made; one whose mode cannot be changed (another owner, a file system without
// modes) is left as it is.
void makePrivateDir(const QString &path);

// Makes every regular file directly in folder (not through a symlink) 0600 where it is
// wider: recordings kept by an earlier version that did not narrow them.
void narrowPrivateFiles(const QString &folder);

// Whether path is a folder of this user's own that nobody else can enter: a folder itself
// (not a symlink), owned by the effective user, with no group or other permissions.
bool isOwnPrivateDir(const QString &path);

// A folder of this user's own at path, made 0700 when missing and narrowed when wider. Never
// follows a symlink at path and never takes over what another user made there: false when
// path is anything but a folder owned by the effective user.
bool claimOwnPrivateDir(const QString &path);

} // namespace vorela
