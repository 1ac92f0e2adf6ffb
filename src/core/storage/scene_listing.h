#pragma once
// The store's scenes listed for its views (days, categories, the scene list): made once per
// change of what the store holds, newest first, and merged rather than sorted again when the
// older part of a big library joins.

#include "core/storage/scene_index.h"

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

namespace vorela {

// A scene's sort key and category row, read once per view straight from the JSON (the views
// run on every screen rebuild, so they avoid text conversions). A scene whose "start" or
// "category" has the wrong type cannot be listed and is left out.
struct Listed {
    Scene scene;
    // "start" up to its 19th byte, sorting like the start time; it points into the scene's
    // map, which `scene` keeps (no copy per scene on every listing).
    std::string_view key;
    int row; // index in cats(), -1 for a category in no row
};

// A listing and the generation of the scene index it was made from.
struct ListedScenes {
    quint64 generation = 0;
    QList<Listed> scenes;
};

// Every scene of the index that is listed (noise is not), newest first; scenes starting in
// the same second keep the index's stem order.
QList<Listed> listedScenes(const SceneIndex &index);

// The day (yyyy-MM-dd) a listed scene starts on.
QString dayOfListed(const Listed &l);

// An insertion-ordered map from a text key to a list of scenes (days, categories).
using SceneGroups = QList<std::pair<QString, QList<Scene>>>;

// A listing's scenes in its order.
QList<Scene> scenesOfListing(const QList<Listed> &listed);

// A listing's scenes by the day they start on, newest day first, each day oldest first.
SceneGroups daysOfListing(const QList<Listed> &listed);
// Whether every start key of the listing is plain ASCII, so that its days are read from the
// keys alone, without looking into any scene's map.
bool plainKeys(const QList<Listed> &listed);

// The listing of an index that took the stems of a second listing (disjoint from the first),
// made by merging the two instead of sorting every scene again. Scenes with the same start
// key stay in the index's stem order, as the full sort leaves them; when a listing holds such
// a tie in another order, nothing is merged and the caller sorts afresh.
std::optional<QList<Listed>> mergeListings(const QList<Listed> &a, QList<Listed> b,
                                           const SceneIndex &index);

} // namespace vorela
