#include "ui/detail/player_bar.h"

#include "ui/detail/player.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace vorela {

PlaySlider::PlaySlider(QWidget *parent) : QWidget(parent) {
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PlaySlider::setValue(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v == m_value)
        return;
    m_value = v;
    update();
}

double PlaySlider::valueAt(int x) const {
    const double w = std::max(1, width() - 12);
    return std::clamp((x - 6) / w, 0.0, 1.0);
}

void PlaySlider::mousePressEvent(QMouseEvent *e) {
    setValue(valueAt(e->position().toPoint().x()));
    emit dragged(m_value);
}

void PlaySlider::mouseMoveEvent(QMouseEvent *e) {
    if (!(e->buttons() & Qt::LeftButton))
        return;
    setValue(valueAt(e->position().toPoint().x()));
    emit dragged(m_value);
}

void PlaySlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal y = height() / 2.0;
    const qreal left = 6, right = width() - 6;
    const qreal at = left + (right - left) * m_value;
    p.setPen(QPen(K::track, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(left, y), QPointF(right, y));
    if (m_value > 0) {
        p.setPen(QPen(K::coral, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(left, y), QPointF(at, y));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(K::coral);
    p.drawEllipse(QPointF(at, y), 6, 6);
}

PlayerBar::PlayerBar(Player *player, QWidget *parent)
    : QWidget(parent), m_player(player), m_button(new QToolButton), m_position(new QLabel),
      m_slider(new PlaySlider), m_length(new QLabel) {
    setObjectName(QStringLiteral("playerBar"));
    setFixedHeight(60);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 1, 24, 0);
    row->setSpacing(12);
    m_button->setFixedSize(36, 36);
    m_button->setIconSize({18, 18});
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; }")
            .arg(K::ink.name()));
    connect(m_button, &QToolButton::clicked, this, [this] { m_player->toggle(); });
    row->addWidget(m_button);
    for (QLabel *l : {m_position, m_length}) {
        l->setFont(K::font(12.5, QFont::Medium));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, K::inkSoft);
        l->setPalette(pal);
        l->setMinimumWidth(40);
    }
    m_length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_position);
    row->addWidget(m_slider, 1);
    row->addWidget(m_length);
    connect(m_slider, &PlaySlider::dragged, this, [this](double v) { m_player->seekTo(v); });
    connect(m_player, &Player::changed, this, &PlayerBar::sync);
    sync();
}

QString PlayerBar::positionText() const {
    return m_position->text();
}
QString PlayerBar::lengthText() const {
    return m_length->text();
}

void PlayerBar::sync() {
    const bool playing = m_player->playing();
    m_button->setIcon(glyphIcon(playing ? Glyph::Pause : Glyph::Play, 18, Qt::white));
    m_button->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_position->setText(playTime(m_player->position()));
    m_length->setText(playTime(m_player->duration()));
    const qint64 d = m_player->duration();
    m_slider->setValue(d > 0 ? double(m_player->position()) / double(d) : 0.0);
}

void PlayerBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
    p.fillRect(QRect(0, 0, width(), 1), K::rule);
}

} // namespace vorela
