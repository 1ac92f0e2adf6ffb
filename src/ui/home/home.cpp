#include "ui/home/home.h"

#include "core/analysis/llm.h"
#include "core/ports/audio_player.h"
#include "ui/ask/ask_box.h"
#include "ui/columns/list_column.h"
#include "ui/detail/player.h"
#include "ui/home/card_status.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"
#include "ui/shared/after_paint.h"
#include "ui/shared/decorations.h"
#include "ui/shared/hint.h"
#include "ui/shared/soft_shadow.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QUuid>
#include <QVBoxLayout>

#include <utility>

namespace vorela {

// ---- Home ----

Home::Home(Store *store, SearchService *search, StatusSource *status, AudioPlayer *audio,
           HomeParts parts, QWidget *parent)
    : QWidget(parent), m_store(store), m_searchService(search), m_status(status),
      m_parts(std::move(parts)), m_searchTimer(new QTimer(this)), m_player(new Player(audio, this)),
      m_askKey(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // Fill what the caller left out with the stand-ins.
    const HomeParts d = HomeParts::defaults();
    if (!m_parts.dayNav)
        m_parts.dayNav = d.dayNav;
    if (!m_parts.catNav)
        m_parts.catNav = d.catNav;
    if (!m_parts.dayColumn)
        m_parts.dayColumn = d.dayColumn;
    if (!m_parts.catColumn)
        m_parts.catColumn = d.catColumn;
    if (!m_parts.searchColumn)
        m_parts.searchColumn = d.searchColumn;
    if (!m_parts.draftColumn)
        m_parts.draftColumn = d.draftColumn;
    if (!m_parts.sceneDetail)
        m_parts.sceneDetail = d.sceneDetail;
    if (!m_parts.draftDetail)
        m_parts.draftDetail = d.draftDetail;
    if (!m_parts.playerBar)
        m_parts.playerBar = d.playerBar;

    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);
    // The typing pauses: the query is searched afresh (the service keeps its answer while it
    // shows).
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_query = m_pendingQuery;
        if (m_searchService)
            m_searchService->forgetAnswers();
        scheduleRebuild();
    });
    if (m_store) {
        connect(m_store, &Store::changed, this, &Home::storeChanged);
        // Where the secrets are kept went wrong later in the run (a keyring that stopped
        // answering): said at once, for as long as the notices at start.
        connect(m_store, &Store::notice, this,
                [this](const QString &text) { notify(text, kStartNoticeMs); });
    }
    if (m_status)
        connect(m_status, &StatusSource::changed, this, &Home::refreshStatus);
    connect(m_player, &Player::changed, this, &Home::rebuildPlayerArea);
    buildShell();
    installKeys();
    rebuild();
    // What went wrong while the store was read, once the screen shows (with a big library,
    // once its older results are in too: scenes left out may be among them).
    const auto tellStart = [this] {
        if (const QString text = startNotice(m_store); !text.isEmpty())
            notify(text, kStartNoticeMs);
    };
    if (m_store && m_store->loading())
        connect(m_store, &Store::loaded, this, tellStart, Qt::SingleShotConnection);
    else
        QTimer::singleShot(0, this, tellStart);
}

Home::~Home() {
    m_searchTimer->stop();
    // Releasing the audio reports a last position; this screen is half torn down by then and
    // must not rebuild its player area from it.
    disconnect(m_player, nullptr, this, nullptr);
    m_player->blockSignals(true);
    if (m_player->audio())
        m_player->audio()->release();
}

// ---- actions ----

void Home::setMode(bool byCategory) {
    m_catMode = byCategory;
    m_pickedSceneId.reset();
    m_pickedDraftPath.reset();
    scheduleRebuild();
}

void Home::pickDay(const QString &day) {
    m_pickedDay = day;
    m_pickedSceneId.reset();
    m_pickedDraftPath.reset();
    scheduleRebuild();
}

void Home::pickCat(const QString &cat) {
    if (cat == kDrafts && m_store)
        m_store->refreshDrafts();
    m_pickedCat = cat;
    m_pickedSceneId.reset();
    m_pickedDraftPath.reset();
    scheduleRebuild();
}

void Home::pickScene(const Scene &scene) {
    m_pickedSceneId = scene.id();
    m_pickedDraftPath.reset();
    scheduleRebuild();
}

void Home::pickDraft(const Draft &draft) {
    m_pickedDraftPath = draft.file;
    scheduleRebuild();
}

void Home::openFound(const Scene &found) {
    // The scene may live in the hit list that resetting the search drops.
    const Scene scene = found;
    resetSearch();
    m_catMode = false;
    m_pickedDay = scene.dayKey();
    m_pickedSceneId = scene.id();
    m_pickedDraftPath.reset();
    scheduleRebuild();
    if (!wide())
        openNarrow(scene);
}

void Home::typeSearch(const QString &text) {
    m_searchTimer->stop();
    m_pendingQuery = text;
    m_searchTimer->start();
}

void Home::resetSearch() {
    m_searchTimer->stop();
    if (m_search)
        m_search->clear();
    m_query.clear();
    m_pendingQuery.clear();
    if (m_searchService)
        m_searchService->forgetAnswers();
}

void Home::clearSearch() {
    resetSearch();
    scheduleRebuild();
}

void Home::storeChanged() {
    // A save of records and settings (every step of a pass) changes nothing the lists show:
    // the status line follows it on its own, and the user's place in the lists stays. The
    // search service follows the store on its own (the hits of the query shown included).
    if (m_store && m_builtVersion && *m_builtVersion == m_store->viewVersion())
        return;
    m_days.reset();
    m_cats.reset();
    scheduleRebuild();
}

void Home::setAskPanel(QWidget *panel,
                       std::function<void(const Scene &, const QString &, const QString &)> quick) {
    m_askPanel = panel;
    m_askQuick = std::move(quick);
}

void Home::quickAction(const Scene &scene, const QString &label, const QString &prompt) {
    if (!m_askPanel || !m_askQuick) {
        notify(QStringLiteral("先回到按天或按类别的列表，再点一次"), kQuickNoticeMs);
        return;
    }
    if (!wide() && pageDepth() > 0)
        popPage();
    m_askQuick(scene, label, prompt);
}

void Home::openHandoff() {
    const auto d = day();
    if (m_parts.showHandoff)
        m_parts.showHandoff(this, m_store, d.value_or(QString()), scenes());
}

void Home::openNarrow(const Scene &scene) {
    DetailArgs a{
        m_store,
        scene,
        std::nullopt,
        m_player,
        24,
        [this](const Scene &s, const QString &l, const QString &p) { quickAction(s, l, p); },
        searching() ? m_query : QString(),
        nullptr};
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_parts.sceneDetail(a), 1);
    if (m_player->recording())
        if (QWidget *bar = m_parts.playerBar(m_player))
            col->addWidget(bar);
    pushPage(scene.title(), body);
}

void Home::openNarrowDraft(const Draft &draft) {
    DetailArgs a{m_store, std::nullopt, draft, m_player, 24, nullptr, {}, nullptr};
    pushPage(draft.title, m_parts.draftDetail(a));
}

// ---- pages ----

void Home::pushPage(const QString &title, QWidget *body) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pushedPage"));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget(page);
    bar->setFixedHeight(52);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8 + m_titleInset, 0, 16, 0);
    auto *back = new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("back"), bar);
    back->setToolTip(QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("backButton"));
    row->addWidget(back);
    auto *t = new QLabel(title, bar);
    t->setFont(K::font(16, QFont::DemiBold));
    row->addWidget(t, 1);
    col->addWidget(bar);
    col->addWidget(body, 1);
    connect(back, &QAbstractButton::clicked, this, &Home::popPage);
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
}

int Home::pageDepth() const {
    return m_pages->count() - 1;
}

void Home::popPage() {
    if (m_pages->count() <= 1)
        return;
    QWidget *top = m_pages->widget(m_pages->count() - 1);
    m_pages->removeWidget(top);
    top->deleteLater();
    m_pages->setCurrentIndex(m_pages->count() - 1);
}

// ---- notices ----

static QString noticeStyle(int rightPadding) {
    return QStringLiteral("#notice { background: %1; color: %2; border-radius: 10px;"
                          " padding: 10px %3px 10px 18px; }")
        .arg(K::ink.name(), K::paper.name())
        .arg(rightPadding);
}

void Home::notify(const QString &text, int ms) {
    notify(text, ms, QString(), nullptr);
}

void Home::notify(const QString &text, int ms, const QString &actionLabel,
                  std::function<void()> action) {
    m_noticeAction = std::move(action);
    const bool withAction = m_noticeAction && !actionLabel.isEmpty();
    m_noticeButton->setText(actionLabel);
    m_noticeButton->setVisible(withAction);
    const int buttonWidth = withAction ? m_noticeButton->sizeHint().width() : 0;
    m_notice->setStyleSheet(noticeStyle(withAction ? buttonWidth + 18 + 8 : 18));
    m_notice->setText(text);
    m_notice->adjustSize();
    placeNotice();
    m_notice->show();
    m_notice->raise();
    m_noticeTimer->start(ms);
}

void Home::placeNotice() {
    const QSize s = m_notice->sizeHint();
    const int x = (width() - s.width()) / 2;
    int y = height() - s.height() - 24;
    // Never over an ask input on screen: the user may be typing there.
    for (const AskBox *box : findChildren<AskBox *>()) {
        const QLineEdit *input = box->inputField();
        if (!input || !input->isVisible())
            continue;
        const QRect field(input->mapTo(this, QPoint(0, 0)), input->size());
        if (field.intersects(QRect(x, y, s.width(), s.height())))
            y = std::min(y, field.top() - s.height() - 12);
    }
    m_notice->setGeometry(x, y, s.width(), s.height());
    if (!m_noticeButton->isHidden()) {
        const QSize b = m_noticeButton->sizeHint();
        m_noticeButton->setGeometry(s.width() - 12 - b.width(), (s.height() - b.height()) / 2,
                                    b.width(), b.height());
    }
}

QString Home::noticeText() const {
    return m_notice->isVisible() ? m_notice->text() : QString();
}

QAbstractButton *Home::noticeAction() const {
    return m_notice->isVisible() && m_noticeButton->isVisibleTo(m_notice) ? m_noticeButton
                                                                          : nullptr;
}

void Home::openSettings() {
    if (m_parts.showSettings)
        m_parts.showSettings(this);
}

QString Home::arrivalDay() {
    return QDate::currentDate().toString(Qt::ISODate);
}

void Home::setTitleInset(int px) {
    m_titleInset = px;
    if (m_topBar && m_topBar->layout())
        m_topBar->layout()->setContentsMargins(14 + px, 0, 12, 1);
}

void Home::setSearchDelay(int ms) {
    m_searchTimer->setInterval(ms);
}

// ---- building ----

void Home::buildShell() {
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_root = new QWidget(this);
    m_pages->addWidget(m_root);
    m_layouts = new QStackedLayout(m_root);
    m_layouts->setContentsMargins(0, 0, 0, 0);

    m_search =
        new SearchField([this](const QString &t) { typeSearch(t); }, [this] { clearSearch(); });
    const CardStatusInput status = m_status ? m_status->input() : CardStatusInput{};

    // Wide: sidebar | paper panel, then the player bar area.
    m_wideRoot = new QWidget;
    auto *wideCol = new QVBoxLayout(m_wideRoot);
    wideCol->setContentsMargins(0, 0, 0, 0);
    wideCol->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sideSwitch = new ModeSwitch(m_catMode, false, [this](bool v) { setMode(v); });
    auto *panel = new CardPanel(status, {[this] {
                                             if (m_parts.showCardPicker)
                                                 m_parts.showCardPicker(this);
                                         },
                                         [this] {
                                             if (m_parts.showSettings)
                                                 m_parts.showSettings(this);
                                         },
                                         [this] {
                                             if (m_status)
                                                 m_status->runSync();
                                         }});
    m_sidebar = new Sidebar(m_sideSwitch, m_search, nullptr, panel);
    row->addWidget(m_sidebar);
    auto *panelHolder = new ShadowHolder;
    auto *holderLayout = new QVBoxLayout(panelHolder);
    holderLayout->setContentsMargins(0, 12, 12, 12);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("mainPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(
        QStringLiteral("#mainPanel { background: %1; border-radius: 22px; }").arg(K::paper.name()));
    panelHolder->setShadowed(m_panel, {22, 28, QPoint(0, 4), QColor(0x1F, 0x4A, 0x44, 34)});
    m_panelRow = new QHBoxLayout(m_panel);
    m_panelRow->setContentsMargins(0, 0, 0, 0);
    m_panelRow->setSpacing(0);
    holderLayout->addWidget(m_panel);
    row->addWidget(panelHolder, 1);
    wideCol->addLayout(row, 1);
    m_playerArea = new QWidget;
    auto *playerCol = new QVBoxLayout(m_playerArea);
    playerCol->setContentsMargins(0, 0, 0, 0);
    m_playerArea->hide();
    wideCol->addWidget(m_playerArea);
    m_layouts->addWidget(m_wideRoot);

    // Narrow: top bar, search, chip strip, list.
    m_narrowRoot = new QWidget;
    m_narrowColumn = new QVBoxLayout(m_narrowRoot);
    m_narrowColumn->setContentsMargins(0, 0, 0, 0);
    m_narrowColumn->setSpacing(0);
    m_topBar = new TopBar(status, {[this] {
                                       if (m_parts.showCardPicker)
                                           m_parts.showCardPicker(this);
                                   },
                                   [this] {
                                       if (m_parts.showSettings)
                                           m_parts.showSettings(this);
                                   },
                                   [this] { openHandoff(); }});
    m_narrowColumn->addWidget(m_topBar);
    m_searchSlot = new QWidget;
    auto *searchRow = new QHBoxLayout(m_searchSlot);
    searchRow->setContentsMargins(12, 8, 12, 0);
    m_narrowColumn->addWidget(m_searchSlot);
    m_compactSwitch = new ModeSwitch(m_catMode, true, [this](bool v) { setMode(v); });
    m_layouts->addWidget(m_narrowRoot);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setStyleSheet(noticeStyle(18));
    m_notice->setFont(K::font(13));
    m_notice->hide();
    m_noticeButton = new FlatButton(FlatButton::Kind::Text, QString(), QString(), m_notice);
    m_noticeButton->setObjectName(QStringLiteral("noticeAction"));
    m_noticeButton->setColors(Qt::transparent, K::blush);
    m_noticeButton->setMinHeight(28);
    m_noticeButton->hide();
    connect(m_noticeButton, &QAbstractButton::clicked, this, [this] {
        m_notice->hide();
        // Called after the notice is gone: the action may open a dialog over the window.
        if (auto action = std::exchange(m_noticeAction, nullptr))
            action();
    });
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
    m_built = true;
}

void Home::scheduleRebuild() {
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_rebuildQueued)
                rebuild();
        },
        Qt::QueuedConnection);
}

QList<PendingRecView> Home::placeholders() const {
    QList<PendingRecView> out;
    if (!m_status)
        return out;
    for (const PendingRecView &r : m_status->input().pending)
        if (pendingLine(r))
            out << r;
    return out;
}

void Home::refreshStatus() {
    if (!m_status)
        return;
    const CardStatusInput in = m_status->input();
    m_topBar->setStatus(in);
    m_sidebar->cardPanel()->setStatus(in);

    // The placeholder rows follow the stages, not the progress within one: a pass that only
    // moves a percentage touches nothing but the status line.
    // Their day is listed while there are any; the rows change only where that day shows.
    QString key;
    for (const PendingRecView &r : in.pending)
        if (pendingLine(r))
            key += r.stem + u'\n' + QString::number(int(r.stage)) + u'\n' + r.error + u'\n';
    if (key != m_placeholderKey) {
        const bool listedBefore = !m_placeholderKey.isEmpty();
        m_placeholderKey = key;
        const QString shown = QStringLiteral("day:") + arrivalDay();
        const bool rowsShown = m_lastWide ? m_middleKey == shown : m_narrowKey == shown;
        if (listedBefore != !key.isEmpty()) {
            m_days.reset();
            if (!m_inRebuild)
                scheduleRebuild();
        } else if (rowsShown && !m_inRebuild) {
            scheduleRebuild();
        }
    }

    // A refused key is said once when it comes, with the way to change it.
    const bool refused = keyRefused(in);
    if (refused && !m_keyRefused)
        notify(Llm::keyRefusedText(), kStartNoticeMs, QStringLiteral("打开设置"),
               [this] { openSettings(); });
    m_keyRefused = refused;

    // A sync engine's copy of a recording's file is told once, with the way to find it; once
    // looked at, the status line lets it go.
    if (!in.conflictPath.isEmpty() && in.conflictPath != m_conflictTold) {
        const QString path = in.conflictPath;
        if (m_parts.revealFile)
            notify(in.conflict, kStartNoticeMs, QStringLiteral("打开所在位置"), [this, path] {
                m_parts.revealFile(path);
                if (m_status)
                    m_status->dismissConflict();
            });
        else
            notify(in.conflict, kStartNoticeMs);
    }
    m_conflictTold = in.conflictPath;
}

void Home::rebuild() {
    m_rebuildQueued = false;
    const Rebuilding rebuilding(this);
    if (m_store)
        m_builtVersion = m_store->viewVersion();
    // Where keyboard focus was: it goes back there afterwards when that widget is still shown
    // (the ask panel's input moves into a new column with the panel).
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        focused = nullptr;
    const QString focusedName = focused ? focused->objectName() : QString();
    m_sideSwitch->setCatMode(m_catMode);
    m_compactSwitch->setCatMode(m_catMode);
    refreshStatus();
    if (wide() != m_lastWide) {
        // The other layout hosts the ask panel meanwhile: its columns are made afresh.
        m_middleKey.clear();
        m_narrowKey.clear();
    }
    m_lastWide = wide();
    if (m_lastWide)
        buildWide();
    else
        buildNarrow();
    m_layouts->setCurrentWidget(m_lastWide ? m_wideRoot : m_narrowRoot);
    rebuildPlayerArea();
    // The leading hits are shown: the rest are found after the paint.
    if (searching() && !hitsComplete())
        findRestLater();
    if (focused) {
        QWidget *now = QApplication::focusWidget();
        if (now != focused && (!now || now == this) && focused->isVisibleTo(this) &&
            focused->isEnabled())
            focused->setFocus(Qt::OtherFocusReason);
        else if (!focused->isVisibleTo(this) && !focusedName.isEmpty())
            refocusRemade(focused, focusedName);
    }
    emit rebuilt();
}

void Home::refocusRemade(QWidget *old, const QString &name) {
    // A control made again (the hand-off button of a column's header): focus goes to the new
    // one, not on to whatever follows the old one in the tab chain. The new one shows once its
    // layout has placed it, after this turn; the user has not moved focus since when it is
    // still where the old one's going left it.
    // Of several under that name (the narrow layout's chips), the one with the same label.
    QPointer<QWidget> handedTo = QApplication::focusWidget();
    QPointer<QWidget> gone = old;
    auto *button = qobject_cast<QAbstractButton *>(old);
    const QString label = button ? button->text() : QString();
    QMetaObject::invokeMethod(
        this,
        [this, handedTo, gone, name, label] {
            if (QApplication::focusWidget() != handedTo.data())
                return;
            QWidget *to = nullptr;
            for (QWidget *w : findChildren<QWidget *>(name)) {
                if (w == gone || !w->isVisible() || !w->isEnabled() ||
                    !(w->focusPolicy() & Qt::TabFocus))
                    continue;
                auto *b = qobject_cast<QAbstractButton *>(w);
                if (!to || (b && b->text() == label))
                    to = w;
            }
            if (to)
                to->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Home::releaseFocus(QWidget *leaving) {
    // Keyboard focus inside a part about to go would pass to the next widget in the tab chain
    // as that part hides (the mode switch, which takes Return): it waits on the screen itself.
    QWidget *f = QApplication::focusWidget();
    if (leaving && f && (f == leaving || leaving->isAncestorOf(f)))
        setFocus(Qt::OtherFocusReason);
}

void Home::buildWide() {
    m_sidebar->placeSearch(m_search);
    NavArgs nav;
    nav.store = m_store;
    // The list of days or categories is updated in place while the mode stays, so its scroll
    // position stays too.
    if (m_nav && m_navCats == m_catMode && m_sidebar->nav() == m_nav)
        nav.reuse = m_nav;
    if (m_catMode) {
        for (const auto &g : catsView())
            nav.entries << std::pair{g.first, int(g.second.size())};
        nav.draftCount = int(draftsList().size());
        // While a search is shown no day or category is what the middle column shows: the
        // sidebar marks none, and its mark comes back with the list once the search is left.
        nav.current = searching() ? QString() : cat().value_or(QString());
        nav.onPick = [this](const QString &c) { pickCat(c); };
        QWidget *made = m_parts.catNav(nav);
        if (made != nav.reuse) {
            releaseFocus(m_sidebar->nav());
            m_sidebar->setNav(made);
        }
        m_nav = made;
    } else {
        for (const auto &g : daysView())
            nav.entries << std::pair{g.first, int(g.second.size())};
        nav.current = searching() ? QString() : day().value_or(QString());
        nav.onPick = [this](const QString &d) { pickDay(d); };
        QWidget *made = m_parts.dayNav(nav);
        if (made != nav.reuse) {
            releaseFocus(m_sidebar->nav());
            m_sidebar->setNav(made);
        }
        m_nav = made;
    }
    m_navCats = m_catMode;

    // The middle column: offered for reuse, and brought up to date in place by the part when
    // it is of the kind the topic needs (making a column and moving the ask panel into it is
    // most of a day switch's cost); another day, category or query starts at the top of its
    // list. After the layout changed, the columns are made afresh.
    const QString middle = middleKey();
    const bool anotherList = m_middle && middle != m_middleKey;
    QWidget *reuse = (m_middle && !m_middleKey.isEmpty()) ? m_middle.data() : nullptr;
    if (auto *column = qobject_cast<ListColumn *>(reuse); column && middle != m_middleKey)
        column->startAtTop();
    QWidget *made = makeMiddle(false, reuse);
    m_middleKey = middle;
    if (made != m_middle) {
        if (m_middle) {
            releaseFocus(m_middle);
            delete m_panelRow->replaceWidget(m_middle, made); // the layout hands its old item back
            m_middle->hide();
            m_middle->deleteLater();
        } else {
            m_panelRow->insertWidget(0, made);
            auto *ruleLine = new QWidget;
            ruleLine->setFixedWidth(1);
            ruleLine->setAttribute(Qt::WA_StyledBackground);
            ruleLine->setStyleSheet(QStringLiteral("background: %1;").arg(K::rule.name()));
            m_panelRow->insertWidget(1, ruleLine);
        }
        m_middle = made;
    }
    m_middle->setFixedWidth(middleWidth(width()));

    // The detail pane: made again only when what it shows changed, so its scroll position,
    // text selection and a note being edited stay through passes that touch other scenes. When
    // another list came in (another day, category or query), that list is what the user waits
    // for: it is painted first and the scene it opens follows in the next turn.
    if (anotherList && m_detail)
        updateDetailLater();
    else
        updateDetail();
}

void Home::updateDetail() {
    const QString detail = detailKey();
    if (m_detail && detail == m_detailKey)
        return;
    QWidget *fresh = makeDetail();
    if (m_detail) {
        // The new detail takes the old one's place: measured at that size from the start,
        // its text is laid out once instead of at every size it passes through.
        fresh->resize(m_detail->size());
        releaseFocus(m_detail);
        delete m_panelRow->replaceWidget(m_detail, fresh);
        m_detail->hide();
        m_detail->deleteLater();
    } else {
        m_panelRow->addWidget(fresh, 1);
    }
    m_detail = fresh;
    m_detailKey = detail;
    keepScrollBarInCard(fresh);
}

void Home::updateDetailLater() {
    if (m_detailQueued)
        return;
    m_detailQueued = true;
    afterPaint(this, [this] {
        m_detailQueued = false;
        // What it should show is asked now: a rebuild meanwhile may have made it already, or
        // left the wide layout.
        if (m_lastWide && m_layouts->currentWidget() == m_wideRoot) {
            const Rebuilding rebuilding(this);
            updateDetail();
        }
    });
}

void Home::buildNarrow() {
    // The search field lives in the narrow search row while this layout shows.
    auto *searchRow = static_cast<QHBoxLayout *>(m_searchSlot->layout());
    if (searchRow->indexOf(m_search) < 0) {
        m_search->setParent(m_searchSlot);
        searchRow->addWidget(m_search);
        m_search->show();
    }
    // Keep the compact switch alive across rebuilds of the strip.
    m_compactSwitch->setParent(m_narrowRoot);
    m_compactSwitch->hide();
    // The strip of chips is small and made again; its sideways scroll position stays.
    int chipScroll = 0;
    if (m_chips) {
        if (auto *area = qobject_cast<QScrollArea *>(m_chips.data()))
            chipScroll = area->horizontalScrollBar()->value();
        releaseFocus(m_chips);
        m_narrowColumn->removeWidget(m_chips);
        m_chips->hide();
        m_chips->deleteLater();
    }
    if (!daysView().isEmpty() && !searching()) {
        m_chips = makeChips();
        m_narrowColumn->insertWidget(m_narrowColumn->indexOf(m_searchSlot) + 1, m_chips);
        if (auto *area = qobject_cast<QScrollArea *>(m_chips.data())) {
            area->widget()->adjustSize();
            area->horizontalScrollBar()->setValue(chipScroll);
        }
    }
    const QString key = middleKey();
    QWidget *reuse = (m_narrowList && key == m_narrowKey) ? m_narrowList.data() : nullptr;
    QWidget *made = makeMiddle(true, reuse);
    m_narrowKey = key;
    if (made != m_narrowList) {
        if (m_narrowList) {
            releaseFocus(m_narrowList);
            m_narrowColumn->removeWidget(m_narrowList);
            m_narrowList->hide();
            m_narrowList->deleteLater();
        }
        m_narrowList = made;
        m_narrowColumn->addWidget(m_narrowList, 1);
    }
}

void Home::rebuildPlayerArea() {
    // One bar while a recording is loaded in the wide layout; it follows the player itself,
    // so a position report never replaces it (a drag on its slider goes on undisturbed).
    const bool wanted = m_lastWide && m_player->recording();
    if (wanted == !m_playerBar.isNull())
        return;
    if (m_playerBar) {
        m_playerBar->hide();
        m_playerBar->deleteLater();
        m_playerBar = nullptr;
    }
    if (wanted) {
        m_playerBar = m_parts.playerBar(m_player);
        if (m_playerBar)
            m_playerArea->layout()->addWidget(m_playerBar);
    }
    m_playerArea->setVisible(!m_playerBar.isNull());
}

void Home::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    if (!m_built)
        return;
    if (wide() != m_lastWide) {
        rebuild();
    } else if (m_lastWide && m_middle) {
        m_middle->setFixedWidth(middleWidth(width()));
    }
    // Also a notice given before the screen was first shown (at its size then).
    if (!m_notice->isHidden())
        placeNotice();
}

void Home::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
}

} // namespace vorela
