#pragma once
// The compact card of a scene the ask panel shows under an answer: date and time, category
// chip and title, the event (two lines at most) and a chevron; clicking it reports the scene.

#include "core/scene.h"

#include <QWidget>

namespace vorela {

class FoundCard : public QWidget {
    Q_OBJECT
public:
    explicit FoundCard(const Scene &scene, QWidget *parent = nullptr);
    const Scene &scene() const { return m_scene; }
    QString whenText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

signals:
    void tapped(const vorela::Scene &scene);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    Scene m_scene;
};

} // namespace vorela
