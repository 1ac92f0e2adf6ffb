#pragma once
// A scene's structured meeting minutes: topic, attendees, summary, agenda with points and
// conclusions, decisions, to-dos, open questions and the next meeting, each section shown only
// when it has content; with the minutes' Markdown, a button copies it.

#include "core/storage/scene.h"
#include "ui/shared/box_frame.h"

namespace vorela {

class Desktop;

class Minutes : public BoxFrame {
    Q_OBJECT
public:
    // The copy button puts the minutes on desktop's clipboard (desktop outlives the box).
    Minutes(const Scene &scene, Desktop *desktop, QWidget *parent = nullptr);
    // The section headings shown, in order.
    QStringList sections() const { return m_sections; }

signals:
    void notice(const QString &text, int ms);

private:
    void _head(const QString &text);
    void _li(const QString &mark, const QString &text, const QColor &color);

    QStringList m_sections;
};

} // namespace vorela
