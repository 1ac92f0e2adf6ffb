#include "ui/ask/ask_bubbles.h"

#include "ui/ask/found_card.h"
#include "ui/shared/box_frame.h"
#include "ui/shared/decorations.h"
#include "ui/shared/file_manager_words.h"
#include "ui/shared/md_view.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorela {

namespace {

// A word-wrapped label that asks for the width its longest line needs, up to a limit. A plain
// word-wrapped QLabel guesses a narrow "pleasant" width instead and wraps a short question
// after a dozen characters.
class FittedLabel : public QLabel {
public:
    FittedLabel(const QString &text, int maxWidth) : QLabel(text), m_maxWidth(maxWidth) {}
    QSize sizeHint() const override {
        const int w = std::min(naturalWidth(), m_maxWidth);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override {
        const int w = std::min(naturalWidth(), 80);
        return {w, heightForWidth(w)};
    }

private:
    int naturalWidth() const {
        const QFontMetrics fm(font());
        int w = 0;
        for (const QString &line : text().split(u'\n'))
            w = std::max(w, fm.horizontalAdvance(line));
        const QMargins m = contentsMargins();
        return w + 2 * margin() + m.left() + m.right() + 2;
    }
    int m_maxWidth;
};

} // namespace

UserBubble::UserBubble(const AskMsgPtr &msg, QWidget *parent) : QWidget(parent), m_msg(msg) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(40, 0, 0, 0);
    row->addStretch(1);
    auto *box = new BoxFrame(K::rose, Qt::transparent, 14);
    box->body()->setContentsMargins(12, 8, 12, 8);
    auto *label = new FittedLabel(msg->text, kMaxWidth - 24);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(K::font(14));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(K::ink.name()));
    box->body()->addWidget(label);
    box->setMaximumWidth(kMaxWidth);
    row->addWidget(box);
}

ReplyBubble::ReplyBubble(const AskMsgPtr &msg, AskBoxState *state, QWidget *parent)
    : QWidget(parent), m_msg(msg), m_state(state) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *mascot = new Mascot(msg->failed ? QStringLiteral("sleep") : QStringLiteral("wave"), 30);
    row->addWidget(mascot, 0, Qt::AlignTop);

    auto *box =
        msg->failed ? new BoxFrame(K::cream, K::butter, 14) : new BoxFrame(K::sand, K::rule, 14);
    box->body()->setContentsMargins(14, 10, 14, 10);
    box->body()->setSpacing(8);
    row->addWidget(box, 1);

    if (msg->failed) {
        auto *label = new QLabel(msg->text);
        label->setObjectName(QStringLiteral("text"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFont(K::font(14));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(K::ochre.name()));
        box->body()->addWidget(label);
        return;
    }

    auto *md = new MdView(msg->text);
    md->setObjectName(QStringLiteral("text"));
    box->body()->addWidget(md);
    for (const QString &id : msg->found) {
        const auto scene = state ? state->byId(id) : std::nullopt;
        if (!scene)
            continue;
        QPointer<AskBoxState> guard(state);
        box->body()->addWidget(new FoundCard(*scene, [guard](const Scene &s) {
            if (guard)
                guard->openFound(s);
        }));
    }

    // The scenes found in the whole library and sent along: one small line that opens them.
    if (!msg->recalled.isEmpty()) {
        m_recalled = textButton(recalledLabel(msg->recalled), K::inkSoft);
        m_recalled->setObjectName(QStringLiteral("recalled"));
        m_recalled->setFont(K::font(12));
        m_recalled->setToolTip(QStringLiteral("阿禾回答时参考的录音，点开看是哪几段"));
        connect(m_recalled, &QPushButton::clicked, this, [this] {
            auto *menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("recalledMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (const Recalled &r : m_msg->recalled) {
                const QString when = r.scene.startText().mid(5, 11).replace(u'T', u' ');
                QAction *a = menu->addAction(
                    when + QStringLiteral("  ") + r.scene.title() +
                    (r.why.isEmpty() ? QString()
                                     : QStringLiteral("（") + r.why + QStringLiteral("）")));
                const Scene scene = r.scene;
                connect(a, &QAction::triggered, this, [this, scene] {
                    if (m_state)
                        m_state->openFound(scene);
                });
            }
            menu->popup(m_recalled->mapToGlobal(QPoint(0, m_recalled->height())));
        });
        auto *line = new QHBoxLayout;
        line->addWidget(m_recalled);
        line->addStretch(1);
        box->body()->addLayout(line);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    m_save = textButton(QString(), K::inkSoft);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->saveDraft(m_msg);
    });
    buttons->addWidget(m_save);
    m_copy = textButton(QStringLiteral("拷贝"), K::inkSoft);
    m_copy->setObjectName(QStringLiteral("copy"));
    setButtonIcon(m_copy, PanelIcon::Copy, K::inkSoft, 15);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->copy(m_msg->text);
    });
    buttons->addWidget(m_copy);
    box->body()->addLayout(buttons);
    refresh();
}

void ReplyBubble::refresh() {
    if (!m_save)
        return;
    const bool saved = m_state && !m_state->savedPath(m_msg.get()).isEmpty();
    if (saved) {
        // The text carries the tick; an icon beside it would read as a second one.
        m_save->setText(QStringLiteral("已存 ✓"));
        m_save->setToolTip(revealInFileManagerText());
        m_save->setStyleSheet(m_save->styleSheet().replace(K::inkSoft.name(), K::coral.name()));
        m_save->setIcon(QIcon());
    } else {
        m_save->setText(QStringLiteral("存成稿"));
        m_save->setToolTip(QStringLiteral("存进资料文件夹的「成稿」"));
        setButtonIcon(m_save, PanelIcon::Save, K::inkSoft, 15);
    }
}

QString recalledLabel(const QList<Recalled> &recalled) {
    QString why;
    for (const Recalled &r : recalled)
        if (!r.why.isEmpty()) {
            why = r.why;
            break;
        }
    return QStringLiteral("参考了 %1 段").arg(recalled.size()) +
           (why.isEmpty() ? QString() : QStringLiteral("：") + why);
}

QList<FoundCard *> ReplyBubble::cards() const {
    return findChildren<FoundCard *>();
}

QString ReplyBubble::shownText() const {
    if (auto *md = findChild<MdView *>(QStringLiteral("text")))
        return md->markdown();
    if (auto *label = findChild<QLabel *>(QStringLiteral("text")))
        return label->text();
    return {};
}

} // namespace vorela
