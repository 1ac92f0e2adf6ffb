#include "ui/dialogs/handoff_sheet.h"

#include "core/base/errors.h"
#include "core/ports/desktop.h"
#include "core/retrieval/handoff.h"
#include "core/storage/store.h"
#include "ui/dialogs/agent_connect_dialog.h"
#include "ui/shared/box_frame.h"
#include "ui/shared/centred.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vorela {

namespace {

constexpr int kNoticeMs = 4000;
constexpr int kSheetMaxWidth = 620;
constexpr int kRadius = 20;

} // namespace

// ---- DestTile ----

DestTile::DestTile(PanelIcon icon, const QString &title, const QString &subtitle,
                   std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_subtitle(subtitle),
      m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(60);
    setFocusPolicy(Qt::StrongFocus);
    setFocusRingShape(this, 12);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(54, 10, 16, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(dialogLabel(title, K::font(15, QFont::DemiBold), K::ink));
    texts->addWidget(dialogLabel(subtitle, K::font(13), K::inkSoft));
    row->addLayout(texts, 1);
}

void DestTile::tap() {
    if (m_onTap)
        m_onTap();
}

void DestTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(K::rule, 1));
    p.setBrush(m_hover ? K::sage.lighter(104) : K::sage);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    paintPanelIcon(p, m_icon, QRectF(18, height() / 2.0 - 12, 24, 24), K::coral);
}

void DestTile::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        tap();
}

void DestTile::keyPressEvent(QKeyEvent *e) {
    const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
    if (plain &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        tap();
        return;
    }
    if (plain && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        focusNextPrevChild(e->key() == Qt::Key_Down);
        return;
    }
    QWidget::keyPressEvent(e); // Esc goes on to the sheet
}

void DestTile::enterEvent(QEnterEvent *) {
    m_hover = true;
    update();
}

void DestTile::leaveEvent(QEvent *) {
    m_hover = false;
    update();
}

// ---- HandoffSheet ----

HandoffSheet::HandoffSheet(QWidget *window, Store *store, Desktop *desktop, QString day,
                           QList<Scene> scenes, std::optional<QString> claude,
                           std::optional<QString> codex)
    : QWidget(window), m_window(window), m_store(store), m_desktop(desktop), m_day(std::move(day)),
      m_scenes(std::move(scenes)) {
    setObjectName(QStringLiteral("handoffSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setNoFocusRing(this);

    auto *frame = new BoxFrame(K::paper, Qt::transparent, kRadius, this);
    m_panel = frame;
    frame->body()->setContentsMargins(24, 22, 24, 22 + kRadius);
    frame->body()->setSpacing(6);
    const K::TextStyle ts = K::title(20);
    m_title = dialogLabel(titleText(), ts.font, ts.color);
    frame->body()->addWidget(m_title);
    m_subtitle = dialogLabel(subtitleText(), K::font(14), K::inkSoft);
    frame->body()->addWidget(m_subtitle);
    frame->body()->addSpacing(10);

    auto add = [this, frame](PanelIcon icon, const QString &title, const QString &sub,
                             std::function<void()> tap) {
        auto *tile = new DestTile(icon, title, sub, std::move(tap));
        frame->body()->addWidget(tile);
        frame->body()->addSpacing(2); // 8 below each tile with the layout's spacing
        m_tiles.append(tile);
    };
    if (claude)
        add(PanelIcon::Terminal, QStringLiteral("Claude Code"),
            QStringLiteral("按你的整理规则，放进你的工作台 / 飞书"),
            [this, exe = *claude] { runAgent(exe, QStringLiteral("Claude Code")); });
    if (codex)
        add(PanelIcon::Terminal, QStringLiteral("Codex"), QStringLiteral("按你的整理规则处理"),
            [this, exe = *codex] { runAgent(exe, QStringLiteral("Codex")); });
    add(PanelIcon::Copy, QStringLiteral("复制给任意 AI"),
        QStringLiteral("粘到豆包 / Kimi / ChatGPT / Claude 里就能用"), [this] { copy(); });
    add(PanelIcon::Share, QStringLiteral("分享到其他 App"), QStringLiteral("邮件、备忘录、飞书…"),
        [this] { share(); });
    add(PanelIcon::Document, QStringLiteral("存成 Markdown 文件"),
        QStringLiteral("存到「下载」文件夹"), [this] { save(); });

    window->installEventFilter(this);
    setGeometry(window->rect());
    place();
    // Where keyboard focus goes back to when the sheet closes (the button that opened it).
    m_returnFocus = QApplication::focusWidget();
    show();
    raise();
    setFocus();

    // Rise from the bottom edge.
    const QPoint end = m_panel->pos();
    m_rise = new QPropertyAnimation(m_panel, "pos", this);
    m_rise->setDuration(kRiseMs);
    m_rise->setEasingCurve(QEasingCurve::OutCubic);
    m_rise->setStartValue(QPoint(end.x(), height()));
    m_rise->setEndValue(end);
    m_rise->start();
}

QString HandoffSheet::titleText() const {
    return QStringLiteral("把 ") + dayTitle(m_day) + QStringLiteral(" 交给…");
}

QString HandoffSheet::subtitleText() const {
    return QString::number(m_scenes.size()) + QStringLiteral(" 个场景，带要点、要办的和逐字稿");
}

DestTile *HandoffSheet::tile(const QString &title) const {
    for (DestTile *t : m_tiles)
        if (t->title() == title)
            return t;
    return nullptr;
}

bool HandoffSheet::rising() const {
    return m_rise && m_rise->state() == QAbstractAnimation::Running;
}

void HandoffSheet::dismiss() {
    if (m_closed)
        return;
    m_closed = true;
    if (m_window)
        m_window->removeEventFilter(this);
    hide();
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void HandoffSheet::setConnections(QList<AgentConnection> connections) {
    if (m_connectTile || connections.isEmpty())
        return;
    m_connections = std::move(connections);
    auto *frame = static_cast<BoxFrame *>(m_panel);
    m_connectTile = new DestTile(PanelIcon::Terminal, QStringLiteral("连接到 Agent"),
                                 QStringLiteral("让 Agent 自己查你的录音、存成稿（一次设置）"),
                                 [this] { connectAgent(); });
    frame->body()->addWidget(m_connectTile);
    place();
}

void HandoffSheet::connectAgent() {
    QPointer<QWidget> window = m_window;
    const QList<AgentConnection> connections = m_connections;
    Desktop *desktop = m_desktop;
    dismiss();
    auto *dialog = new AgentConnectDialog(connections, desktop, window);
    dialog->show();
}

void HandoffSheet::place() {
    const int w = qMin(width() - 24, kSheetMaxWidth);
    QLayout *l = m_panel->layout();
    const int h = l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
    // The bottom corners hang below the window's edge, so only the top ones show.
    m_panel->setGeometry((width() - w) / 2, height() - h + kRadius, w, h);
    if (m_rise && m_rise->state() == QAbstractAnimation::Running)
        m_rise->setEndValue(m_panel->pos());
}

void HandoffSheet::resizeEvent(QResizeEvent *) {
    place();
}

void HandoffSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The scrim dims the window: ink on light paper, black on dark paper (ink is light there).
    QColor scrim = K::palette().isDark ? QColor(Qt::black) : K::ink;
    scrim.setAlpha(K::palette().isDark ? 140 : 90);
    p.fillRect(rect(), scrim);
}

void HandoffSheet::mousePressEvent(QMouseEvent *e) {
    if (!m_panel->geometry().contains(e->position().toPoint()))
        dismiss();
}

void HandoffSheet::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape)
        dismiss();
    else if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)
        focusNextPrevChild(e->key() == Qt::Key_Down);
    else
        QWidget::keyPressEvent(e);
}

QList<DestTile *> HandoffSheet::allTiles() const {
    QList<DestTile *> tiles = m_tiles;
    if (m_connectTile)
        tiles << m_connectTile;
    return tiles;
}

bool HandoffSheet::focusNextPrevChild(bool next) {
    // Round the destinations: the screen under the sheet is out of reach while it is open.
    if (m_closed)
        return QWidget::focusNextPrevChild(next);
    const QList<DestTile *> tiles = allTiles();
    if (tiles.isEmpty())
        return true;
    const qsizetype n = tiles.size();
    const qsizetype at = tiles.indexOf(qobject_cast<DestTile *>(QApplication::focusWidget()));
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    tiles[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool HandoffSheet::eventFilter(QObject *watched, QEvent *e) {
    if (watched == m_window && e->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    return QWidget::eventFilter(watched, e);
}

void HandoffSheet::runAgent(const QString &executable, const QString &agentName) {
    QPointer<QWidget> window = m_window;
    Store *store = m_store;
    const QString day = m_day;
    const QList<Scene> scenes = m_scenes;
    dismiss();
    QString file;
    try {
        file = exportDay(store->dir(), day, scenes, dayTitle(day));
    } catch (const std::exception &) {
        return; // the destination ends without a message
    }
    const QString folder = QFileInfo(file).absolutePath();
    const QString prompt = agentPrompt(rulesText(store->settings()), folder, day);
    const QStringList args =
        agentArguments(agentName, prompt, agentMayRunCommands(store->settings()));
    // The dialog belongs to the window, not to the sheet that is already going away.
    QPointer<AgentDialog> dialog = new AgentDialog(agentName, day, window);
    dialog->show();
    auto run = [](QPointer<AgentDialog> dialog, QString program, QStringList args,
                  QString folder) -> QCoro::Task<> {
        const QString text = co_await runProgram(program, args, folder, agentEnvironment());
        if (dialog)
            dialog->setText(text);
    };
    run(dialog, executable, args, folder);
}

void HandoffSheet::copy() {
    copyDayForAssistant(m_desktop, rulesText(m_store->settings()), m_day, m_scenes,
                        dayTitle(m_day));
    QPointer<QWidget> window = m_window;
    dismiss();
    showNotice(window, copiedNotice(), kNoticeMs);
}

void HandoffSheet::share() {
    QString file;
    try {
        file = exportDay(m_store->dir(), m_day, m_scenes, dayTitle(m_day));
    } catch (const std::exception &) {
        return;
    }
    QPointer<QWidget> window = m_window;
    const QString text = dayTitle(m_day) + QStringLiteral(" 录音整理");
    Desktop *desktop = m_desktop;
    dismiss();
    shareExport(window, desktop, file, text);
}

void HandoffSheet::save() {
    QString copy;
    try {
        copy = saveDayToDownloads(m_store->dir(), m_day, m_scenes, dayTitle(m_day));
    } catch (const std::exception &) {
        return;
    }
    QPointer<QWidget> window = m_window;
    dismiss();
    showNotice(window, savedNotice(copy), kNoticeMs);
}

// ---- AgentDialog ----

AgentDialog::AgentDialog(const QString &agentName, const QString &day, QWidget *parent)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("agentDialog"));
    centreOnWindow(this);
    setWindowTitle(agentDialogTitle(agentName));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, K::paper);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QDialog#agentDialog { background: %1; }").arg(K::paper.name()));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    const K::TextStyle ts = K::title(18);
    col->addWidget(dialogLabel(agentDialogTitle(agentName), ts.font, ts.color));
    m_text = new QTextEdit;
    m_text->setObjectName(QStringLiteral("output"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFixedWidth(kTextWidth);
    m_text->setMinimumHeight(260);
    m_text->setFont(K::font(14));
    m_text->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; }")
                              .arg(K::paper.name(), K::ink.name()));
    col->addWidget(m_text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = textButton(QStringLiteral("关掉"), K::ink);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    col->addLayout(buttons);
    setText(agentWaitingText(agentName, day));
}

void AgentDialog::setText(const QString &text) {
    m_text->setPlainText(text);
    QTextCursor cursor(m_text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    setLineHeight(format, 14, 1.6);
    cursor.mergeBlockFormat(format);
}

QString AgentDialog::text() const {
    return m_text->toPlainText();
}

// ---- entry points ----

HandoffSheet *showHandoff(QWidget *context, Store *store, Desktop *desktop, const QString &day,
                          const QList<Scene> &scenes) {
    if (!context || !store)
        return nullptr;
    if (day.isEmpty() || scenes.isEmpty()) {
        showNotice(context, nothingToHandOffNotice(), kNoticeMs);
        return nullptr;
    }
    const auto claude = findAgent(QStringLiteral("claude"));
    const auto codex = findAgent(QStringLiteral("codex"));
    auto *sheet = new HandoffSheet(context->window(), store, desktop, day, scenes, claude, codex);
    sheet->setConnections(agentConnections(mcpServerPath(QCoreApplication::applicationDirPath()),
                                           findAgentForConnection(QStringLiteral("claude")),
                                           findAgentForConnection(QStringLiteral("codex"))));
    return sheet;
}

void shareExport(QWidget *context, Desktop *desktop, const QString &file, const QString &text) {
    if (!desktop->canMail() || !context) {
        desktop->shareFile(file, text);
        return;
    }
    auto *chooser = new QDialog(context->window());
    chooser->setObjectName(QStringLiteral("shareChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowTitle(QStringLiteral("分享到其他 App"));
    chooser->setStyleSheet(
        QStringLiteral("QDialog#shareChooser { background: %1; }").arg(K::paper.name()));
    auto *col = new QVBoxLayout(chooser);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    col->addWidget(dialogLabel(QFileInfo(file).fileName(), K::font(14, QFont::DemiBold), K::ink));
    col->addWidget(dialogLabel(QStringLiteral("在文件夹里找到它，拖进任意 App；或者用邮件发出去。"),
                               K::font(13), K::inkSoft));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = textButton(QStringLiteral("取消"), K::inkSoft);
    QObject::connect(cancel, &QPushButton::clicked, chooser, &QDialog::close);
    row->addWidget(cancel);
    auto *reveal = textButton(QStringLiteral("在文件夹里显示"), K::ink);
    reveal->setObjectName(QStringLiteral("reveal"));
    QObject::connect(reveal, &QPushButton::clicked, chooser, [chooser, desktop, file, text] {
        desktop->shareFile(file, text);
        chooser->close();
    });
    row->addWidget(reveal);
    auto *mail = filledButton(QStringLiteral("用邮件发"));
    mail->setObjectName(QStringLiteral("mail"));
    QObject::connect(mail, &QPushButton::clicked, chooser, [chooser, desktop, file, text] {
        desktop->mailFile(file, text);
        chooser->close();
    });
    row->addWidget(mail);
    col->addLayout(row);
    chooser->show();
}

} // namespace vorela
