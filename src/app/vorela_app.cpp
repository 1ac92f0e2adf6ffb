#include "app/vorela_app.h"

#include "ui/shared/hint.h"
#include "ui/shared/theme.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace vorela {

VorelaApp::VorelaApp(QWidget *parent) : QWidget(parent) {
    setWindowTitle(kTitle);
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

VorelaApp::VorelaApp(Store *store, StatusSource *status, HomeParts parts, QWidget *parent)
    : VorelaApp(parent) {
    m_store = store;
    m_status = status;
    m_home = new Home(store, status, std::move(parts), this);
    layout()->addWidget(m_home);
}

VorelaApp *VorelaApp::failed(const QString &message, QWidget *parent) {
    auto *app = new VorelaApp(parent);
    app->m_failure = message;
    auto *hint = new Hint(QStringLiteral("sleep"), QStringLiteral("阿禾没能启动"), message, app);
    hint->setObjectName(QStringLiteral("startupFailure"));
    app->layout()->addWidget(hint);
    return app;
}

void VorelaApp::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), m_home ? K::sage : K::paper);
}

} // namespace vorela
