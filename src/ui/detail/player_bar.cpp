#include "ui/detail/player_bar.h"

#include "ui/detail/player.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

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

namespace {

FlatButton *barButton(const QString &text, const QString &icon, const QString &tip) {
    auto *b = new FlatButton(icon.isEmpty() ? FlatButton::Kind::Text : FlatButton::Kind::Icon, text,
                             icon);
    b->setColors(Qt::transparent, K::ink);
    b->setFont(K::font(12.5, QFont::DemiBold));
    b->setMinHeight(30);
    b->setPaddingX(icon.isEmpty() ? 7 : 6);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

} // namespace

PlayerBar::PlayerBar(Player *player, QWidget *parent)
    : QWidget(parent), m_player(player), m_button(new QToolButton),
      m_back(barButton(QStringLiteral("−15"), {}, QStringLiteral("后退 15 秒"))),
      m_ahead(barButton(QStringLiteral("+30"), {}, QStringLiteral("前进 30 秒"))),
      m_title(new ElidedLabel(QString(), K::font(12.5, QFont::DemiBold), K::ink)),
      m_output(new QLabel), m_position(new QLabel), m_slider(new PlaySlider), m_length(new QLabel),
      m_rate(barButton(QStringLiteral("1×"), {}, QStringLiteral("播放速度"))),
      m_close(barButton(QString(), QStringLiteral("close"), QStringLiteral("关掉播放器"))) {
    setObjectName(QStringLiteral("playerBar"));
    setAccessibleName(QStringLiteral("播放器"));
    setFixedHeight(60);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 1, 16, 0);
    row->setSpacing(4);
    m_button->setFixedSize(36, 36);
    m_button->setIconSize({18, 18});
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; }")
            .arg(K::ink.name()));
    connect(m_button, &QToolButton::clicked, this, [this] { m_player->toggle(); });
    row->addWidget(m_button);
    row->addSpacing(6);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_player->skip(-15'000); });
    connect(m_ahead, &QAbstractButton::clicked, this, [this] { m_player->skip(30'000); });
    row->addWidget(m_back);
    row->addWidget(m_ahead);
    row->addSpacing(10);

    // The title line over the position, the slider and the length.
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(0, 9, 0, 7);
    middle->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(6, 0, 0, 0);
    head->setSpacing(10);
    m_title->setObjectName(QStringLiteral("playerTitle"));
    head->addWidget(m_title, 1);
    m_output->setFont(K::font(12, QFont::Medium));
    QPalette warn = m_output->palette();
    warn.setColor(QPalette::WindowText, K::coral);
    m_output->setPalette(warn);
    m_output->hide();
    head->addWidget(m_output);
    middle->addLayout(head);
    auto *track = new QHBoxLayout;
    track->setContentsMargins(0, 0, 0, 0);
    track->setSpacing(10);
    for (QLabel *l : {m_position, m_length}) {
        l->setFont(K::font(12.5, QFont::Medium));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, K::inkSoft);
        l->setPalette(pal);
        l->setMinimumWidth(40);
    }
    m_position->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_position->setContentsMargins(6, 0, 0, 0);
    m_length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    track->addWidget(m_position);
    track->addWidget(m_slider, 1);
    track->addWidget(m_length);
    middle->addLayout(track);
    row->addLayout(middle, 1);
    row->addSpacing(12);

    m_rate->setMinimumWidth(48);
    connect(m_rate, &QAbstractButton::clicked, this, [this] { m_player->nextRate(); });
    row->addWidget(m_rate);
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_player->close(); });
    row->addWidget(m_close);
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
QString PlayerBar::titleText() const {
    return m_title->text();
}
QString PlayerBar::outputText() const {
    return m_output->isHidden() ? QString() : m_output->text();
}

void PlayerBar::sync() {
    // Closed, the bar goes with the recording (a page that holds one keeps it until it plays
    // again).
    if (parentWidget() && isHidden() == m_player->recording().has_value())
        setVisible(m_player->recording().has_value());
    const bool playing = m_player->playing();
    // The disc is ink: light on the dark palette, where the glyph takes the paper instead.
    m_button->setIcon(glyphIcon(playing ? Glyph::Pause : Glyph::Play, 18,
                                K::palette().isDark ? K::paper : QColor(Qt::white)));
    m_button->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_button->setAccessibleName(m_button->toolTip());
    if (m_title->text() != m_player->title())
        m_title->setText(m_player->title());
    m_output->setText(kNoSoundOutput);
    m_output->setVisible(!m_player->hasOutput());
    m_position->setText(playTime(m_player->position()));
    m_length->setText(playTime(m_player->duration()));
    const qint64 d = m_player->duration();
    m_slider->setValue(d > 0 ? double(m_player->position()) / double(d) : 0.0);
    const QString rate = rateText(m_player->rate());
    if (m_rate->text() != rate) {
        m_rate->setText(rate);
        m_rate->setAccessibleName(QStringLiteral("播放速度 ") + rate);
        m_rate->updateGeometry();
    }
}

void PlayerBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
    p.fillRect(QRect(0, 0, width(), 1), K::rule);
}

} // namespace vorela
