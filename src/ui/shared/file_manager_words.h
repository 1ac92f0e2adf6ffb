#pragma once
// How the buttons that show a file in its folder name the system's file manager: Finder on
// macOS, plainly "文件管理器" elsewhere, where no program of that name exists.

#include <QString>

namespace vorela {

// "在 Finder 里显示" / "在文件管理器里显示".
inline QString revealInFileManagerText() {
#ifdef Q_OS_MACOS
    return QStringLiteral("在 Finder 里显示");
#else
    return QStringLiteral("在文件管理器里显示");
#endif
}

// "在 Finder 里看这份笔记" / "在文件管理器里看这份笔记".
inline QString revealNoteText() {
#ifdef Q_OS_MACOS
    return QStringLiteral("在 Finder 里看这份笔记");
#else
    return QStringLiteral("在文件管理器里看这份笔记");
#endif
}

} // namespace vorela
