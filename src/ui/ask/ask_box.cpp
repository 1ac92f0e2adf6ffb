#include "ui/ask/ask_box.h"

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/ports/desktop.h"
#include "core/retrieval/drafts.h"
#include "core/storage/store.h"
#include "ui/ask/ask_bubbles.h"
#include "ui/columns/list_column.h"
#include "ui/home/home.h"
#include "ui/shared/decorations.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vorela {

// ---- AskBoxState ----

AskBoxState::AskBoxState(QObject *parent) : QObject(parent) {}

void AskBoxState::setArgs(AskBoxArgs args) {
    const bool scopeChanged = m_hasScope && args.scope != m_args.scope;
    m_args = std::move(args);
    m_all.reset();
    m_hasScope = true;
    if (scopeChanged && !m_opening)
        clear();
    else
        emit changed();
}

void AskBoxState::setOpen(bool open) {
    if (m_open == open)
        return;
    m_open = open;
    emit changed();
    if (open)
        emit toBottom();
}

void AskBoxState::setInput(const QString &text) {
    m_input = text;
}

QList<Turn> AskBoxState::history() const {
    QList<Turn> turns;
    for (qsizetype i = 0; i + 1 < m_msgs.size(); ++i) {
        const AskMsg &q = *m_msgs[i];
        const AskMsg &a = *m_msgs[i + 1];
        if (q.mine && !a.mine && !a.failed)
            turns.append({q.content, a.content});
    }
    return turns;
}

void AskBoxState::ask(Ask a) {
    const bool fromInput = !a.show.has_value();
    const QString show = fromInput ? trim(m_input) : *a.show;
    if (show.isEmpty() || m_busy)
        return;
    const QString prompt = a.prompt.value_or(show);
    const std::optional<Scene> focus = a.focus ? a.focus : m_args.focus;
    // A quick action is about its scene: its label names no recording, nothing is recalled.
    const bool byMeaning = !a.prompt && m_args.recall && m_args.byMeaning;
    QList<Recalled> recalled;
    Json messages;
    if (!byMeaning) {
        if (!a.prompt)
            recalled = recalledFor(show, focus);
        messages = _messages(recalled, focus, prompt);
    }
    const int generation = m_generation;

    auto mine = std::make_shared<AskMsg>();
    mine->mine = true;
    mine->text = show;
    mine->content = prompt;
    m_msgs.append(mine);
    m_busy = true;
    m_open = true;
    if (fromInput) {
        m_input.clear();
        emit inputChanged();
    }
    emit changed();
    emit toBottom();

    AskMsg reply;
    reply.asked = show;
    reply.focus = focus;
    if (byMeaning) {
        _sendByMeaning(m_args.byMeaning, show, prompt, focus, generation, std::move(reply));
        return;
    }
    reply.recalled = std::move(recalled);
    _send(std::move(messages), generation, std::move(reply));
}

Json AskBoxState::_messages(const QList<Recalled> &recalled, const std::optional<Scene> &focus,
                            const QString &prompt) {
    QString style;
    if (m_args.store && m_args.store->library())
        style = m_args.store->library()->writingStyle();
    // The scenes found in the whole library go first, then those in view, within the
    // background's budget.
    QList<Scene> background;
    QSet<const Json *> taken;
    for (const Recalled &r : recalled)
        if (!taken.contains(r.scene.data.get()))
            taken.insert(r.scene.data.get()), background << r.scene;
    for (const Scene &s : std::as_const(m_args.scenes))
        if (!taken.contains(s.data.get()))
            taken.insert(s.data.get()), background << s;
    // The question's own bubble, last, makes no turn of the history.
    return buildAskMessages(allScenes(), focus, history(), prompt, background, style);
}

QCoro::Task<> AskBoxState::_sendByMeaning(AskBoxArgs::Meaning byMeaning, QString show,
                                          QString prompt, std::optional<Scene> focus,
                                          int generation, AskMsg reply) {
    QPointer<AskBoxState> self(this);
    QList<Scene> near;
    try {
        near = co_await byMeaning(show);
    } catch (const std::exception &) {
        // Without meaning, as when it is off.
    }
    if (!self || m_generation != generation)
        co_return;
    reply.recalled = recalledFor(show, focus, std::move(near));
    Json messages = _messages(reply.recalled, focus, prompt);
    co_await _send(std::move(messages), generation, std::move(reply));
}

QCoro::Task<> AskBoxState::_send(Json messages, int generation, AskMsg reply) {
    QPointer<AskBoxState> self(this);
    QString answer;
    QString failure;
    bool failed = false;
    try {
        // Held here: the client stays alive until its answer is in, whatever happens meanwhile.
        const std::shared_ptr<Llm> llm = m_args.llm;
        if (!llm)
            throw Error(QStringLiteral("模型还没准备好"));
        answer = co_await llm->chatMessages(std::move(messages), kTemperature);
    } catch (const std::exception &e) {
        failed = true;
        failure = errorText(e);
    }
    // The panel may be gone, or the conversation cleared, while the model was writing.
    if (!self || m_generation != generation)
        co_return;

    if (failed) {
        reply.failed = true;
        reply.text = QStringLiteral("没问成：") + failure;
    } else if (answer.isEmpty()) {
        reply.failed = true;
        reply.text = QStringLiteral("模型没回内容，再问一次试试。");
    } else {
        const Found found = parseFound(answer);
        reply.text = found.text.isEmpty() && !found.ids.isEmpty() ? QStringLiteral("找到这几段：")
                                                                  : found.text;
        reply.found = found.ids;
    }
    if (reply.failed) {
        reply.content = reply.text;
        reply.asked.clear();
        reply.focus.reset();
        reply.recalled.clear();
    } else {
        reply.content = answer;
    }
    m_msgs.append(std::make_shared<AskMsg>(std::move(reply)));
    m_busy = false;
    emit changed();
    emit toBottom();
}

void AskBoxState::quick(const Scene &scene, const QString &label, const QString &prompt) {
    if (m_busy) {
        snack(QStringLiteral("阿禾还在写上一条，写完再点"));
        return;
    }
    ask({label, prompt, scene});
}

void AskBoxState::clear() {
    ++m_generation;
    m_msgs.clear();
    m_saved.clear();
    m_busy = false;
    m_open = false;
    emit changed();
}

void AskBoxState::copy(const QString &text) {
    m_args.desktop->setClipboardText(text);
    snack(QStringLiteral("已复制"), 2000);
}

void AskBoxState::saveDraft(const AskMsgPtr &msg) {
    if (!msg || msg->mine || msg->failed)
        return;
    if (const QString path = m_saved.value(msg.get()); !path.isEmpty()) {
        QPointer<AskBoxState> self(this);
        revealDraft(m_args.desktop, path, [self, path] {
            if (self)
                self->snack(Desktop::noFileManagerText(path), 6000);
        });
        return;
    }
    Store *store = m_args.store;
    if (!store || !store->library()) {
        snack(QStringLiteral("资料文件夹还没准备好，没存成"));
        return;
    }
    try {
        const QString path =
            vorela::saveDraft(*store->library(), msg->text, msg->asked, msg->focus);
        m_saved.insert(msg.get(), path);
        store->refreshDrafts();
        snack(QStringLiteral("存进了资料文件夹的「成稿」：") + QFileInfo(path).fileName(), 5000);
    } catch (const std::exception &e) {
        snack(QStringLiteral("没存成：") + errorText(e));
        return;
    }
    emit changed();
}

void AskBoxState::openFound(const Scene &scene) {
    m_opening = true;
    if (m_args.onOpenFound)
        m_args.onOpenFound(scene);
    // The home screen rebuilds on the event loop; the flag outlives that rebuild.
    QTimer::singleShot(0, this, [this] { m_opening = false; });
}

QList<Recalled> AskBoxState::recalledFor(const QString &question, const std::optional<Scene> &focus,
                                         QList<Scene> byMeaning) {
    if (!m_args.recall)
        return {};
    RecallInput in;
    in.question = question;
    in.now = m_args.now ? m_args.now() : QDateTime::currentDateTime();
    Store *store = m_args.store;
    if (store && store->library())
        in.subjects = store->library()->subjects();
    const quint64 version = store ? store->viewVersion() : 0;
    if (!m_vocabulary || version != m_vocabularyVersion) {
        m_vocabulary =
            std::make_shared<const QStringList>(recallVocabulary(allScenes(), in.subjects));
        m_vocabularyVersion = version;
    }
    in.vocabulary = m_vocabulary;
    in.byMeaning = std::move(byMeaning);
    QList<Recalled> out;
    for (Recalled &r : m_args.recall(std::move(in)))
        if (!focus || r.scene.id() != focus->id() || r.scene.stem != focus->stem)
            out << std::move(r);
    return out;
}

const QList<Scene> &AskBoxState::allScenes() const {
    if (!m_all)
        m_all = m_args.all ? m_args.all() : QList<Scene>{};
    return *m_all;
}

std::optional<Scene> AskBoxState::byId(const QString &id) const {
    for (const Scene &s : allScenes())
        if (s.id() == id)
            return s;
    for (const Scene &s : m_args.scenes)
        if (s.id() == id)
            return s;
    return std::nullopt;
}

void AskBoxState::snack(const QString &text, int ms) {
    if (notifier)
        notifier(text, ms);
}

QString AskBoxState::collapsedLabel() const {
    // Questions that failed make no turn; a conversation of only those is not "0 轮".
    const qsizetype turns = history().size();
    QString label =
        turns > 0 ? QStringLiteral("展开对话（%1 轮）").arg(turns) : QStringLiteral("展开对话");
    if (m_busy)
        label.prepend(QStringLiteral("阿禾在写… "));
    return label;
}

QString AskBoxState::placeholder() const {
    return m_msgs.isEmpty() ? m_args.hint : QStringLiteral("接着问，或者让阿禾改一改…");
}

// ---- AskBox ----

namespace {

QHash<QString, QPointer<AskBox>> &registry() {
    static QHash<QString, QPointer<AskBox>> boxes;
    return boxes;
}

QLabel *plainLabel(const QString &text, const QFont &font, QColor color) {
    auto *label = new QLabel(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

} // namespace

AskBox::AskBox(QWidget *parent) : QWidget(parent), m_state(new AskBoxState(this)) {
    m_state->notifier = [this](const QString &text, int ms) {
        if (isVisible())
            showNotice(this, text, ms);
    };

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *stackHost = new QWidget;
    m_stack = new QStackedLayout(stackHost);
    col->addWidget(stackHost, 1);

    // The conversation overlay.
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("conversation"));
    auto *panelCol = new QVBoxLayout(m_panel);
    panelCol->setContentsMargins(0, 0, 0, 0);
    panelCol->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 10, 8);
    header->setSpacing(8);
    header->addWidget(
        plainLabel(QStringLiteral("和阿禾的对话"), K::font(14, QFont::DemiBold), K::ink));
    m_focusLabel = plainLabel({}, K::font(12.5), K::muted);
    m_focusLabel->setMinimumWidth(20);
    m_focusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_focusLabel, 1);
    auto *clear = textButton(QStringLiteral("清空，重新开始"), K::inkSoft);
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QPushButton::clicked, m_state, &AskBoxState::clear);
    header->addWidget(clear);
    auto *fold = textButton(QStringLiteral("收起"), K::inkSoft);
    fold->setObjectName(QStringLiteral("fold"));
    setButtonIcon(fold, PanelIcon::ArrowDown, K::inkSoft, 16);
    connect(fold, &QPushButton::clicked, m_state, [this] { m_state->setOpen(false); });
    header->addWidget(fold);
    panelCol->addLayout(header);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(K::rule.name()));
    panelCol->addWidget(divider);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("bubbles"));
    content->setStyleSheet(QStringLiteral("#bubbles { background: transparent; }"));
    m_bubbleColumn = new QVBoxLayout(content);
    m_bubbleColumn->setContentsMargins(16, 14, 16, 14);
    m_bubbleColumn->setSpacing(14);
    m_busyRow = new QWidget;
    auto *busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    busy->addWidget(new Mascot(QStringLiteral("stand"), 30));
    busy->addWidget(new Spinner(14, K::coral));
    busy->addWidget(plainLabel(QStringLiteral("阿禾在写…"), K::font(13), K::muted));
    busy->addStretch(1);
    m_bubbleColumn->addWidget(m_busyRow);
    m_bubbleColumn->addStretch(1);
    m_scroll->setWidget(content);
    panelCol->addWidget(m_scroll, 1);
    m_stack->addWidget(m_panel);

    // The collapsed bar.
    m_collapsed = textButton({}, K::coral);
    m_collapsed->setObjectName(QStringLiteral("collapsed"));
    setButtonIcon(m_collapsed, PanelIcon::ArrowUp, K::coral, 16);
    connect(m_collapsed, &QPushButton::clicked, m_state, [this] { m_state->setOpen(true); });
    col->addWidget(m_collapsed, 0, Qt::AlignHCenter);

    // The input bar.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("inputBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#inputBar { border-top: 1px solid %1; }").arg(K::rule.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 12);
    row->setSpacing(8);
    row->addWidget(new Mascot(QStringLiteral("stand"), 32));
    m_input = new QLineEdit;
    m_input->setFont(K::font(14));
    m_input->setMinimumHeight(38);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                          " border-radius: 12px; padding: 0 12px; color: %3; }")
                               .arg(K::sand.name(), K::rule.name(), K::ink.name()));
    setFocusRingShape(m_input, 12);
    connect(m_input, &QLineEdit::textChanged, m_state, &AskBoxState::setInput);
    connect(m_input, &QLineEdit::returnPressed, m_state, [this] { m_state->ask(); });
    row->addWidget(m_input, 1);
    m_send = filledButton(QStringLiteral("问"));
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setFixedSize(52, 38);
    connect(m_send, &QPushButton::clicked, m_state, [this] { m_state->ask(); });
    m_sendSpinner = new Spinner(16, K::paper, m_send);
    m_sendSpinner->move((52 - 16) / 2, (38 - 16) / 2);
    m_sendSpinner->hide();
    row->addWidget(m_send);
    col->addWidget(bar);

    connect(m_state, &AskBoxState::changed, this, &AskBox::refresh);
    connect(m_state, &AskBoxState::inputChanged, this, [this] {
        if (m_input->text() != m_state->input())
            m_input->setText(m_state->input());
    });
    connect(m_state, &AskBoxState::toBottom, this, [this] {
        QPointer<AskBox> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->scrollToEnd();
        });
    });
    refresh();
}

AskBox::~AskBox() {
    if (!m_key.isEmpty() && registry().value(m_key) == this)
        registry().remove(m_key);
}

AskBox *AskBox::forKey(const QString &key) {
    return registry().value(key).data();
}

void AskBox::setKey(const QString &key) {
    m_key = key;
    registry().insert(key, this);
}

void AskBox::setHostConnection(QMetaObject::Connection connection) {
    QObject::disconnect(m_hostConnection);
    m_hostConnection = connection;
}

void AskBox::setChild(QWidget *child) {
    if (m_child && m_child != child) {
        m_stack->removeWidget(m_child);
        m_child->hide();
        m_child->deleteLater();
    }
    m_child = child;
    if (child && m_stack->indexOf(child) < 0)
        m_stack->insertWidget(0, child);
    refresh();
}

bool AskBox::event(QEvent *e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        registerWithHome();
    return QWidget::event(e);
}

void AskBox::registerWithHome() {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *home = qobject_cast<Home *>(w)) {
            QPointer<AskBoxState> state(m_state);
            home->setAskPanel(this, [state](const Scene &s, const QString &l, const QString &p) {
                if (state)
                    state->quick(s, l, p);
            });
            return;
        }
    }
}

void AskBox::refresh() {
    const bool empty = m_state->msgs().isEmpty();
    const bool open = m_state->isOpen() && !empty;
    if (open)
        m_stack->setCurrentWidget(m_panel);
    else if (m_child)
        m_stack->setCurrentWidget(m_child);
    const bool barShown = !m_state->isOpen() && !empty;
    if (barShown && !m_collapsed->isVisibleTo(this))
        keepListEndInView();
    m_collapsed->setVisible(barShown);
    m_collapsed->setText(m_state->collapsedLabel());
    const auto &focus = m_state->args().focus;
    const QString title = focus ? focus->title() : QString();
    m_focusLabel->setText(focus ? QStringLiteral("正在看：") + title : QString());
    m_focusLabel->setToolTip(title);
    if (m_focusLabel->width() > 0)
        m_focusLabel->setText(m_focusLabel->fontMetrics().elidedText(
            m_focusLabel->text(), Qt::ElideRight, m_focusLabel->width()));
    m_input->setPlaceholderText(m_state->placeholder());
    if (m_input->text() != m_state->input())
        m_input->setText(m_state->input());
    m_send->setEnabled(!m_state->busy());
    m_send->setText(m_state->busy() ? QString() : QStringLiteral("问"));
    m_sendSpinner->setVisible(m_state->busy());
    m_busyRow->setVisible(m_state->busy());
    syncBubbles();
}

void AskBox::keepListEndInView() {
    // The folded bar takes its height from the list above it: a list scrolled to its end stays
    // at its end, so the bar never stands where its last row was. The list lays itself out a
    // moment later; the range it then gets is followed once.
    auto *list = qobject_cast<QAbstractScrollArea *>(m_child.data());
    if (!list)
        return;
    QScrollBar *bar = list->verticalScrollBar();
    if (bar->maximum() == 0 || bar->value() < bar->maximum())
        return;
    auto follow = std::make_shared<QMetaObject::Connection>();
    *follow = connect(bar, &QScrollBar::rangeChanged, bar, [bar, follow](int, int max) {
        bar->setValue(max);
        QObject::disconnect(*follow);
    });
}

void AskBox::syncBubbles() {
    const auto &msgs = m_state->msgs();
    // A cleared (or otherwise replaced) conversation starts the list afresh.
    bool prefix = m_shown.size() <= msgs.size();
    for (qsizetype i = 0; prefix && i < m_shown.size(); ++i)
        prefix = m_shown[i] == msgs[i];
    if (!prefix) {
        for (QWidget *w : std::as_const(m_bubbles))
            w->deleteLater();
        m_bubbles.clear();
        m_shown.clear();
    }
    for (qsizetype i = m_shown.size(); i < msgs.size(); ++i) {
        const AskMsgPtr &msg = msgs[i];
        QWidget *bubble =
            msg->mine ? static_cast<QWidget *>(new UserBubble(msg)) : new ReplyBubble(msg, m_state);
        m_bubbleColumn->insertWidget(m_bubbleColumn->indexOf(m_busyRow), bubble);
        m_bubbles.append(bubble);
        m_shown.append(msg);
    }
    for (QWidget *w : std::as_const(m_bubbles))
        if (auto *reply = qobject_cast<ReplyBubble *>(w))
            reply->refresh();
}

void AskBox::scrollToEnd() {
    if (!m_panel->isVisible())
        return;
    m_scroll->widget()->layout()->activate();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(AskBoxState::kScrollMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(bar->value());
    anim->setEndValue(bar->maximum());
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

AskBox *hostAskBox(ListColumn *column, const QString &key, Store *store, Desktop *desktop,
                   std::shared_ptr<Llm> llm, std::function<void(const Scene &)> onOpenFound,
                   std::function<QList<Recalled>(RecallInput)> recall,
                   AskBoxArgs::Meaning byMeaning) {
    AskBox *box = AskBox::forKey(key);
    if (!box) {
        box = new AskBox;
        box->setKey(key);
    }
    box->setChild(column->takeList());
    column->setBody(box);
    auto update = [box, column, store, desktop, llm, onOpenFound, recall, byMeaning] {
        const AskContext &ctx = column->askContext();
        AskBoxArgs args;
        args.store = store;
        args.desktop = desktop;
        args.llm = llm;
        args.scenes = ctx.scenes;
        if (store)
            args.all = [store] { return store->scenes(); };
        args.focus = ctx.focus;
        args.scope = ctx.scope;
        args.hint = ctx.hint;
        args.onOpenFound = onOpenFound;
        args.recall = recall;
        args.byMeaning = byMeaning;
        box->state()->setArgs(std::move(args));
    };
    update();
    box->setHostConnection(QObject::connect(column, &ListColumn::askContextChanged, box, update));
    return box;
}

} // namespace vorela
