#include "ui/dialogs/card_picker.h"

#include "core/base/errors.h"
#include "core/ports/ble_central.h"
#include "ui/shared/centred.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vorela {

namespace {

// One card of the list: the sound-wave icon, the label in bold and the subtitle. A button:
// a click, Space or Enter binds it; ↑ and ↓ go to the neighbouring card.
class ChoiceRow : public QAbstractButton {
public:
    ChoiceRow(const QString &title, const QString &subtitle, bool accented,
              std::function<void(int)> onMove)
        : m_subtitle(subtitle), m_accented(accented), m_onMove(std::move(onMove)) {
        setText(title);
        setAccessibleDescription(subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFocusRingShape(this, 12);
    }
    QString title() const { return text(); }
    QString subtitle() const { return m_subtitle; }
    bool accented() const { return m_accented; }
    QSize sizeHint() const override { return {CardPicker::kWidth, 56}; }
    QSize minimumSizeHint() const override { return {120, 56}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(K::rule, 1));
        p.setBrush(underMouse() || isDown() ? K::sand : K::paper);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintPanelIcon(p, PanelIcon::Wave, QRectF(14, height() / 2.0 - 12, 24, 24),
                       m_accented ? K::coral : K::muted);
        p.setPen(K::ink);
        p.setFont(K::font(15, QFont::Bold));
        p.drawText(QRectF(50, 8, width() - 60, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setPen(K::inkSoft);
        p.setFont(K::font(12.5));
        p.drawText(QRectF(50, 30, width() - 60, 18), Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
    }
    void keyPressEvent(QKeyEvent *e) override {
        const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
        if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            click();
            return;
        }
        if (plain && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && m_onMove) {
            m_onMove(e->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QString m_subtitle;
    bool m_accented;
    std::function<void(int)> m_onMove;
};

QLabel *textLabel(const QString &s, qreal px, QColor color) {
    auto *l = new QLabel(s);
    l->setFont(K::font(px));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

} // namespace

QString signalWords(std::optional<int> rssi) {
    if (!rssi)
        return QStringLiteral("信号未知");
    if (*rssi >= -59)
        return QStringLiteral("就在旁边");
    if (*rssi >= -77)
        return QStringLiteral("不远");
    return QStringLiteral("有点远");
}

QString choiceSubtitle(const CardChoice &choice, int index, int count,
                       const std::optional<QString> &bound) {
    QStringList words;
    if (index == 0 && count >= 2)
        words << QStringLiteral("最近");
    if (bound && choice.device == *bound)
        words << QStringLiteral("现在用的");
    words << signalWords(choice.rssi);
    return words.join(QStringLiteral(" · "));
}

CardPicker::CardPicker(Syncer *syncer, QWidget *parent) : QDialog(parent), m_syncer(syncer) {
    setObjectName(QStringLiteral("cardPicker"));
    centreOnWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("选你的录音卡"));
    setStyleSheet(QStringLiteral("QDialog#cardPicker { background: %1; }").arg(K::paper.name()));
    if (syncer && !syncer->state().nearby.isEmpty())
        m_choices = syncer->state().nearby;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 18, 24, 14);
    col->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("选你的录音卡"));
    title->setFont(K::title(20).font);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(K::ink.name()));
    col->addWidget(title);
    auto *intro = textLabel(
        QStringLiteral(
            "把你的卡拿到设备旁边，一般排第一个、标着「最近」的就是。选好以后只连这一张。"),
        13.5, K::inkSoft);
    intro->setFixedWidth(kWidth);
    col->addWidget(intro);

    m_scanRow = new QWidget;
    auto *scan = new QHBoxLayout(m_scanRow);
    scan->setContentsMargins(0, 8, 0, 8);
    scan->setSpacing(10);
    scan->addWidget(new Spinner(18, K::coral));
    scan->addWidget(textLabel(QStringLiteral("正在找附近的卡…"), 14, K::ink), 1);
    col->addWidget(m_scanRow);
    m_message = textLabel(QString(), 14, K::ink);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFixedWidth(kWidth);
    col->addWidget(m_message);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    col->addWidget(m_list);
    col->addStretch(1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_rescan = textButton(QStringLiteral("再找一次"), K::coral);
    m_rescan->setObjectName(QStringLiteral("rescan"));
    connect(m_rescan, &QPushButton::clicked, this, [this] { rescan(); });
    actions->addWidget(m_rescan);
    m_close = textButton(QStringLiteral("关闭"), K::inkSoft);
    m_close->setObjectName(QStringLiteral("close"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_close);
    col->addLayout(actions);
    setMinimumWidth(kWidth + 48);
    redraw();
}

void CardPicker::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    redraw();
}

void CardPicker::redraw() {
    // A dialog opened without a list scans once by itself, right after it is drawn.
    if (!m_choices && !m_autoStarted) {
        m_autoStarted = true;
        QTimer::singleShot(0, this, [this] { rescan(); });
    }
    m_scanRow->setVisible(m_scanning);
    m_rescan->setEnabled(!m_scanning);
    bool rowHadFocus = false;
    for (QWidget *row : std::as_const(m_rows)) {
        rowHadFocus = rowHadFocus || row->hasFocus();
        m_listLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const bool none = !m_choices || m_choices->isEmpty();
    if (m_scanning) {
        m_message->hide();
    } else if (!m_failure.isEmpty()) {
        m_message->setText(m_failure);
        m_message->show();
    } else if (none) {
        m_message->setText(QStringLiteral("附近没找到卡。确认卡开着机、没在录音，再找一次。"));
        m_message->show();
    } else {
        m_message->hide();
    }
    if (!m_scanning && !none) {
        const std::optional<QString> bound = m_syncer ? m_syncer->boundId() : std::nullopt;
        const int count = int(m_choices->size());
        for (int i = 0; i < count; ++i) {
            const CardChoice &c = m_choices->at(i);
            auto *row = new ChoiceRow(c.deviceName, choiceSubtitle(c, i, count, bound),
                                      bound && c.device == *bound, [this, i](int step) {
                                          if (QWidget *to = m_rows.value(i + step))
                                              to->setFocus(step < 0 ? Qt::BacktabFocusReason
                                                                    : Qt::TabFocusReason);
                                      });
            connect(static_cast<QAbstractButton *>(row), &QAbstractButton::clicked, this,
                    [this, i] { pick(i); });
            m_listLayout->addWidget(row);
            row->show();
            m_rows.append(row);
        }
        // Tab goes down the cards, then to the actions.
        for (int i = 0; i + 1 < m_rows.size(); ++i)
            setTabOrder(m_rows[i], m_rows[i + 1]);
        setTabOrder(m_rows.last(), m_rescan);
        setTabOrder(m_rescan, m_close);
        // The nearest card takes focus when the list first shows (and after a scan), so that
        // Enter binds it; a card that had focus hands it to the new first one.
        if (isVisible() && (m_focusFirst || rowHadFocus)) {
            m_rows.first()->setFocus(Qt::OtherFocusReason);
            m_focusFirst = false;
        }
    }
    // The dialog grows and shrinks with its content.
    layout()->activate();
    adjustSize();
}

QList<QPair<QString, QString>> CardPicker::rows() const {
    QList<QPair<QString, QString>> out;
    for (QWidget *w : m_rows) {
        auto *row = static_cast<ChoiceRow *>(w);
        out.append({row->title(), row->subtitle()});
    }
    return out;
}

bool CardPicker::rowAccented(int i) const {
    return i >= 0 && i < m_rows.size() && static_cast<ChoiceRow *>(m_rows[i])->accented();
}

QString CardPicker::message() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

QCoro::Task<> CardPicker::rescan() {
    if (m_scanning || !m_syncer)
        co_return;
    QPointer<CardPicker> self(this);
    QPointer<Syncer> syncer = m_syncer;
    m_scanning = true;
    m_failure.clear();
    redraw();
    QList<CardChoice> list;
    QString failure;
    try {
        list = co_await syncer->scanNearby();
    } catch (const std::exception &e) {
        // Bluetooth is named once: the failure's own words when they speak of it.
        const QString why = errorText(e);
        if (why == noBluetoothMessage())
            failure = why + QStringLiteral("，然后再找一次。");
        else if (why.contains(QStringLiteral("蓝牙")))
            failure = QStringLiteral("找卡没成功：") + why + QStringLiteral("。再找一次试试。");
        else
            failure =
                QStringLiteral("找卡没成功：") + why + QStringLiteral("。确认蓝牙开着，再找一次。");
    }
    if (!self)
        co_return; // closed meanwhile: the result is dropped
    m_scanning = false;
    m_failure = failure;
    if (failure.isEmpty())
        m_choices = list;
    m_focusFirst = true;
    redraw();
}

void CardPicker::pick(int i) {
    if (!m_choices || i < 0 || i >= m_choices->size())
        return;
    if (m_syncer)
        m_syncer->bind(m_choices->at(i));
    accept();
}

CardPicker *showCardPicker(QWidget *context, Syncer *syncer) {
    auto *picker = new CardPicker(syncer, context ? context->window() : nullptr);
    picker->open();
    return picker;
}

} // namespace vorela
