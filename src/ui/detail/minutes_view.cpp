#include "ui/detail/minutes_view.h"

#include "core/library/templates.h"
#include "core/ports/desktop.h"
#include "ui/shared/decorations.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorela {

namespace {
QStringList strings(const Json &m, const char *key) {
    QStringList out;
    if (m.contains(key) && m[key].is_array())
        for (const Json &v : m[key])
            if (v.is_string())
                out << fromStd(v.get<std::string>());
    return out;
}
QString text(const Json &m, const char *key) {
    return m.contains(key) && m[key].is_string() ? fromStd(m[key].get<std::string>()) : QString();
}
} // namespace

Minutes::Minutes(const Scene &scene, Desktop *desktop, QWidget *parent)
    : BoxFrame(K::paper, K::blush, 16, parent) {
    setObjectName(QStringLiteral("minutes"));
    body()->setContentsMargins(20, 16, 20, 18);
    body()->setSpacing(6);
    const Json m = scene.minutes().value_or(Json::object());

    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    // Headed as the meeting notes' folder is named: the minutes of a meeting.
    head->addWidget(new Label(meetingCat().folder, K::coral));
    head->addStretch(1);
    const QString md = scene.minutesMd();
    if (!md.isEmpty()) {
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("copyMinutes"));
        copy->setText(QStringLiteral("复制纪要"));
        copy->setIcon(glyphIcon(Glyph::Copy, 16, K::coral));
        copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        copy->setAutoRaise(true);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setFont(K::font(13, QFont::Medium));
        copy->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 6px; }")
                .arg(K::coral.name()));
        connect(copy, &QToolButton::clicked, this, [this, desktop, md] {
            desktop->setClipboardText(md);
            emit notice(QStringLiteral("纪要已复制，可以直接粘到微信 / 飞书"), 4000);
        });
        head->addWidget(copy);
    }
    body()->addLayout(head);

    auto *topic = makeLabel(text(m, "topic"), K::title(19).font, K::ink, 0, true);
    body()->addWidget(topic);
    const QStringList attendees = strings(m, "attendees");
    if (!attendees.isEmpty())
        body()->addWidget(makeLabel(QStringLiteral("相关人：") + attendees.join(u"、"_qs),
                                    K::font(13), K::muted));

    const QString summary = text(m, "summary");
    if (!summary.isEmpty()) {
        _head(QStringLiteral("概要"));
        body()->addWidget(makeLabel(summary, K::font(14), K::ink, 1.7, true));
    }
    const QList<Json> agenda = m.contains("agenda") && m["agenda"].is_array()
                                   ? QList<Json>(m["agenda"].begin(), m["agenda"].end())
                                   : QList<Json>();
    if (!agenda.isEmpty()) {
        _head(QStringLiteral("讨论内容"));
        int n = 0;
        for (const Json &item : agenda) {
            if (!item.is_object())
                continue;
            body()->addWidget(
                makeLabel(QString::number(++n) + QStringLiteral(". ") + text(item, "title"),
                          K::font(14, QFont::Bold), K::ink, 1.7, true));
            for (const QString &p : strings(item, "points"))
                _li(QStringLiteral("·"), p, K::coral);
            const QString conclusion = text(item, "conclusion");
            if (!conclusion.isEmpty())
                _li(QStringLiteral("→"), QStringLiteral("结论：") + conclusion, K::coral);
        }
    }
    const QStringList decisions = strings(m, "decisions");
    if (!decisions.isEmpty()) {
        _head(QStringLiteral("决议"));
        for (int i = 0; i < decisions.size(); ++i)
            _li(QString::number(i + 1) + u'.', decisions[i], K::coral);
    }
    QList<Json> todos;
    if (m.contains("todos") && m["todos"].is_array())
        todos = QList<Json>(m["todos"].begin(), m["todos"].end());
    if (!todos.isEmpty()) {
        _head(QStringLiteral("待办"));
        for (const Json &t : todos) {
            QStringList parts{text(t, "task")};
            if (!text(t, "owner").isEmpty())
                parts << QStringLiteral("负责：") + text(t, "owner");
            if (!text(t, "due").isEmpty())
                parts << QStringLiteral("截止：") + text(t, "due");
            _li(QStringLiteral("☐"), parts.join(QStringLiteral(" · ")), K::ochre);
        }
    }
    const QStringList open = strings(m, "open");
    if (!open.isEmpty()) {
        _head(QStringLiteral("待定问题"));
        for (const QString &q : open)
            _li(QStringLiteral("?"), q, K::muted);
    }
    const QString next = text(m, "next");
    if (!next.isEmpty()) {
        _head(QStringLiteral("下次会议"));
        body()->addWidget(makeLabel(next, K::font(14), K::ink, 1.7, true));
    }
}

void Minutes::_head(const QString &title) {
    m_sections << title;
    body()->addSpacing(6);
    QFont f = K::font(12, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    body()->addWidget(makeLabel(title, f, K::inkSoft));
}

void Minutes::_li(const QString &mark, const QString &text, const QColor &color) {
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto *m = makeLabel(mark, K::font(14, QFont::Bold), color, 1.7);
    m->setFixedWidth(22);
    m->setWordWrap(false);
    l->addWidget(m, 0, Qt::AlignTop);
    l->addWidget(makeLabel(text, K::font(14), K::ink, 1.7, true), 1);
    body()->addWidget(row);
}

} // namespace vorela
