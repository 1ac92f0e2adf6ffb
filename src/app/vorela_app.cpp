#include "app/vorela_app.h"

#include "core/ports/appearance.h"
#include "ui/home/top_bar.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vorela {

VorelaApp::VorelaApp(QWidget *parent) : QWidget(parent) {
    setWindowTitle(kTitle);
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

VorelaApp::VorelaApp(Store *store, SearchService *search, StatusSource *status, AudioPlayer *audio,
                     HomeParts parts, QWidget *parent)
    : VorelaApp(parent) {
    m_store = store;
    m_search = search;
    m_status = status;
    m_audio = audio;
    m_parts = parts;
    m_home = new Home(store, search, status, audio, std::move(parts), this);
    layout()->addWidget(m_home);
}

void VorelaApp::setTitleInset(int px) {
    m_titleInset = px;
    if (m_home)
        m_home->setTitleInset(px);
}

void VorelaApp::followAppearance(Appearance *appearance) {
    if (!appearance)
        return;
    connect(appearance, &Appearance::changed, this, &VorelaApp::setDark);
    if (appearance->prefersDark() != K::palette().isDark)
        setDark(appearance->prefersDark());
}

bool VorelaApp::typing() const {
    QWidget *f = QApplication::focusWidget();
    if (!f || !m_home || !m_home->isAncestorOf(f) || m_home->searchField()->isAncestorOf(f))
        return false;
    if (const auto *e = qobject_cast<const QLineEdit *>(f))
        return !e->isReadOnly() && !e->text().isEmpty();
    if (const auto *e = qobject_cast<const QTextEdit *>(f))
        return !e->isReadOnly() && !e->document()->isEmpty();
    if (const auto *e = qobject_cast<const QPlainTextEdit *>(f))
        return !e->isReadOnly() && !e->document()->isEmpty();
    return false;
}

void VorelaApp::setDark(bool dark) {
    m_wantDark = dark;
    if (dark == K::palette().isDark)
        return;
    if (typing()) {
        if (!m_waiting) {
            m_waiting = true;
            connect(
                qApp, &QApplication::focusChanged, this,
                [this] {
                    // After the focus change is done: the switch replaces the widgets in it.
                    QTimer::singleShot(0, this, [this] {
                        m_waiting = false;
                        setDark(m_wantDark);
                    });
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    K::setPalette(dark ? K::Palette::dark() : K::Palette::light());
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app);
    // The screen's parts took their colours into style sheets when they were made: they are
    // made again, from the picks of the screen that goes (the search, and its index, stay).
    if (Home *old = m_home) {
        auto *fresh = new Home(m_store, m_search, m_status, m_audio, m_parts, this);
        fresh->setTitleInset(m_titleInset);
        fresh->setMode(old->catMode());
        if (old->pickedDay())
            fresh->pickDay(*old->pickedDay());
        if (old->pickedCat())
            fresh->pickCat(*old->pickedCat());
        if (const auto scene = old->pickedSceneId() ? old->scene() : std::nullopt)
            fresh->pickScene(*scene);
        if (const auto draft = old->pickedDraftPath() ? old->draft() : std::nullopt)
            fresh->pickDraft(*draft);
        QString query = old->searchField()->text();
        if (query.isEmpty())
            query = old->query();
        if (!query.isEmpty()) {
            fresh->searchField()->lineEdit()->setText(query);
            fresh->typeSearch(query);
        }
        const bool hadFocus = old->isAncestorOf(QApplication::focusWidget());
        delete layout()->replaceWidget(old, fresh);
        m_home = fresh;
        delete old;
        fresh->rebuild();
        if (hadFocus)
            fresh->setFocus(Qt::OtherFocusReason);
    }
    // Windows and dialogs that paint from the palette show the new one.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->update();
}

VorelaApp *VorelaApp::failed(const QString &message, QWidget *parent) {
    auto *app = new VorelaApp(parent);
    app->m_failure = message;
    auto *hint = new Hint(QStringLiteral("sleep"), QStringLiteral("阿禾没能启动"), message, app);
    hint->setObjectName(QStringLiteral("startupFailure"));
    app->layout()->addWidget(hint);
    return app;
}

void VorelaApp::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), m_home ? K::sage : K::paper);
}

} // namespace vorela
