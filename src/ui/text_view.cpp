#include "ui/text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <cmath>

namespace vorela {

TextView::TextView(QWidget *parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    document()->setDocumentMargin(0);
}

int TextView::heightForWidth(int width) const {
    // Measured on the real document at the asked width, then put back; the layout signals
    // are blocked so the measurement itself does not ask for another layout.
    QTextDocument *doc = document();
    const qreal old = doc->textWidth();
    if (old == width)
        return int(std::ceil(doc->size().height()));
    const QSignalBlocker block(doc->documentLayout());
    doc->setTextWidth(width);
    const int h = int(std::ceil(doc->size().height()));
    doc->setTextWidth(old);
    return h;
}

QSize TextView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize TextView::minimumSizeHint() const {
    return {40, heightForWidth(width() > 0 ? width() : 400)};
}

QString TextView::selectedText() const {
    return textCursor().selection().toPlainText();
}

void TextView::resizeEvent(QResizeEvent *e) {
    QTextBrowser::resizeEvent(e);
    if (e->oldSize().width() != e->size().width())
        updateGeometry();
    verticalScrollBar()->setValue(0);
}

void TextView::contentChanged() {
    updateGeometry();
}

void TextView::wheelEvent(QWheelEvent *e) {
    // The view never scrolls by itself; let the page scroll.
    e->ignore();
}

void setLineHeight(QTextBlockFormat &format, qreal fontPx, qreal factor) {
    format.setLineHeight(fontPx * factor, QTextBlockFormat::FixedHeight);
}

QTextCharFormat charFormat(const QFont &font, const QColor &color) {
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    f.setForeground(color);
    return f;
}

} // namespace vorela
