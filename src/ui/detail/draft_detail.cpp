#include "ui/detail/draft_detail.h"

#include "core/ports/desktop.h"
#include "core/retrieval/drafts.h"
#include "core/retrieval/retrieval_text.h"
#include "ui/columns/draft_row.h"
#include "ui/shared/box_frame.h"
#include "ui/shared/decorations.h"
#include "ui/shared/file_manager_words.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/md_view.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vorela {

namespace {

QHash<QString, int> &scrollPositions() {
    static QHash<QString, int> positions;
    return positions;
}

QPushButton *button(const QString &text, Glyph g) {
    auto *b = new QPushButton(glyphIcon(g, 16, K::coral), text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(K::font(13, QFont::Medium));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px "
                                    "solid %2; border-radius: 15px; padding: 5px 14px; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg(K::coral.name(), K::blush.name(), K::sand.name()));
    return b;
}

} // namespace

DraftDetail::DraftDetail(const Draft &draft, Desktop *desktop, int top, QWidget *parent)
    : QScrollArea(parent), m_draft(draft) {
    setObjectName(QStringLiteral("draftDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(32, top, 32, 32);
    col->setSpacing(0);
    // Taken in while empty, so the page is laid out once, at the pane's width (see SceneDetail).
    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on: keep the panel's colour

    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addWidget(new Chip2(QStringLiteral("成稿")));
    auto *clock = new QLabel;
    clock->setPixmap(glyphIcon(Glyph::Clock, 15, K::muted).pixmap(15, 15));
    meta->addWidget(clock);
    meta->addWidget(makeLabel(draft.when, K::font(13), K::inkSoft));
    meta->addStretch(1);
    col->addLayout(meta);
    col->addSpacing(14);

    auto *title = makeLabel(draft.title, K::title(26).font, K::ink, 1.3, true);
    title->setObjectName(QStringLiteral("draftTitle"));
    col->addWidget(title);
    col->addSpacing(4);
    col->addWidget(new Squiggle(96));
    col->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_copy = button(QStringLiteral("拷贝正文"), Glyph::Copy);
    m_reveal = button(revealInFileManagerText(), Glyph::Folder);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_reveal);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addSpacing(18);
    connect(m_copy, &QPushButton::clicked, this, [this, desktop] {
        desktop->setClipboardText(trimWide(draftBodyText(m_draft.text)));
        emit notice(QStringLiteral("正文复制好了"), 2000);
    });
    connect(m_reveal, &QPushButton::clicked, this, [this, desktop] {
        QPointer<DraftDetail> self(this);
        const QString file = m_draft.file;
        revealDraft(desktop, file, [self, file] {
            if (self)
                emit self->notice(Desktop::noFileManagerText(file), 6000);
        });
    });

    auto *box = new BoxFrame(K::paper, K::blush, 16);
    box->body()->setContentsMargins(22, 20, 22, 20);
    m_view = new MdView(draft.text);
    box->body()->addWidget(m_view);
    col->addWidget(box);
    col->addStretch(1);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_restored)
            scrollPositions().insert(m_draft.file, v);
    });
}

void DraftDetail::showEvent(QShowEvent *e) {
    QScrollArea::showEvent(e);
    if (m_restored)
        return;
    QTimer::singleShot(0, this, [this] {
        verticalScrollBar()->setValue(scrollPositions().value(m_draft.file, 0));
        m_restored = true;
    });
}

} // namespace vorela
