#pragma once
// The home screen: the app's only top-level screen. It keeps the browsing state (day or
// category mode, the picked day, category, scene and draft, the search text), chooses the
// wide (≥ 900) or narrow layout by its width, and hosts the chrome, the lists, the scene
// detail, the drafts views, the player bar and the notices at the foot of the window.
// Picks are kept as given and resolved at each build through the getters, so a pick that
// has gone falls back to the newest day, the first category or the first scene with to-dos.
//
// The lists and detail views are made through HomeParts, so that each can be built (and
// tested) on its own; the defaults are plain stand-ins. The search itself (the index, the hits
// and the drafts found) is the SearchService's: this screen keeps the query typed and shows
// the answers.

#include "core/retrieval/draft.h"
#include "core/retrieval/drafts.h"
#include "core/retrieval/recall.h"
#include "core/retrieval/search.h"
#include "core/retrieval/search_service.h"
#include "core/storage/scene.h"
#include "core/storage/store.h"
#include "ui/home/card_status.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedLayout;
class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace vorela {

class AudioPlayer;
class CardPanel;
class FlatButton;
class ModeSwitch;
class Player;
class SearchField;
class Sidebar;
class StatusSource;
class TopBar;

// What a column, list or detail view gets from the home screen.
struct ColumnArgs {
    Store *store = nullptr;
    QString day;               // day columns
    QString cat;               // category columns
    QString topic;             // "day:..." or "cat:..."
    QList<Scene> scenes;       // the current scenes (day or category)
    QList<SearchHit> hits;     // search columns
    bool hitsComplete = true;  // false: the leading hits, more are being found
    QString searchRefused;     // why the query is not searched (past a bound); empty: it is
    QList<DraftHit> draftHits; // search columns
    QList<Draft> drafts;       // drafts columns
    QString selectedSceneId;   // empty: none selected (narrow layout)
    QString selectedDraftPath; // empty: none selected
    int topInset = 0;
    QString askKey; // identity of the single ask panel
    std::function<void(const Scene &)> onPick;
    std::function<void(const Draft &)> onPickDraft;
    std::function<void(const Scene &)> onOpenFound;
    // The ask panel's search of the whole library for a question (recall.h); empty: none.
    std::function<QList<Recalled>(RecallInput)> recall;
    std::function<void()> onHandoff; // empty: no hand-off button
    // Day columns: the days with recordings, and going to one (the date picker).
    QStringList days;
    std::function<void(const QString &)> onPickDay;
    // Day columns: the recordings on their way to this day's notes (placeholder rows).
    QList<PendingRecView> pending;
    // A column this factory made earlier for the same topic: the factory may bring it up to
    // date in place and return it, so the user's scroll position, focus, typed text and the
    // ask panel it hosts stay. Null: make a new one.
    QWidget *reuse = nullptr;
};

struct NavArgs {
    Store *store = nullptr;
    QList<std::pair<QString, int>> entries; // days or categories with their scene counts
    int draftCount = 0;                     // category navigation: the "成稿" entry
    QString current;                        // the day or the category shown
    std::function<void(const QString &)> onPick;
    // A navigation list this factory made earlier; it may be updated in place and returned.
    QWidget *reuse = nullptr;
};

struct DetailArgs {
    Store *store = nullptr;
    std::optional<Scene> scene;
    std::optional<Draft> draft;
    Player *player = nullptr;
    int topInset = 0;
    std::function<void(const Scene &, const QString &, const QString &)> onQuick;
    // The search the scene was opened from (empty: none): its terms are marked in the detail.
    QString query;
    // Where the detail goes (made there, it is styled once instead of again when moved in).
    QWidget *parent = nullptr;
};

struct HomeParts {
    std::function<QWidget *(const NavArgs &)> dayNav;
    std::function<QWidget *(const NavArgs &)> catNav;
    std::function<QWidget *(const ColumnArgs &)> dayColumn;
    std::function<QWidget *(const ColumnArgs &)> catColumn;
    std::function<QWidget *(const ColumnArgs &)> searchColumn;
    std::function<QWidget *(const ColumnArgs &)> draftColumn;
    std::function<QWidget *(const DetailArgs &)> sceneDetail;
    std::function<QWidget *(const DetailArgs &)> draftDetail;
    // The player bar; built once the player has a recording loaded.
    std::function<QWidget *(Player *)> playerBar;
    // Opens the hand-off sheet for a day and its scenes (the real one comes with the content
    // parts; empty: the hand-off button does nothing).
    std::function<void(QWidget *, Store *, const QString &, const QList<Scene> &)> showHandoff;
    std::function<void(QWidget *)> showSettings;
    std::function<void(QWidget *)> showCardPicker;
    // Shows a file selected in the file manager (a sync engine's conflict copy the status
    // names); empty: the notice offers no such button.
    std::function<void(const QString &)> revealFile;

    // The stand-ins used where a part is not given.
    static HomeParts defaults();
};

class Home : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMin = 900;
    static constexpr int kSearchDelayMs = 200;
    static constexpr int kQuickNoticeMs = 4000;
    // How long the notice about problems met while reading the store stays.
    static constexpr int kStartNoticeMs = 10000;
    static inline const QString kDrafts = QStringLiteral("成稿");
    // The corner radius of the wide layout's paper panel.
    static constexpr int kPanelRadius = 22;

    // store, search, status and audio (what the player plays through) are borrowed and outlive
    // the screen; search follows store.
    Home(Store *store, SearchService *search, StatusSource *status, AudioPlayer *audio,
         HomeParts parts = HomeParts::defaults(), QWidget *parent = nullptr);
    ~Home() override;

    // -- state (as kept; see the getters for what is shown) --
    bool catMode() const { return m_catMode; }
    const std::optional<QString> &pickedDay() const { return m_pickedDay; }
    const std::optional<QString> &pickedCat() const { return m_pickedCat; }
    const std::optional<QString> &pickedSceneId() const { return m_pickedSceneId; }
    const std::optional<QString> &pickedDraftPath() const { return m_pickedDraftPath; }
    const QString &query() const { return m_query; }
    QString askKey() const { return m_askKey; }
    Player *player() const { return m_player; }

    // -- getters --
    Store *store() const { return m_store; }
    SearchService *searchService() const { return m_searchService; }
    bool searching() const;
    std::optional<QString> day() const;
    std::optional<QString> cat() const;
    QString topic() const;
    QList<Scene> scenes() const;
    bool inDrafts() const;
    const QList<SearchHit> &hits() const;
    // Whether hits() holds every hit of the query (the rest follow a moment after the first).
    bool hitsComplete() const;
    const QList<DraftHit> &draftHits() const;
    std::optional<Scene> scene() const;
    std::optional<Draft> draft() const;
    bool wide() const { return width() >= kWideMin; }
    // The middle column's width in the wide layout: 0.36 of the window, within 360..470.
    static int middleWidth(int windowWidth);

    // -- actions --
    void setMode(bool byCategory);
    void pickDay(const QString &day);
    void pickCat(const QString &cat);
    void pickScene(const Scene &scene);
    void pickDraft(const Draft &draft);
    void openFound(const Scene &found);
    // The search field's text changed: searched once the typing pauses (the search delay).
    void typeSearch(const QString &text);
    void clearSearch();
    void quickAction(const Scene &scene, const QString &label, const QString &prompt);
    void openHandoff();
    void openNarrow(const Scene &scene);
    void openNarrowDraft(const Draft &draft);

    // The ask panel registers itself while shown; quickAction hands quick actions to it.
    void setAskPanel(QWidget *panel,
                     std::function<void(const Scene &, const QString &, const QString &)> quick);

    // Shows a short notice at the foot of the window for ms milliseconds; with an action, a
    // button of that label beside the text does it (and closes the notice).
    void notify(const QString &text, int ms = 3000);
    void notify(const QString &text, int ms, const QString &actionLabel,
                std::function<void()> action);
    QString noticeText() const;
    // The notice's button while one shows, else null.
    QAbstractButton *noticeAction() const;
    // Opens the settings dialog over the window.
    void openSettings();
    // Where new recordings are shown while on their way (the day they arrive): today's key.
    static QString arrivalDay();
    // Space the window's own buttons take at the top left of the narrow top bar.
    void setTitleInset(int px);
    // The search debounce; tests shorten or pause it.
    void setSearchDelay(int ms);
    QTimer *searchTimer() const { return m_searchTimer; }

    // Pushed pages (narrow layout): count, and closing the topmost one.
    int pageDepth() const;
    void popPage();

    // The shown pieces (for tests).
    SearchField *searchField() const { return m_search; }
    TopBar *topBar() const { return m_topBar; }
    Sidebar *sidebar() const { return m_sidebar; }
    ModeSwitch *compactSwitch() const { return m_compactSwitch; }
    QWidget *middleColumn() const { return m_middle; }
    QWidget *detailPane() const { return m_detail; }
    QWidget *narrowList() const { return m_narrowList; }
    QWidget *chipStrip() const { return m_chips; }
    QWidget *playerArea() const { return m_playerArea; }
    // Rebuilds now (changes coalesce into one rebuild on the event loop otherwise).
    void rebuild();

    // -- keys (home_keys.cpp) --
    // Esc: one step back. Closes the page over the list (narrow layout), else leaves the
    // search, else folds the conversation; false when there was nothing to go back from.
    bool goBack();
    // Ctrl+F and "/": keyboard focus to the search field, its text selected.
    void focusSearch();
    // The controls Tab goes through, in order: the sidebar (or the narrow layout's bars), the
    // list, the detail, the ask panel, the player bar.
    QList<QWidget *> tabChain() const;

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The window's shortcuts (home_keys.cpp).
    void installKeys();
    // The list of the middle column (or the narrow layout's list), if it shows one.
    QWidget *shownList() const;
    void scheduleRebuild();
    void storeChanged();
    void resetSearch();
    // Finds the rest of the shown query's hits a slice at a time after each paint, then shows
    // them all.
    void findRestLater();
    std::optional<Scene> findScene() const;
    void buildShell();
    void buildWide();
    void buildNarrow();
    void rebuildPlayerArea();
    void refreshStatus();
    // Puts the notice at the foot of the window, clear of an ask input on screen.
    void placeNotice();
    // The pending recordings that show as placeholder rows, in record order.
    QList<PendingRecView> placeholders() const;
    // Moves keyboard focus out of a part that is about to be replaced (onto the screen).
    void releaseFocus(QWidget *leaving);
    // Keyboard focus was on old, which a rebuild made again under the same object name.
    void refocusRemade(QWidget *old, const QString &name);
    // The middle column for the current state; reuse is the shown one when it shows the same
    // topic (see ColumnArgs::reuse).
    QWidget *makeMiddle(bool narrow, QWidget *reuse = nullptr);
    // What the middle column shows (kind and topic): a column is updated in place only while
    // this stays the same.
    QString middleKey() const;
    QWidget *makeDetail();
    // Nothing the open scene depends on changes while the screen is rebuilt: the scene to
    // open is worked out once meanwhile.
    struct Rebuilding {
        Home *home;
        explicit Rebuilding(Home *h) : home(h) {
            home->m_inRebuild = true;
            home->m_sceneDuringRebuild.reset();
        }
        ~Rebuilding() {
            home->m_inRebuild = false;
            home->m_sceneDuringRebuild.reset();
        }
    };
    // Makes the detail pane again when what it should show changed; now, or after the paint
    // of what changed so far.
    void updateDetail();
    void updateDetailLater();
    static void keepScrollBarInCard(QWidget *detail);
    // What the detail pane shows, down to the shown scene's or draft's content: the pane is
    // made again only when this changes.
    QString detailKey() const;
    QWidget *makeChips();
    void pushPage(const QString &title, QWidget *body);
    const SceneGroups &daysView() const;
    const SceneGroups &catsView() const;
    QList<Draft> draftsList() const;

    Store *m_store;
    SearchService *m_searchService;
    QPointer<StatusSource> m_status;
    HomeParts m_parts;

    bool m_catMode = false;
    std::optional<QString> m_pickedDay;
    std::optional<QString> m_pickedCat;
    std::optional<QString> m_pickedSceneId;
    std::optional<QString> m_pickedDraftPath;
    QString m_query;
    QString m_pendingQuery;
    QTimer *m_searchTimer;
    bool m_findingRest = false; // a slice of the rest of the hits is queued
    // scene() as worked out during the rebuild under way.
    bool m_inRebuild = false;
    mutable std::optional<std::optional<Scene>> m_sceneDuringRebuild;
    // The store's views as the lists show them, kept until it changes.
    mutable std::optional<SceneGroups> m_days;
    mutable std::optional<SceneGroups> m_cats;
    Player *m_player;
    QString m_askKey;
    QPointer<QWidget> m_askPanel;
    std::function<void(const Scene &, const QString &, const QString &)> m_askQuick;

    QStackedLayout *m_pages = nullptr;
    QWidget *m_root = nullptr; // page 0: the home screen itself
    QStackedLayout *m_layouts = nullptr;
    QWidget *m_wideRoot = nullptr;
    QWidget *m_narrowRoot = nullptr;
    SearchField *m_search = nullptr;
    Sidebar *m_sidebar = nullptr;
    ModeSwitch *m_sideSwitch = nullptr;
    ModeSwitch *m_compactSwitch = nullptr;
    TopBar *m_topBar = nullptr;
    QWidget *m_panel = nullptr; // the wide layout's paper panel
    QHBoxLayout *m_panelRow = nullptr;
    QPointer<QWidget> m_middle;
    QString m_middleKey;
    QPointer<QWidget> m_detail;
    QString m_detailKey;
    bool m_detailQueued = false;
    QPointer<QWidget> m_nav;
    bool m_navCats = false;
    QPointer<QWidget> m_narrowList;
    QString m_narrowKey;
    QPointer<QWidget> m_chips;
    QVBoxLayout *m_narrowColumn = nullptr;
    QWidget *m_searchSlot = nullptr; // narrow layout's search row
    QWidget *m_playerArea = nullptr;
    QPointer<QWidget> m_playerBar;
    QLabel *m_notice = nullptr;
    QTimer *m_noticeTimer = nullptr;
    FlatButton *m_noticeButton = nullptr; // in the notice, while it has an action
    std::function<void()> m_noticeAction;
    // What the placeholder rows were built from (stem, stage and problem of each).
    QString m_placeholderKey;
    // The model refused the key when the status was last shown.
    bool m_keyRefused = false;
    // The conflict copy the notice last told of.
    QString m_conflictTold;
    bool m_lastWide = true;
    bool m_rebuildQueued = false;
    bool m_built = false;
    // The store's view version the lists were last built from.
    std::optional<quint64> m_builtVersion;
    int m_titleInset = 0;
};

// What the screen says at start about reading the store: a state file set aside, scenes
// left out because a value has the wrong type, secrets that could not be read or are kept
// for this run only; empty when all went well.
QString startNotice(const Store *store);

// The scene of a list whose id is id; none when there is none (or id is empty).
std::optional<Scene> _focus(const QList<Scene> &scenes, const std::optional<QString> &id);

} // namespace vorela
