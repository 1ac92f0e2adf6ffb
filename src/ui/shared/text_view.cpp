#include "ui/shared/text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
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
    connect(document(), &QTextDocument::contentsChanged, this, [this] { m_heights.clear(); });
}

int TextView::heightForWidth(int width) const {
    // Measured on the real document at the asked width; the layout signals are blocked so the
    // measurement itself does not ask for another layout. A view showing its text at another
    // width gets that width back; one not shown yet keeps the measured width, which its layout
    // is about to give it, so the text is laid out once instead of three times.
    if (const auto it = m_heights.constFind(width); it != m_heights.constEnd())
        return *it;
    QTextDocument *doc = document();
    const qreal old = doc->textWidth();
    int h = 0;
    if (old == width) {
        h = int(std::ceil(doc->size().height()));
    } else {
        const QSignalBlocker block(doc->documentLayout());
        doc->setTextWidth(width);
        h = int(std::ceil(doc->size().height()));
        if (isVisible())
            doc->setTextWidth(old);
    }
    m_heights.insert(width, h);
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
    if (e->oldSize().width() != e->size().width() &&
        document()->textWidth() == viewport()->width()) {
        // Laid out for this width when it was measured: only the scroll range follows.
        QResizeEvent same(e->size(), QSize(e->size().width(), e->oldSize().height()));
        QTextBrowser::resizeEvent(&same);
    } else {
        QTextBrowser::resizeEvent(e);
    }
    if (e->oldSize().width() != e->size().width())
        updateGeometry();
    verticalScrollBar()->setValue(0);
}

void TextView::contentChanged() {
    m_heights.clear();
    updateGeometry();
}

void TextView::changeEvent(QEvent *e) {
    QTextBrowser::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        m_heights.clear();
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

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, qreal lineHeight,
                  bool selectable) {
    auto *l = new QLabel;
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(true);
    if (lineHeight > 0) {
        l->setTextFormat(Qt::RichText);
        l->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                       .arg(qRound(font.pixelSize() * lineHeight))
                       .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
    } else {
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
    }
    if (selectable) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        l->setCursor(Qt::IBeamCursor);
    }
    l->setAccessibleName(text);
    return l;
}

QLabel *dialogLabel(const QString &text, const QFont &font, QColor color) {
    auto *l = new QLabel(text);
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

} // namespace vorela
