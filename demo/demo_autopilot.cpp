#include "demo_autopilot.h"

#include "app/vorela_app.h"
#include "core/storage/store.h"
#include "core/sync/sync.h"
#include "ui/ask/ask_box.h"
#include "ui/detail/player.h"
#include "ui/dialogs/card_picker.h"
#include "ui/home/card_status.h"
#include "ui/home/home.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <cstdio>

namespace vorela {

namespace {

constexpr int kTickMs = 250;
constexpr int kSyncShotMs = 3000;
constexpr qint64 kGiveUpMs = 240000; // the whole tour

QElapsedTimer &clock() {
    static QElapsedTimer c;
    if (!c.isValid())
        c.start();
    return c;
}

void say(const QString &text) {
    std::fprintf(stderr, "vorela-demo tour %5.1fs: %s\n", clock().elapsed() / 1000.0,
                 text.toUtf8().constData());
}

template <typename T> T *visibleTopLevel() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

const QString kQuestion = QStringLiteral("我跟李经理谈代理价格是哪一段？");

} // namespace

DemoAutopilot::DemoAutopilot(QWidget *window, VorelaApp *root, Syncer *syncer, QObject *parent)
    : QObject(parent), m_window(window), m_root(root), m_syncer(syncer),
      m_folder(qEnvironmentVariable("VORELA_DEMO_TOUR")) {
    if (m_folder.isEmpty() || !root || !root->home() || !syncer)
        return;
    QDir().mkpath(m_folder);
    m_started = QDateTime::currentDateTime();
    say(QStringLiteral("screenshots go to ") + m_folder);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

void DemoAutopilot::go(Step step, int waitMs) {
    m_step = step;
    m_waitUntil = QDateTime::currentDateTime().addMSecs(waitMs);
}

void DemoAutopilot::shot(const QString &name) {
    if (!m_window)
        return;
    QPixmap picture;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() != u"offscreen"_qs && screen) {
        picture = screen->grabWindow(0); // with every dialog as the user sees it
    } else {
        // No screen to grab: the window, with the dialogs painted where they stand.
        picture = m_window->grab();
        QPainter p(&picture);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w == m_window || !w->isVisible() || !w->isWindow())
                continue;
            const QPoint at = w->geometry().topLeft() - m_window->geometry().topLeft();
            p.drawPixmap(at, w->grab());
        }
    }
    const QString path = m_folder + u'/' + name + QStringLiteral(".png");
    picture.save(path);
    say(QStringLiteral("shot ") + path);
}

void DemoAutopilot::logStatus() {
    if (!m_root || !m_root->status())
        return;
    const auto [title, detail] = cardStatus(m_root->status()->input());
    const QString line = title + QStringLiteral(" | ") + detail;
    if (line != m_lastStatus) {
        m_lastStatus = line;
        say(QStringLiteral("status: ") + line);
    }
}

void DemoAutopilot::tick() {
    logStatus();
    if (!m_root || !m_syncer || m_step == Step::Done)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_started.msecsTo(now) > kGiveUpMs) {
        say(QStringLiteral("gave up waiting; the tour ends here"));
        shot(QStringLiteral("99-gave-up"));
        go(Step::Done);
        QApplication::exit(2);
        return;
    }
    if (now < m_waitUntil)
        return;
    Home *home = m_root->home();
    Store *store = home->store();

    switch (m_step) {
    case Step::Picker: {
        CardPicker *picker = visibleTopLevel<CardPicker>();
        if (!picker)
            return;
        if (picker->scanning() || !picker->choices() || picker->choices()->size() < 2)
            return;
        if (m_lastSyncShot.isNull()) { // first sight: let it settle, then take it
            m_lastSyncShot = now;
            go(Step::Picker, 800);
            return;
        }
        shot(QStringLiteral("01-picker"));
        picker->pick(0);
        m_lastSyncShot = now;
        go(Step::Syncing, 500);
        return;
    }
    case Step::Syncing: {
        if (m_lastSyncShot.msecsTo(now) >= kSyncShotMs) {
            shot(QStringLiteral("02-sync-%1").arg(++m_syncShots, 2, 10, QChar(u'0')));
            m_lastSyncShot = now;
        }
        const bool done = store->pending().isEmpty() && !store->recs().all().empty();
        if (done && !m_syncer->busy())
            go(Step::Day, 1000);
        return;
    }
    case Step::Day: {
        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_qs);
        home->setMode(false);
        home->pickDay(today);
        QList<Scene> todays;
        for (const Scene &s : store->scenes())
            if (s.dayKey() == today)
                todays.prepend(s); // oldest first
        if (!todays.isEmpty())
            home->pickScene(todays.front());
        go(Step::Play, 1200);
        shot(QStringLiteral("03-day"));
        return;
    }
    case Step::Play: {
        if (const std::optional<Scene> s = home->scene()) {
            const QList<QStringList> lines = s->text();
            home->player()->playFile(store->playableAudio(s->stem), s->stem,
                                     lines.isEmpty() ? QString() : lines[0].value(0), s->offset());
        }
        go(Step::Search, 3000);
        return;
    }
    case Step::Search: {
        if (home->player()->playing() || home->player()->position() > 0)
            say(QStringLiteral("playing %1 at %2 ms of %3 ms")
                    .arg(home->player()->recording().value_or(QString()))
                    .arg(home->player()->position())
                    .arg(home->player()->duration()));
        else
            say(QStringLiteral("the player did not start"));
        shot(QStringLiteral("04-playing"));
        home->player()->toggle();
        home->searchField()->lineEdit()->setText(QStringLiteral("排骨"));
        if (home->query().isEmpty())
            home->typeSearch(QStringLiteral("排骨"));
        go(Step::Ask, 1500);
        return;
    }
    case Step::Ask: {
        if (!m_searched) {
            shot(QStringLiteral("05-search"));
            home->clearSearch();
            m_searched = true;
            go(Step::Ask, 1000);
            return;
        }
        if (AskBox *box = AskBox::forKey(home->askKey())) {
            box->state()->setOpen(true);
            box->state()->setInput(kQuestion);
            box->state()->ask();
            say(QStringLiteral("asked: ") + kQuestion);
        } else {
            say(QStringLiteral("no ask panel on this screen"));
        }
        go(Step::Handoff, 1000);
        return;
    }
    case Step::Handoff: {
        AskBox *box = AskBox::forKey(home->askKey());
        if (box && box->state()->busy())
            return;
        if (!m_handedOff) {
            if (box && !box->state()->msgs().isEmpty())
                say(QStringLiteral("answer: ") + box->state()->msgs().back()->text.left(120) +
                    QStringLiteral(" | found %1").arg(box->state()->msgs().back()->found.size()));
            shot(QStringLiteral("06-ask"));
            m_handedOff = true;
            home->openHandoff();
            go(Step::Handoff, 1500);
            return;
        }
        shot(QStringLiteral("07-handoff"));
        go(Step::Done);
        say(QStringLiteral("tour finished"));
        QTimer::singleShot(500, qApp, [] { QApplication::exit(0); });
        return;
    }
    case Step::Done:
        return;
    }
}

} // namespace vorela
