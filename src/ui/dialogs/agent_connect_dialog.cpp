#include "ui/dialogs/agent_connect_dialog.h"

#include "core/ports/desktop.h"
#include "ui/shared/centred.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorela {

AgentConnectDialog::AgentConnectDialog(const QList<AgentConnection> &connections, Desktop *desktop,
                                       QWidget *parent)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("agentConnectDialog"));
    centreOnWindow(this);
    setWindowTitle(QStringLiteral("连接到 Agent"));
    setStyleSheet(
        QStringLiteral("QDialog#agentConnectDialog { background: %1; }").arg(K::paper.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(8);
    const K::TextStyle ts = K::title(18);
    col->addWidget(dialogLabel(QStringLiteral("连接到 Agent"), ts.font, ts.color));
    col->addWidget(dialogLabel(QStringLiteral("连好以后，Agent 能自己搜你的录音、读笔记和逐字稿，"
                                              "写好的东西存进「成稿」。只需要做一次。"),
                               K::font(13), K::inkSoft));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    for (const AgentConnection &c : connections) {
        col->addSpacing(8);
        col->addWidget(dialogLabel(c.agentName, K::font(15, QFont::DemiBold), K::ink));
        col->addWidget(dialogLabel(c.instruction, K::font(13), K::inkSoft));
        auto *row = new QHBoxLayout;
        auto *text = new QPlainTextEdit(c.text);
        text->setObjectName(QStringLiteral("command"));
        text->setReadOnly(true);
        text->setFont(mono);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setFixedWidth(460);
        // Tall enough for every line as wrapped at this width, so nothing scrolls.
        const QFontMetrics fm(mono);
        int lines = 0;
        for (const QString &line : c.text.split(u'\n'))
            lines += 1 + fm.horizontalAdvance(line) / (text->width() - 24);
        text->setFixedHeight(fm.lineSpacing() * lines + 20);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; "
                                           "border: 1px solid %3; border-radius: 6px; }")
                                .arg(K::sage.name(), K::ink.name(), K::rule.name()));
        row->addWidget(text, 1);
        auto *copy = textButton(QStringLiteral("复制"), K::coral);
        copy->setObjectName(QStringLiteral("copy"));
        connect(copy, &QPushButton::clicked, this, [copy, desktop, command = c.text] {
            desktop->setClipboardText(command);
            copy->setText(QStringLiteral("已复制"));
        });
        row->addWidget(copy, 0, Qt::AlignTop);
        col->addLayout(row);
        m_copy.append(copy);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = textButton(QStringLiteral("关掉"), K::ink);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    col->addSpacing(8);
    col->addLayout(buttons);
}

} // namespace vorela
