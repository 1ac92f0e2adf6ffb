#pragma once
// The program's one main window. It hosts the root view, keeps its frame between runs under
// "VorelaMain", and gives its top strip the title bar's behaviour: a press in the strip
// (34 high, right of the 80 wide corner where the window buttons sit) drags the window and a
// double click there zooms it. Where the platform has no transparent title bar (Linux) the
// window is frameless and draws its own close, minimise and zoom buttons in that corner.

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <memory>
#include <optional>

class QWindow;

namespace vorela {

class WindowButtons;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1280;
    static constexpr int kInitialHeight = 820;
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;
    static constexpr int kStripHeight = 34;
    static constexpr int kStripLeft = 80;
    static constexpr int kResizeBorder = 5;

    // settings: where the frame is kept (the application's QSettings when null).
    explicit MainWindow(QWidget *content, std::unique_ptr<QSettings> settings = nullptr,
                        bool frameless = defaultFrameless(), QWidget *parent = nullptr);
    ~MainWindow() override;

    // True on platforms without a transparent native title bar.
    static bool defaultFrameless();
    // Whether a point in window coordinates (origin top left) lies in the drag strip. Both
    // comparisons are strict: y = 34 and x = 80 are outside.
    static bool inDragStrip(QPointF pos);

    bool frameless() const { return m_frameless; }
    QWidget *content() const { return m_content; }
    WindowButtons *windowButtons() const { return m_buttons; }

    // Zooms the window like a title bar double click (maximise or restore).
    void zoom();
    // Writes the frame to the settings now (also done on close).
    void saveFrame();

signals:
    // A drag of the window was started from the strip.
    void dragStarted();
    // The strip's double click zoomed the window.
    void zoomed();

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    bool handleWindowMouse(QWindow *window, QEvent *e);
    Qt::Edges edgesAt(QPointF pos) const;
    void restoreOrCentre();

    QWidget *m_content;
    std::unique_ptr<QSettings> m_settings;
    bool m_frameless;
    WindowButtons *m_buttons = nullptr;
    QPointer<QWindow> m_filtered;
    bool m_restored = false;
    // Where a left press in the strip landed, until it becomes a drag or is released.
    std::optional<QPointF> m_stripPress;
};

// Close, minimise and zoom drawn in the window's top left corner (frameless windows only).
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(MainWindow *window);
    // The button under a point: 0 close, 1 minimise, 2 zoom, -1 none.
    int buttonAt(QPoint pos) const;
    QRect buttonRect(int index) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    MainWindow *m_window;
    int m_hover = -1;
};

} // namespace vorela
