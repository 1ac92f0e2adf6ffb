#pragma once
// The section boxes of a scene without a note: "有价值的内容" and "下一步 / 提醒" (side by side
// with equal widths and heights from 520 of width on, else stacked) and "值得记住的".

#include "core/storage/scene.h"
#include "ui/shared/box_frame.h"
#include "ui/shared/text_view.h"

namespace vorela {

// A rounded section box: the section label in its colour, then its content.
BoxFrame *sectionBox(const QString &title, const QColor &titleColor, const QColor &background);
// A bulleted line: a dot 5 across in the colour, level with the first line, then the text
// (14, line height 1.7, selectable).
QWidget *pointLine(const QString &text, const QColor &dot);

// Two boxes that stand side by side at 520 of width or more, 12 apart with equal widths and
// heights, and are stacked 12 apart below that.
class BoxPair : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySide = 520;
    BoxPair(QWidget *first, QWidget *second, QWidget *parent = nullptr);
    bool sideBySide() const { return width() >= kSideBySide; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {100, heightForWidth(width())}; }
    QWidget *first() const { return m_first; }
    QWidget *second() const { return m_second; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *m_first;
    QWidget *m_second;
};

// The key-point box, or null when the scene has no views or valuable content.
QWidget *keyPointBox(const Scene &scene);
// The to-do box, or null when the scene has no actions or reminders.
QWidget *todoBox(const Scene &scene);

// "值得记住的": one row per memorable item, the time (when "t" has five characters or more)
// clickable to play from it.
class MemorableBox : public BoxFrame {
    Q_OBJECT
public:
    explicit MemorableBox(const Scene &scene, QWidget *parent = nullptr);
    // The texts as shown, one per item (time, gap, 「text」).
    QStringList rows() const;
    TextView *view() const { return m_view; }

signals:
    void timeClicked(const QString &t);

private:
    TextView *m_view;
    QStringList m_times;
};

} // namespace vorela
