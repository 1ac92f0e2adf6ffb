#include "ui/detail/note_card.h"

#include "core/base/errors.h"
#include "core/library/templates.h"
#include "core/ports/desktop.h"
#include "core/storage/store.h"
#include "ui/shared/decorations.h"
#include "ui/shared/file_manager_words.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/md_view.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorela {

namespace {

// A small coral ring that turns while a note is being written.
class Ring : public QWidget {
public:
    Ring() {
        setFixedSize(18, 18);
        auto *t = new QTimer(this);
        t->setInterval(40);
        QObject::connect(t, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
        t->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(K::coral, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(2, 2, 14, 14), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

QToolButton *iconButton(Glyph g, const QString &tip) {
    auto *b = new QToolButton;
    b->setIcon(glyphIcon(g, 18, K::inkSoft));
    b->setIconSize({18, 18});
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

NoteCard::NoteCard(const Scene &scene, Store *store, Desktop *desktop, NoteMaker makeNote,
                   QWidget *parent)
    : BoxFrame(K::paper, K::blush, 16, parent), m_scene(scene), m_store(store),
      m_makeNote(std::move(makeNote)) {
    setObjectName(QStringLiteral("noteCard"));
    body()->setContentsMargins(20, 14, 14, 18);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(2);
    head->addWidget(new Label(catFolder(scene.category()), K::coral));
    head->addStretch(1);
    const QString note = scene.body();
    if (!note.isEmpty()) {
        m_copy = iconButton(Glyph::Copy, QStringLiteral("复制这份笔记"));
        connect(m_copy, &QToolButton::clicked, this, [this, desktop] {
            desktop->setClipboardText(QStringLiteral("# ") + m_scene.title() +
                                      QStringLiteral("\n\n") + m_scene.body());
            emit notice(QStringLiteral("复制好了，可以直接粘到微信 / 飞书"), 4000);
        });
        head->addWidget(m_copy);
    }
    // The recorded path may be another computer's: the note is shown where it lies here.
    const QString file =
        store && store->library() ? store->library()->notePath(scene.file()) : scene.file();
    if (!file.isEmpty()) {
        m_reveal = iconButton(Glyph::Folder, revealNoteText());
        connect(m_reveal, &QToolButton::clicked, this, [this, desktop, file] {
            QPointer<NoteCard> self(this);
            desktop->revealFile(file, [self, file] {
                if (self)
                    emit self->notice(Desktop::noFileManagerText(file), 6000);
            });
        });
        head->addWidget(m_reveal);
    }
    m_redo = new QToolButton;
    m_redo->setObjectName(QStringLiteral("redoNote"));
    m_redo->setText(note.isEmpty() ? QStringLiteral("按模板整理") : QStringLiteral("重新整理"));
    m_redo->setCursor(Qt::PointingHandCursor);
    m_redo->setAutoRaise(true);
    m_redo->setFont(K::font(13, QFont::Medium));
    m_redo->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 6px; }")
            .arg(K::coral.name()));
    connect(m_redo, &QToolButton::clicked, this, [this] {
        if (!m_busy)
            _redo();
    });
    head->addWidget(m_redo);
    m_ring = new Ring;
    m_ring->hide();
    head->addWidget(m_ring);
    body()->addLayout(head);
    body()->addSpacing(4);

    if (!note.isEmpty()) {
        m_view = new MdView(note);
        body()->addWidget(m_view);
    } else {
        body()->addWidget(
            makeLabel(QStringLiteral("这段还没按类别整理过。"), K::font(14), K::muted));
    }
}

void NoteCard::setBusy(bool busy) {
    m_busy = busy;
    m_redo->setVisible(!busy);
    m_ring->setVisible(busy);
}

QCoro::Task<> NoteCard::_redo() {
    QPointer<NoteCard> self(this);
    setBusy(true);
    Scene scene = m_scene; // its new body shows in every list that holds the scene
    Store *store = m_store;
    try {
        // A copy: the card may be gone before the note is written.
        const NoteMaker maker = m_makeNote;
        if (!maker || !store || !store->library())
            throw Error(QStringLiteral("还没连上模型"));
        const QString body = co_await maker(scene);
        scene.set("body", jstr(body));
        co_await store->putScene(scene);
    } catch (const std::exception &e) {
        if (self)
            emit self->notice(QStringLiteral("没整理成：") + errorText(e), 4000);
    }
    if (self)
        self->setBusy(false);
}

} // namespace vorela
