#include "core/storage/sync_engine_names.h"

#include <QRegularExpression>

namespace vorela {

namespace {

// Each engine puts its mark before the extension, so the mark ends the name or is followed
// by a dot; the name before it is never empty.
const QRegularExpression &conflictPattern() {
    static const QRegularExpression conflict(
        QStringLiteral(
            "^(.+)(?:"
            "\\.sync-conflict-\\d{8}-\\d{6}-[A-Z2-7]{7}"
            "| \\(conflicted copy \\d{4}-\\d{2}-\\d{2} \\d{6}\\)"
            "| \\([^()/]+['\u2019]s conflicted copy \\d{4}-\\d{2}-\\d{2}(?: \\(\\d+\\))?\\)"
            ")((?:\\..*)?)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return conflict;
}

} // namespace

std::optional<QString> conflictCopyOf(const QString &fileName) {
    const QRegularExpressionMatch m = conflictPattern().match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) + m.captured(2);
}

bool isSyncEngineFile(const QString &fileName) {
    const QRegularExpression &conflict = conflictPattern();
    if ((fileName.startsWith(QStringLiteral(".syncthing.")) ||
         fileName.startsWith(QStringLiteral("~syncthing~"))) &&
        fileName.endsWith(QStringLiteral(".tmp")) && fileName.size() > 15)
        return true;
    return conflict.match(fileName).hasMatch();
}

} // namespace vorela
