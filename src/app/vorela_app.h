#pragma once
// The root view: the app's one page, the home screen, under the app theme and the title
// "阿禾录音卡". When start-up fails before the home screen can exist, the root shows what
// went wrong instead of an empty window.

#include "ui/home/home.h"

#include <QWidget>

namespace vorela {

class Appearance;
class AudioPlayer;
class SearchService;
class Store;
class StatusSource;

class VorelaApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("阿禾录音卡");

    // store, search, status and audio (what the player plays through) are borrowed and
    // outlive the view.
    VorelaApp(Store *store, SearchService *search, StatusSource *status, AudioPlayer *audio,
              HomeParts parts = HomeParts::defaults(), QWidget *parent = nullptr);
    // The failure page: a sleeping mascot, a title and the error's message.
    static VorelaApp *failed(const QString &message, QWidget *parent = nullptr);

    Store *store() const { return m_store; }
    StatusSource *status() const { return m_status; }
    Home *home() const { return m_home; }
    // The failure message shown; empty when the home screen is shown.
    QString failure() const { return m_failure; }

    // Space the window's own buttons take at the top left (kept through a restyle).
    void setTitleInset(int px);
    // Follows the desktop's light or dark preference from now on (borrowed; it outlives the
    // view), switching at once when the palette in use is not the preferred one.
    void followAppearance(Appearance *appearance);
    // Puts the light or dark palette in use and makes the home screen again in it, keeping
    // what it shows (mode, day or category, scene or draft, search). What plays stops. While
    // the user types into a text field of the screen (a question, a name, a note) the switch
    // waits until the focus leaves it, so that nothing typed goes with the old screen.
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    explicit VorelaApp(QWidget *parent);
    bool typing() const;

    Store *m_store = nullptr;
    SearchService *m_search = nullptr;
    StatusSource *m_status = nullptr;
    AudioPlayer *m_audio = nullptr;
    HomeParts m_parts;
    Home *m_home = nullptr;
    QString m_failure;
    int m_titleInset = 0;
    bool m_wantDark = false;
    bool m_waiting = false; // a switch waits for the focus to leave a text field
};

} // namespace vorela
