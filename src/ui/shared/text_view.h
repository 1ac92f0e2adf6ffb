#pragma once
// A read-only, selectable rich-text view that is exactly as tall as its text for the width it
// gets: no frame, no scroll bars, transparent. Scrolling belongs to the page that holds it.
// Copy works through the keyboard and the usual context menu.

#include <QHash>
#include <QTextBrowser>
#include <QTextFormat>

class QLabel;

namespace vorela {

class TextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TextView(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The selected text as plain text (what copy puts on the clipboard).
    QString selectedText() const;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    // Called after the document was replaced or edited, so the height is recomputed.
    void contentChanged();
    void wheelEvent(QWheelEvent *e) override;

private:
    // Heights measured for widths since the text, its formats or the font last changed:
    // layouts ask for the same widths again and again, and each measurement lays out the
    // whole document twice.
    mutable QHash<int, int> m_heights;
};

// Sets a line height of factor × the font's pixel size, as the designs count it (a line of
// 14 px text at 1.7 is 23.8 px tall), rather than a multiple of the font's own line spacing.
void setLineHeight(QTextBlockFormat &format, qreal fontPx, qreal factor);

// A character format of a theme font and colour.
QTextCharFormat charFormat(const QFont &font, const QColor &color);

// A word-wrapped label of plain text in a font and colour with a line height of factor × the
// font's pixel size; selectable when asked (mouse and keyboard, copy by the context menu).
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, qreal lineHeight = 0,
                  bool selectable = false);

// A word-wrapped label of plain text whose font and colour hold against the style sheets of
// the dialogs it sits in, on a transparent background (the dialogs paint their own paper).
QLabel *dialogLabel(const QString &text, const QFont &font, QColor color);

} // namespace vorela
