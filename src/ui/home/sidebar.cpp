#include "ui/home/sidebar.h"

#include "ui/home/top_bar.h"
#include "ui/shared/decorations.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vorela {

namespace {

// The 7-across status dot.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setLive(bool live) {
        m_live = live;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_live ? K::live : K::rule);
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    bool m_live = false;
};

} // namespace

// ---- CardPanel ----

CardPanel::CardPanel(const CardStatusInput &status, Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)),
      m_mascot(new Mascot(QStringLiteral("sleep"), 44, false, this)), m_dot(new StatusDot(this)),
      m_title(new ElidedLabel(QString(), K::font(13, QFont::DemiBold), K::ink, 1, this)),
      m_detail(new ElidedLabel(QString(), K::font(12), K::inkSoft, 2, this)),
      m_pick(new FlatButton(FlatButton::Kind::Filled, QStringLiteral("选你的卡"), QString(), this)),
      m_key(new FlatButton(FlatButton::Kind::Filled, QStringLiteral("打开设置"), QString(), this)),
      m_settings(new FlatButton(FlatButton::Kind::Text, QStringLiteral("设置"),
                                QStringLiteral("tune"), this)),
      m_sync(new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("refresh"), this)) {
    // The outer margin (10, 8, 10, 12) is outside the painted box; the box pads by 12.
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10 + 12, 8 + 12, 10 + 8, 12 + 8);
    box->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(m_mascot, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1);
    lines->addLayout(titleRow);
    lines->addWidget(m_detail);
    lines->addStretch();
    top->addLayout(lines, 1);
    box->addLayout(top);

    m_pick->setMinHeight(34);
    m_pick->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->addWidget(m_pick);
    m_key->setMinHeight(34);
    m_key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->addWidget(m_key);
    // A long problem wraps to two lines; what does not fit is there on hover and click.
    m_detail->setRevealsWhole(true);

    auto *foot = new QHBoxLayout;
    foot->setSpacing(4);
    m_settings->setColors(Qt::transparent, K::inkSoft);
    m_settings->setMinHeight(30);
    m_settings->setIconSize(16);
    foot->addWidget(m_settings);
    foot->addStretch();
    m_sync->setToolTip(QStringLiteral("现在同步"));
    m_sync->setAccessibleName(QStringLiteral("现在同步"));
    m_sync->setColors(Qt::transparent, K::inkSoft);
    m_sync->setMinHeight(30);
    foot->addWidget(m_sync);
    box->addLayout(foot);

    callOnClick(m_pick, &m_actions.pickCard);
    callOnClick(m_key, &m_actions.settings);
    callOnClick(m_settings, &m_actions.settings);
    callOnClick(m_sync, &m_actions.sync);
    setStatus(status);
}

void CardPanel::setStatus(const CardStatusInput &status) {
    const auto [title, detail] = cardStatus(status);
    m_title->setText(title);
    m_detail->setText(detail);
    m_live = _live(status);
    m_mascot->setMood(m_live ? QStringLiteral("stand") : QStringLiteral("sleep"));
    static_cast<StatusDot *>(m_dot)->setLive(m_live);
    m_pick->setVisible(needsCardChoice(status));
    m_key->setVisible(keyRefused(status));
}

QString CardPanel::titleText() const {
    return m_title->text();
}
QString CardPanel::detailText() const {
    return m_detail->text();
}
QWidget *CardPanel::pickButton() const {
    return m_pick;
}
QWidget *CardPanel::settingsButton() const {
    return m_settings;
}
QWidget *CardPanel::syncButton() const {
    return m_sync;
}
QWidget *CardPanel::keyButton() const {
    return m_key;
}

void CardPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(10.5, 8.5, -10.5, -12.5);
    p.setPen(QPen(K::rule, 1));
    p.setBrush(K::paper);
    p.drawRoundedRect(box, 14, 14);
}

// ---- Sidebar ----

Sidebar::Sidebar(ModeSwitch *modeSwitch, SearchField *search, QWidget *nav, CardPanel *panel,
                 QWidget *parent)
    : QWidget(parent), m_column(new QVBoxLayout(this)), m_switch(modeSwitch), m_nav(nav),
      m_panel(panel) {
    setFixedWidth(kWidth);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(16, 46, 16, 18);
    heading->setSpacing(8);
    heading->addWidget(new Mascot(QStringLiteral("stand"), 38, true, this));
    auto *title = new QLabel(QStringLiteral("阿禾录音卡"), this);
    title->setObjectName(QStringLiteral("appTitle"));
    K::title(18).apply(title);
    heading->addWidget(title, 1);
    m_column->addLayout(heading);

    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(12, 0, 12, 10);
    controls->setSpacing(10);
    modeSwitch->setParent(this);
    controls->addWidget(modeSwitch);
    m_column->addLayout(controls);
    m_searchIndex = 0;
    search->setParent(this);
    controls->addWidget(search);

    if (nav)
        nav->setParent(this);
    m_column->addWidget(nav ? nav : new QWidget(this), 1);
    if (!nav)
        m_nav = m_column->itemAt(m_column->count() - 1)->widget();
    panel->setParent(this);
    m_column->addWidget(panel);
}

void Sidebar::setNav(QWidget *nav) {
    const int index = m_column->indexOf(m_nav.data());
    if (index < 0)
        return;
    QWidget *old = m_nav;
    m_column->insertWidget(index, nav, 1);
    m_column->removeWidget(old);
    old->deleteLater();
    old->hide();
    m_nav = nav;
    nav->show();
}

void Sidebar::placeSearch(SearchField *search) {
    auto *controls = static_cast<QVBoxLayout *>(m_column->itemAt(1)->layout());
    if (controls->indexOf(search) >= 0)
        return;
    search->setParent(this);
    controls->addWidget(search);
    search->show();
}

void Sidebar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
}

} // namespace vorela
