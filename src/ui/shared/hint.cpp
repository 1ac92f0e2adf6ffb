#include "ui/shared/hint.h"

#include "ui/shared/decorations.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorela {

Hint::Hint(const QString &mood, const QString &title, const QString &body, QWidget *parent)
    : QScrollArea(parent), m_mood(mood), m_title(title), m_body(body) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(0);
    col->addStretch(1);

    auto *mascot = new Mascot(mood, 150, true);
    col->addWidget(mascot, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("hintTitle"));
    K::title(22).apply(t);
    t->setAlignment(Qt::AlignHCenter);
    t->setWordWrap(true);
    col->addWidget(t);
    col->addSpacing(10);

    auto *b = makeLabel(body, K::font(14), K::inkSoft, 1.7);
    b->setObjectName(QStringLiteral("hintBody"));
    b->setAlignment(Qt::AlignHCenter);
    b->setWordWrap(true);
    col->addWidget(b);
    col->addStretch(1);

    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on: keep the panel's colour
}

} // namespace vorela
