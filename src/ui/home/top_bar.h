#pragma once
// The chrome of the home screen's narrow layout and the shared controls: the top bar with
// the card status, the two-segment mode switch and the search field. They show what the
// home screen gives them and report the user's actions through callbacks.

#include "ui/home/card_status.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVariantAnimation;

namespace vorela {

class ElidedLabel;
class FlatButton;
class Mascot;

// "按天" (false) | "按类别" (true). The raised segment slides over 160 ms.
class ModeSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 160;

    ModeSwitch(bool catMode, bool compact, std::function<void(bool)> setMode,
               QWidget *parent = nullptr);
    bool catMode() const { return m_catMode; }
    bool compact() const { return m_compact; }
    // Shows a mode (animated when visible).
    void setCatMode(bool catMode);
    // The segment rectangles (false = day, true = category) and the raised one's position.
    QRectF segmentRect(bool catMode) const;
    QRectF raisedRect() const;
    QVariantAnimation *animation() const { return m_anim; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    int segmentWidth(bool catMode) const;
    bool m_catMode;
    bool m_compact;
    std::function<void(bool)> m_setMode;
    qreal m_pos; // 0 = day raised, 1 = category raised
    bool m_keyboardFocus = false;
    QVariantAnimation *m_anim;
};

// The search box: icon, text field with its hint, and a clear button while not empty.
// Every edit calls onSearch; Escape in the field and the clear button call clearSearch.
class SearchField : public QFrame {
    Q_OBJECT
public:
    SearchField(std::function<void(const QString &)> onSearch, std::function<void()> clearSearch,
                QWidget *parent = nullptr);
    QString text() const;
    // Empties the field without calling onSearch (the owner resets its search itself).
    void clear();
    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *clearButton() const;
    bool eventFilter(QObject *obj, QEvent *e) override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void syncEnd();
    std::function<void(const QString &)> m_onSearch;
    std::function<void()> m_clearSearch;
    QLineEdit *m_edit;
    FlatButton *m_clear;
    QWidget *m_spacer;
};

// The narrow layout's top bar (56 high): mascot, status lines, "选卡" when several cards are
// nearby and none is bound, the settings button and the compact hand-off button.
class TopBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> pickCard;
        std::function<void()> settings;
        std::function<void()> handoff;
    };
    TopBar(const CardStatusInput &status, Actions actions, QWidget *parent = nullptr);
    void setStatus(const CardStatusInput &status);
    QString titleText() const;
    QString detailText() const;
    Mascot *mascot() const { return m_mascot; }
    QWidget *pickButton() const;
    QWidget *settingsButton() const;
    QWidget *handoffButton() const;
    // "打开设置", shown while the model refuses the key.
    QWidget *keyButton() const;
    ElidedLabel *detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Actions m_actions;
    Mascot *m_mascot;
    ElidedLabel *m_title;
    ElidedLabel *m_detail;
    FlatButton *m_pick;
    FlatButton *m_key;
    FlatButton *m_settings;
    FlatButton *m_handoff;
};

} // namespace vorela
