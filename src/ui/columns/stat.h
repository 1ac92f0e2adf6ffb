#pragma once
// A statistics pill of the column headers: icon 14, a gap of 4, text 12.5, fully rounded.
// Normal look: sand with a rule border, muted icon, inkSoft text; to-do look: butter with
// ochre icon and text.

#include "ui/shared/glyphs.h"

#include <QWidget>

namespace vorela {

class Stat : public QWidget {
    Q_OBJECT
public:
    Stat(Glyph icon, const QString &text, bool todo = false, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    bool todo() const { return m_todo; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Glyph m_icon;
    QString m_text;
    bool m_todo;
};

} // namespace vorela
