#pragma once
// The wide layout's sidebar (228 wide): heading with the mascot and the app title, the mode
// switch, the search field, the day or category navigation and the card panel at its foot.

#include "ui/home/card_status.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vorela {

class ElidedLabel;
class FlatButton;
class Mascot;
class ModeSwitch;
class SearchField;

// The card's box at the foot of the sidebar: mascot, status dot, status lines (the detail in
// at most two lines, and whole on hover and click), "选你的卡" when several cards are nearby
// and none is bound, "打开设置" while the model refuses the key, "设置" and the "现在同步"
// button.
class CardPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> pickCard;
        std::function<void()> settings;
        std::function<void()> sync; // starts a sync pass
    };
    CardPanel(const CardStatusInput &status, Actions actions, QWidget *parent = nullptr);
    void setStatus(const CardStatusInput &status);
    QString titleText() const;
    QString detailText() const;
    bool live() const { return m_live; }
    Mascot *mascot() const { return m_mascot; }
    QWidget *pickButton() const;
    QWidget *settingsButton() const;
    QWidget *syncButton() const;
    // "打开设置", shown while the model refuses the key.
    QWidget *keyButton() const;
    ElidedLabel *detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Actions m_actions;
    bool m_live = false;
    Mascot *m_mascot;
    QWidget *m_dot;
    ElidedLabel *m_title;
    ElidedLabel *m_detail;
    FlatButton *m_pick;
    FlatButton *m_key;
    FlatButton *m_settings;
    FlatButton *m_sync;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 228;

    // The sidebar takes ownership of the switch, the card panel and the navigation; the
    // search field is shared with the narrow layout and only borrowed (see takeSearch).
    Sidebar(ModeSwitch *modeSwitch, SearchField *search, QWidget *nav, CardPanel *panel,
            QWidget *parent = nullptr);
    ModeSwitch *modeSwitch() const { return m_switch; }
    CardPanel *cardPanel() const { return m_panel; }
    QWidget *nav() const { return m_nav; }
    // Replaces the navigation list (day or category); the old one is deleted.
    void setNav(QWidget *nav);
    // Puts the shared search field into its place (it may have been moved elsewhere).
    void placeSearch(SearchField *search);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_column;
    ModeSwitch *m_switch;
    QPointer<QWidget> m_nav;
    CardPanel *m_panel;
    int m_searchIndex = 0;
};

} // namespace vorela
