#pragma once
// The compact card of a scene cited by an answer of the ask panel: start as month/day and
// clock time, the category chip and the title on the first line, the event under it (two
// lines at most), a chevron at the right. A click reports the scene.

#include "core/storage/scene.h"
#include "ui/shared/box_frame.h"

#include <functional>

namespace vorela {

class FoundCard : public BoxFrame {
    Q_OBJECT
public:
    FoundCard(Scene scene, std::function<void(const Scene &)> onTap, QWidget *parent = nullptr);
    const Scene &scene() const { return m_scene; }
    // The first line as shown ("5/1 09:30", category, title).
    QString dateText() const;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    Scene m_scene;
    std::function<void(const Scene &)> m_onTap;
};

} // namespace vorela
