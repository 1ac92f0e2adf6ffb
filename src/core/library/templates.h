#pragma once
// The fixed vocabulary of analysis: the ten categories with their library folders and the
// descriptions shown to the model, the aliases of older category names, the noise category,
// the cutting prompt, the default note templates and the default quick-action buttons with
// the format of the file that holds them. Constant data and pure functions only.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

// One row of the category table.
struct Cat {
    QString name;   // the category as stored in a scene's "category"
    QString folder; // the library sub-folder of its notes
    QString desc;   // the description shown to the model
};

// The ten rows in table order (every lookup takes the first match).
const QList<Cat> &cats();
// The rows the system treats apart from the others, by what it does with them:
// meetingCat(): "开会", whose folder names the minutes of a scene as well;
// fieldCat(): "现场调研", whose notes are gathered per subject of research as well;
// ideasCat(): "个人感悟", whose scenes' bodies are gathered in one file of ideas as well;
// chatCat(): "多人群聊", what a category the model made up is read as;
// monologueCat(): "自言自语", whose template stands in for a category that has none.
const Cat &meetingCat();
const Cat &fieldCat();
const Cat &ideasCat();
const Cat &chatCat();
const Cat &monologueCat();
// The row for a name that is in no row: empty name, folder "其他", empty desc.
const Cat &otherCat();
// The row whose name equals catKey(name), or otherCat().
const Cat &catRow(const QString &name);
// The older names and the row names they stand for, in table order.
const QList<std::pair<QString, QString>> &catAliases();

// "杂音": no row of the table; noise scenes get no note and stay out of every list.
const QString &noiseCat();
// "其他": the folder (and the view heading) for a category that is in no row.
const QString &otherFolder();

// The row name for an alias, otherwise name unchanged.
QString catKey(const QString &name);
// The folder of catKey(name)'s row; "其他" when there is none.
QString catFolder(const QString &name);

// The system prompt for cutting a transcript into scenes, given earlier research subjects.
QString cutPrompt(const QStringList &subjects);

// The default note templates, one per row, in table order: (category, text).
const QList<std::pair<QString, QString>> &defaultTemplates();
// The default template of a category; the one of "自言自语" when it has none.
QString defaultTemplate(const QString &category);

// One quick-action button: its label and the request sent about the scene.
struct QuickAction {
    QString label;
    QString request;
    bool operator==(const QuickAction &) const = default;
};
// The buttons of one category, in order.
struct QuickActionGroup {
    QString category;
    QList<QuickAction> actions;
    bool operator==(const QuickActionGroup &) const = default;
};
// Insertion-ordered map category -> buttons.
using QuickActionTable = QList<QuickActionGroup>;

// The default buttons ("生活日常" has none and is not listed).
const QuickActionTable &defaultQuickActions();
// The buttons of a category in a table; empty when it has none.
QList<QuickAction> quickActionsFor(const QuickActionTable &table, const QString &category);

// The default content of the quick-action file.
QString quickActionsMd();
// Parses a quick-action file; none when the text yields no button.
std::optional<QuickActionTable> parseQuickActions(const QString &text);

// The usable part of the user's writing-style file: explanation lines, the default heading
// and HTML comments dropped, trimmed, at most 6000 characters.
QString cleanStyle(const QString &text);

} // namespace vorela
