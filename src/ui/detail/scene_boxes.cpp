#include "ui/detail/scene_boxes.h"

#include "ui/shared/decorations.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

namespace vorela {

namespace {

class Dot : public QWidget {
public:
    explicit Dot(QColor color) : m_color(color) { setFixedSize(5, 24); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, 9.5, 5, 5));
    }

private:
    QColor m_color;
};

} // namespace

BoxFrame *sectionBox(const QString &title, const QColor &titleColor, const QColor &background) {
    auto *box = new BoxFrame(background, Qt::transparent, 16);
    box->body()->setContentsMargins(18, 16, 18, 16);
    box->body()->addWidget(new Label(title, titleColor));
    box->body()->addSpacing(2);
    return box;
}

QWidget *pointLine(const QString &text, const QColor &dot) {
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Dot(dot), 0, Qt::AlignTop);
    row->addWidget(makeLabel(text, K::font(14), K::ink, 1.7, true), 1);
    return w;
}

BoxPair::BoxPair(QWidget *first, QWidget *second, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second) {
    first->setParent(this);
    second->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

static int childHeight(QWidget *w, int width) {
    if (w->layout() && w->layout()->hasHeightForWidth())
        return w->layout()->totalHeightForWidth(width);
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

int BoxPair::heightForWidth(int w) const {
    if (w >= kSideBySide) {
        const int half = (w - 12) / 2;
        return std::max(childHeight(m_first, half), childHeight(m_second, w - 12 - half));
    }
    return childHeight(m_first, w) + 12 + childHeight(m_second, w);
}

QSize BoxPair::sizeHint() const {
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

void BoxPair::resizeEvent(QResizeEvent *) {
    const int w = width();
    if (w >= kSideBySide) {
        const int half = (w - 12) / 2;
        const int h = heightForWidth(w);
        m_first->setGeometry(0, 0, half, h);
        m_second->setGeometry(half + 12, 0, w - 12 - half, h);
    } else {
        const int h1 = childHeight(m_first, w);
        m_first->setGeometry(0, 0, w, h1);
        m_second->setGeometry(0, h1 + 12, w, childHeight(m_second, w));
    }
    updateGeometry();
}

QWidget *keyPointBox(const Scene &scene) {
    const QStringList items = scene.views() + scene.valuable();
    if (items.isEmpty())
        return nullptr;
    BoxFrame *box = sectionBox(QStringLiteral("有价值的内容"), K::ink, K::sand);
    for (const QString &s : items)
        box->body()->addWidget(pointLine(s, K::coral));
    box->body()->addStretch(1);
    return box;
}

QWidget *todoBox(const Scene &scene) {
    const QList<Json> actions = scene.pairs("actions");
    const QList<Json> reminders = scene.pairs("reminders");
    if (actions.isEmpty() && reminders.isEmpty())
        return nullptr;
    BoxFrame *box = sectionBox(QStringLiteral("下一步 / 提醒"), K::ochre, K::cream);
    for (const Json &a : actions) {
        QString text = textOf(a, "text");
        const QString who = textOf(a, "who");
        if (!who.isEmpty())
            text += QStringLiteral("（") + who + QStringLiteral("）");
        box->body()->addWidget(pointLine(text, K::ochre));
    }
    for (const Json &r : reminders) {
        QString text = textOf(r, "text");
        const QString when = textOf(r, "when");
        if (!when.isEmpty())
            text += QStringLiteral(" · ") + when;
        box->body()->addWidget(pointLine(text, K::ochre));
    }
    box->body()->addStretch(1);
    return box;
}

MemorableBox::MemorableBox(const Scene &scene, QWidget *parent)
    : BoxFrame(K::sand, Qt::transparent, 16, parent), m_view(new TextView) {
    body()->setContentsMargins(18, 16, 18, 16);
    body()->addWidget(new Label(QStringLiteral("值得记住的"), K::ink));
    body()->addSpacing(2);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                    Qt::LinksAccessibleByMouse);
    QTextDocument *doc = m_view->document();
    doc->setDefaultFont(K::font(14));
    QTextCursor c(doc);
    const QTextCharFormat text = charFormat(K::font(14), K::ink);
    bool first = true;
    for (const Json &item : scene.memorable()) {
        QTextBlockFormat bf;
        setLineHeight(bf, 14, 1.7);
        bf.setBottomMargin(2);
        if (first)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf, text);
        first = false;
        const QString t = textOf(item, "t");
        if (t.size() >= 5) {
            QTextCharFormat time = charFormat(K::font(14, QFont::Medium), K::coral);
            time.setAnchor(true);
            time.setAnchorHref(QStringLiteral("#") + QString::number(m_times.size()));
            c.insertText(t.left(5), time);
            m_times << t;
            // A gap of 8 between the time and the quote.
            QTextCharFormat gap = text;
            gap.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            gap.setFontLetterSpacing(8 - QFontMetricsF(K::font(14)).horizontalAdvance(u' '));
            c.insertText(QStringLiteral(" "), gap);
        }
        c.insertText(QStringLiteral("「") + textOf(item, "text") + QStringLiteral("」"), text);
    }
    connect(m_view, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        bool ok = false;
        const int i = url.fragment().toInt(&ok);
        if (ok && i >= 0 && i < m_times.size())
            emit timeClicked(m_times.at(i));
    });
    body()->addWidget(m_view);
}

QStringList MemorableBox::rows() const {
    QStringList out;
    for (QTextBlock b = m_view->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace vorela
