#include "app/main_window.h"

#include "ui/shared/theme.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace vorela {

namespace {

const QString kFrameKey = QStringLiteral("VorelaMain/frame");

} // namespace

MainWindow::MainWindow(QWidget *content, std::unique_ptr<QSettings> settings, bool frameless,
                       QWidget *parent)
    : QWidget(parent), m_content(content), m_settings(std::move(settings)), m_frameless(frameless) {
    if (!m_settings)
        m_settings = std::make_unique<QSettings>();
    setWindowTitle(QStringLiteral("阿禾录音卡"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kInitialWidth, kInitialHeight);
    if (m_frameless) {
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Window);
    } else {
#ifdef Q_OS_MACOS
        // The native buttons float over the content; the app's own top bar fills the area.
        setWindowFlags(windowFlags() | Qt::NoTitleBarBackgroundHint);
#endif
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_content)
        layout->addWidget(m_content);
    if (m_frameless) {
        m_buttons = new WindowButtons(this);
        m_buttons->raise();
    }
    // Any widget that this window hosts may reach the strip, so the window watches the
    // events of its native window before the widgets see them.
    setMouseTracking(true);
    // Ctrl+Q ends the program (the window closes into the tray instead when asked to), the way
    // the tray's "退出" does: through the application's quit request.
    auto *quit = new QAction(this);
    quit->setObjectName(QStringLiteral("quit"));
    // Named, not QKeySequence::Quit: that one is empty where the platform has no quit key.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    addAction(quit);
    // Ctrl+W closes the window as its close button does: into the tray with background syncing
    // on, else the program ends with its last window.
    auto *closeWindow = new QAction(this);
    closeWindow->setObjectName(QStringLiteral("closeWindow"));
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, [this] { close(); });
    addAction(closeWindow);
}

MainWindow::~MainWindow() = default;

bool MainWindow::defaultFrameless() {
#ifdef Q_OS_MACOS
    return false;
#else
    return true;
#endif
}

bool MainWindow::inDragStrip(QPointF pos) {
    return pos.y() < kStripHeight && pos.y() >= 0 && pos.x() > kStripLeft;
}

void MainWindow::zoom() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWindow::saveFrame() {
    m_settings->setValue(kFrameKey, saveGeometry());
    m_settings->sync();
}

void MainWindow::restoreOrCentre() {
    if (m_restored)
        return;
    m_restored = true;
    // Centre first; a saved frame from an earlier run wins over the centring.
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(avail.center());
        move(frame.topLeft());
    }
    const QByteArray saved = m_settings->value(kFrameKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
        return;
    // A frame saved on a screen that is gone, or at another scale factor, can land where no
    // screen shows its title strip: then the window has no handle to drag it back by, and it
    // is centred again (keeping its saved size).
    const QRect frame = frameGeometry();
    const QRect strip(frame.topLeft(), QSize(std::min(frame.width(), 200), kStripHeight));
    const QList<QScreen *> screens = QGuiApplication::screens();
    const bool reachable = std::any_of(screens.begin(), screens.end(), [&strip](QScreen *s) {
        return s->availableGeometry().intersected(strip).width() >= 40;
    });
    if (reachable)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(0, 0), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
}

void MainWindow::showEvent(QShowEvent *e) {
    restoreOrCentre();
    QWidget::showEvent(e);
    if (QWindow *w = windowHandle(); w && m_filtered != w) {
        w->installEventFilter(this);
        m_filtered = w;
    }
}

void MainWindow::closeEvent(QCloseEvent *e) {
    saveFrame();
    QWidget::closeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    if (m_buttons) {
        m_buttons->setGeometry(0, 0, kStripLeft, kStripHeight);
        m_buttons->raise();
    }
}

void MainWindow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), K::sage);
}

Qt::Edges MainWindow::edgesAt(QPointF pos) const {
    Qt::Edges edges;
    if (!m_frameless || isMaximized() || isFullScreen())
        return edges;
    if (pos.x() < kResizeBorder)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBorder)
        edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBorder)
        edges |= Qt::BottomEdge;
    return edges;
}

bool MainWindow::eventFilter(QObject *obj, QEvent *e) {
    if (obj == m_filtered && m_filtered)
        return handleWindowMouse(m_filtered, e) || QWidget::eventFilter(obj, e);
    return QWidget::eventFilter(obj, e);
}

bool MainWindow::handleWindowMouse(QWindow *window, QEvent *e) {
    switch (e->type()) {
    case QEvent::MouseMove: {
        if (!m_frameless)
            return false;
        auto *me = static_cast<QMouseEvent *>(e);
        if (m_stripPress && (me->buttons() & Qt::LeftButton)) {
            // The window moves once the press has moved past the drag distance: starting
            // the move at the press itself lets the window manager take the pointer, and
            // the second click of a double click never arrives.
            if ((me->position() - *m_stripPress).manhattanLength() >=
                QApplication::startDragDistance()) {
                m_stripPress.reset();
                window->startSystemMove();
                emit dragStarted();
            }
            return true;
        }
        if (me->buttons() != Qt::NoButton)
            return false;
        const Qt::Edges edges = edgesAt(me->position());
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            window->setCursor(Qt::SizeHorCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            window->setCursor(Qt::SizeVerCursor);
        else
            window->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        const QPointF pos = me->position();
        if (e->type() == QEvent::MouseButtonPress) {
            if (const Qt::Edges edges = edgesAt(pos); edges) {
                window->startSystemResize(edges);
                return true;
            }
        }
        if (!inDragStrip(pos))
            return false;
        // Qt reports the second press of a double click as its own event; a third press
        // comes as a plain press again, so a triple click drags.
        if (e->type() == QEvent::MouseButtonDblClick) {
            m_stripPress.reset();
            zoom();
            emit zoomed();
        } else {
            m_stripPress = pos;
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton || !m_stripPress)
            return false;
        m_stripPress.reset();
        return true;
    }
    default:
        return false;
    }
}

// ---- WindowButtons ----

WindowButtons::WindowButtons(MainWindow *window) : QWidget(window), m_window(window) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(QString());
}

QRect WindowButtons::buttonRect(int index) const {
    // Three 12-wide discs, 8 apart, centred in the 34 high strip.
    return QRect(14 + index * 20, (MainWindow::kStripHeight - 12) / 2, 12, 12);
}

int WindowButtons::buttonAt(QPoint pos) const {
    for (int i = 0; i < 3; ++i)
        if (buttonRect(i).adjusted(-3, -3, 3, 3).contains(pos))
            return i;
    return -1;
}

void WindowButtons::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[3] = {K::coral, QColor::fromRgba(0xFFE2B552), K::live};
    const bool showGlyphs = m_hover >= 0;
    for (int i = 0; i < 3; ++i) {
        const QRectF r = QRectF(buttonRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(fills[i].darker(118), 0.8));
        p.setBrush(fills[i]);
        p.drawEllipse(r);
        if (!showGlyphs)
            continue;
        p.setPen(QPen(K::ink, 1.3, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        const qreal g = 2.8;
        if (i == 0) {
            p.drawLine(c + QPointF(-g, -g), c + QPointF(g, g));
            p.drawLine(c + QPointF(g, -g), c + QPointF(-g, g));
        } else if (i == 1) {
            p.drawLine(c + QPointF(-g - 0.4, 0), c + QPointF(g + 0.4, 0));
        } else {
            p.drawLine(c + QPointF(-g - 0.4, 0), c + QPointF(g + 0.4, 0));
            p.drawLine(c + QPointF(0, -g - 0.4), c + QPointF(0, g + 0.4));
        }
    }
}

void WindowButtons::mouseMoveEvent(QMouseEvent *e) {
    const int hover = buttonAt(e->position().toPoint()) >= 0 ? 1 : -1;
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void WindowButtons::leaveEvent(QEvent *) {
    m_hover = -1;
    update();
}

void WindowButtons::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    switch (buttonAt(e->position().toPoint())) {
    case 0:
        m_window->close();
        break;
    case 1:
        m_window->showMinimized();
        break;
    case 2:
        m_window->zoom();
        break;
    default:
        break;
    }
}

} // namespace vorela
