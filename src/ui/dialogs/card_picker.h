#pragma once
// The card picker "选你的录音卡": the cards found nearby, strongest first, each with its label
// and its signal in plain words, the nearest and the card in use marked. Tapping a row binds
// that card; "再找一次" scans again. A dialog opened without a list scans once by itself.

#include "core/sync/sync.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorela {

class Spinner;

// The plain words for a signal strength in dBm.
QString signalWords(std::optional<int> rssi);
// The subtitle of row `index` of `count` choices: "最近" (first of several), "现在用的" (the
// bound card) and the signal words, joined with " · ".
QString choiceSubtitle(const CardChoice &choice, int index, int count,
                       const std::optional<QString> &bound);

class CardPicker : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    explicit CardPicker(Syncer *syncer, QWidget *parent = nullptr);

    bool scanning() const { return m_scanning; }
    const std::optional<QList<CardChoice>> &choices() const { return m_choices; }
    // The rows shown: title and subtitle of each, in order.
    QList<QPair<QString, QString>> rows() const;
    // Whether the icon of row i is in the accent colour.
    bool rowAccented(int i) const;
    QString message() const;
    QPushButton *rescanButton() const { return m_rescan; }
    // The card rows, in order (buttons: a click, Space or Enter binds the card).
    const QList<QWidget *> &rowWidgets() const { return m_rows; }

    QCoro::Task<> rescan();
    // Binds the choice of row i and closes the dialog.
    void pick(int i);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void redraw();

    QPointer<Syncer> m_syncer;
    std::optional<QList<CardChoice>> m_choices;
    bool m_scanning = false;
    bool m_autoStarted = false;
    QString m_failure;
    QWidget *m_scanRow;
    QLabel *m_message;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<QWidget *> m_rows;
    QPushButton *m_rescan;
    QPushButton *m_close;
    // The first card takes focus when the list shows next.
    bool m_focusFirst = true;
};

// Opens the picker over the window of context and returns at once.
CardPicker *showCardPicker(QWidget *context, Syncer *syncer);

} // namespace vorela
