#pragma once
// Drafts (成稿): answers of the assistant the user chose to keep, one Markdown file each in
// the library's "成稿" folder. The file starts with quoted lines recording when it was
// written, what was asked and which scene it came from, followed by the text itself.

#include "core/library/library.h"
#include "core/retrieval/draft.h"
#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vorela {

class Desktop;

struct DraftHit {
    Draft draft;
    Snippet snippet;
};

// The local date and time as year-MM-dd HH<sep>mm (the year not padded); empty when invalid.
QString _stamp(const QDateTime &time, const QString &separator);

// The title: the first level-1 heading of the body (marks removed), else the request with
// white space collapsed, at most 16 units.
QString draftTitle(const QString &body, const QString &request);

// The file content: the three quoted header lines, an empty line and the trimmed body.
QString draftMd(const QDateTime &time, const QString &body, const QString &libraryRoot,
                const QString &request, const std::optional<Scene> &scene);

// The file name for a title at a time: "2024-10-18 14.05 周报.md", or with " (n)" before
// ".md" for n = 2, 3, … while the name is taken in folder.
QString draftFileName(const QString &folder, const QDateTime &time, const QString &title);

// Writes a new draft and returns its path. Throws FileError when the folder cannot be made
// or the file cannot be written.
QString saveDraft(const Library &library, const QString &body, const QString &request,
                  const std::optional<Scene> &scene,
                  const QDateTime &now = QDateTime::currentDateTime());

// The drafts of a library, newest first; unreadable or non-UTF-8 files are left out.
QList<Draft> listDrafts(const Library &library);
// The drafts of folder; only regular files inside root (the library) are read.
QList<Draft> listDraftsIn(const QString &folder, const QString &root);

// Drafts matching every term of the query: title hits first, then the others, each group in
// the given order.
QList<DraftHit> searchDrafts(const QList<Draft> &drafts, const QString &query);

// The text without the block of quoted lines at its start, trimmed (what "拷贝正文" copies).
QString draftBody(const QString &text);
// The preview line of a draft row: the first non-empty line of the body (heading marks
// removed) that differs from the title; empty when there is none.
QString draftPreview(const Draft &draft);
// The month/day of a draft row, read from `when`: "3/5" for 2024-03-05.
QString draftShortDate(const Draft &draft);

// Shows the file selected in the desktop's file manager; does not wait for the outcome.
// onFailed is called later when nothing could show it.
void revealDraft(Desktop *desktop, const QString &path, std::function<void()> onFailed = {});

} // namespace vorela
