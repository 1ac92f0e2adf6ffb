#include "ui/detail/speaker_editor.h"

#include "core/storage/speakers.h"
#include "ui/shared/theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace vorela {

SpeakerEditor::SpeakerEditor(const QString &label, const QString &name, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_label(label), m_field(new QLineEdit) {
    setObjectName(QStringLiteral("speakerEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 14);
    col->setSpacing(8);
    const QString shown = speakerName(label, {});
    auto *title = new QLabel(QStringLiteral("给「") + shown + QStringLiteral("」起个名字"));
    title->setFont(K::font(13, QFont::Medium));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, K::ink);
    title->setPalette(pal);
    col->addWidget(title);
    m_field->setText(name);
    m_field->selectAll();
    m_field->setPlaceholderText(QStringLiteral("比如：王总"));
    m_field->setMaxLength(int(kSpeakerNameChars));
    m_field->setAccessibleName(QStringLiteral("说话人的名字"));
    m_field->setFont(K::font(14));
    m_field->setMinimumWidth(220);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
                       " padding: 5px 8px; color: %3; }")
            .arg(K::paper.name(), K::blush.name(), K::ink.name()));
    col->addWidget(m_field);
    auto *hint = new QLabel(QStringLiteral("回车记下，这段录音里都这样叫；空着就改回「") + shown +
                            QStringLiteral("」"));
    hint->setFont(K::font(12));
    hint->setWordWrap(true);
    QPalette soft = hint->palette();
    soft.setColor(QPalette::WindowText, K::muted);
    hint->setPalette(soft);
    col->addWidget(hint);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        emit named(m_label, m_field->text());
        close();
    });
    setFixedWidth(280);
}

void SpeakerEditor::popup(const QPoint &at) {
    adjustSize();
    QPoint p = at;
    if (const QScreen *screen = QGuiApplication::screenAt(at)) {
        const QRect room = screen->availableGeometry();
        p.setX(std::clamp(p.x(), room.left(), std::max(room.left(), room.right() - width())));
        p.setY(std::clamp(p.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(p);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void SpeakerEditor::paintEvent(QPaintEvent *) {
    // Square: a popup has no transparent corners without a compositor.
    QPainter p(this);
    p.fillRect(rect(), K::paper);
    p.setPen(QPen(K::blush, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace vorela
