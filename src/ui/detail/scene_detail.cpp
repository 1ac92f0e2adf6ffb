#include "ui/detail/scene_detail.h"

#include "core/store.h"
#include "core/templates.h"
#include "ui/detail/minutes_view.h"
#include "ui/detail/note_card.h"
#include "ui/detail/player.h"
#include "ui/detail/scene_boxes.h"
#include "ui/detail/transcript_view.h"
#include "ui/shared/decorations.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vorela {

namespace {

SceneDetail::QuickBarFactory &quickBarFactory() {
    static SceneDetail::QuickBarFactory f;
    return f;
}

// Scroll positions by scene id, kept for the life of the process.
QHash<QString, int> &scrollPositions() {
    static QHash<QString, int> positions;
    return positions;
}

class GlyphBox : public QWidget {
public:
    GlyphBox(Glyph g, QColor c) : m_g(g), m_c(c) { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintGlyph(p, m_g, QRectF(rect()), m_c);
    }

private:
    Glyph m_g;
    QColor m_c;
};

// One item of the header line: an icon and a text.
QWidget *headerItem(Glyph g, const QString &text) {
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(5);
    l->addWidget(new GlyphBox(g, K::muted));
    auto *t = new QLabel(text);
    t->setFont(K::font(13));
    QPalette pal = t->palette();
    pal.setColor(QPalette::WindowText, K::inkSoft);
    t->setPalette(pal);
    l->addWidget(t);
    return w;
}

// Lays its items out left to right, 14 apart, wrapping onto further lines.
class WrapRow : public QWidget {
public:
    void add(QWidget *w) {
        w->setParent(this);
        m_items << w;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    int place(int width, bool move) const {
        int x = 0, y = 0, lineH = 0;
        for (QWidget *w : m_items) {
            const QSize s = w->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineH + 6;
                lineH = 0;
            }
            if (move)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 14;
            lineH = std::max(lineH, s.height());
        }
        return y + lineH;
    }
    QList<QWidget *> m_items;
};

} // namespace

void SceneDetail::setQuickBarFactory(QuickBarFactory factory) {
    quickBarFactory() = std::move(factory);
}

SceneDetail::SceneDetail(const Scene &scene, Player *player, Store *store, int top, QuickFn onQuick,
                         QWidget *parent)
    : QScrollArea(parent), m_scene(scene), m_player(player), m_store(store) {
    setObjectName(QStringLiteral("sceneDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(content);
    m_column = col;
    m_top = top;
    col->setContentsMargins(kSideMargin, top, kSideMargin, 32);
    col->setSpacing(0);
    // Taken in while empty: the scroll area measures what it is given, and a full page would be
    // laid out here at a width it never shows, then again at the pane's.
    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on: keep the panel's colour
    const QString category = scene.category();
    const bool noise = scene.noise();

    // 1. Header line.
    auto *header = new WrapRow;
    header->add(new Chip2(category));
    const QDateTime start = scene.start(), end = scene.end();
    if (start.isValid() && end.isValid())
        header->add(headerItem(
            Glyph::Clock,
            hm(start) + QStringLiteral("–") + hm(end) + QStringLiteral(" · ") +
                duration(std::chrono::milliseconds(std::max<qint64>(0, start.msecsTo(end))))));
    if (!scene.place().isEmpty())
        header->add(headerItem(Glyph::Place, scene.place()));
    if (!scene.people().isEmpty())
        header->add(headerItem(Glyph::People, scene.people().join(u"、"_qs)));
    if (!scene.subject().isEmpty())
        header->add(headerItem(Glyph::Research, QStringLiteral("调研对象：") + scene.subject()));
    col->addWidget(header);
    col->addSpacing(14);

    // 2. Title, squiggle, event.
    auto *title = makeLabel(scene.title(), K::title(26).font, K::ink, 1.3, true);
    title->setObjectName(QStringLiteral("sceneTitle"));
    col->addWidget(title);
    col->addSpacing(4);
    col->addWidget(new Squiggle(96));
    col->addSpacing(10);
    if (!scene.event().isEmpty()) {
        auto *event = makeLabel(scene.event(), K::font(15), K::ink, 1.7, true);
        event->setObjectName(QStringLiteral("sceneEvent"));
        col->addWidget(event);
    }
    col->addSpacing(16);

    // 3-4. Quick actions and the note.
    if (!noise) {
        if (quickBarFactory())
            if (QWidget *bar = quickBarFactory()(scene, store, onQuick)) {
                col->addWidget(bar);
                col->addSpacing(14);
            }
        m_note = new NoteCard(scene, store);
        connect(m_note, &NoteCard::notice, this, &SceneDetail::notice);
        col->addWidget(m_note);
        col->addSpacing(16);
    }

    // 5. Without a note: minutes and the boxes.
    if (scene.body().isEmpty()) {
        if (scene.minutes()) {
            m_minutes = new Minutes(scene);
            connect(m_minutes, &Minutes::notice, this, &SceneDetail::notice);
            col->addWidget(m_minutes);
            col->addSpacing(16);
        }
        m_keyPoints = keyPointBox(scene);
        m_todos = todoBox(scene);
        if (m_keyPoints && m_todos) {
            m_pair = new BoxPair(m_keyPoints, m_todos);
            col->addWidget(m_pair);
            col->addSpacing(16);
        } else if (QWidget *one = m_keyPoints ? m_keyPoints : m_todos) {
            col->addWidget(one);
            col->addSpacing(16);
        }
        if (!scene.memorable().isEmpty()) {
            m_memorable = new MemorableBox(scene);
            connect(m_memorable, &MemorableBox::timeClicked, this, &SceneDetail::_play);
            col->addWidget(m_memorable);
            col->addSpacing(16);
        }
    }

    // 6. The transcript.
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 6, 0, 8);
    head->setSpacing(10);
    head->addWidget(new Label(QStringLiteral("逐字稿"), K::ink));
    auto *tip = new QLabel(QStringLiteral("点时间从那里听"));
    tip->setFont(K::font(12));
    QPalette pal = tip->palette();
    pal.setColor(QPalette::WindowText, K::muted);
    tip->setPalette(pal);
    head->addWidget(tip);
    head->addStretch(1);
    col->addLayout(head);
    m_transcript = new TranscriptView;
    m_transcript->setLines(scene.text());
    connect(m_transcript, &TranscriptView::timeClicked, this, &SceneDetail::_play);
    col->addWidget(m_transcript);
    col->addStretch(1);

    if (m_player) {
        connect(m_player, &Player::changed, this, &SceneDetail::onPlayer);
        onPlayer();
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_restored)
            scrollPositions().insert(m_scene.id(), v);
    });
}

SceneDetail::~SceneDetail() = default;

void SceneDetail::resizeEvent(QResizeEvent *e) {
    // The pane is narrowest (about 290) in a 900-wide window: the side margins give way there
    // so that the note card's head fits, and the content never gets wider than the pane.
    const int side = viewport()->width() < kNarrowPane ? kNarrowSideMargin : kSideMargin;
    if (m_column->contentsMargins().left() != side)
        m_column->setContentsMargins(side, m_top, side, 32);
    QScrollArea::resizeEvent(e);
}

void SceneDetail::showEvent(QShowEvent *e) {
    QScrollArea::showEvent(e);
    if (m_restored)
        return;
    // Restore once the content has its height.
    QTimer::singleShot(0, this, [this] {
        const int at = scrollPositions().value(m_scene.id(), 0);
        if (at > 0 && !m_transcript->complete()) {
            // The place may lie in lines still waiting: lay them out and let the page grow
            // (asked here and now: the page's growth reaches the scroll range through a chain
            // of posted layout requests).
            m_transcript->finish();
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(this, &request);
        }
        verticalScrollBar()->setValue(at);
        m_restored = true;
    });
}

std::optional<double> SceneDetail::_offsetOf(const QString &t) const {
    return audioOffset(m_scene.start(), m_scene.offset(), t);
}

void SceneDetail::_play(const QString &t) {
    const auto secs = _offsetOf(t);
    if (!secs || !m_player || !m_store)
        return;
    m_player->play(*m_store, m_scene.stem, t, *secs);
}

void SceneDetail::onPlayer() {
    const bool ours = m_player->recording() && *m_player->recording() == m_scene.stem;
    m_transcript->setPlayed(ours ? m_player->lineTime() : QString());
}

} // namespace vorela
