#include "ui/detail/scene_detail.h"

#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/retrieval/search.h"
#include "core/storage/store.h"
#include "ui/detail/minutes_view.h"
#include "ui/detail/note_card.h"
#include "ui/detail/player.h"
#include "ui/detail/player_bar.h"
#include "ui/detail/quick_bar.h"
#include "ui/detail/scene_boxes.h"
#include "ui/detail/speaker_editor.h"
#include "ui/detail/transcript_view.h"
#include "ui/shared/decorations.h"
#include "ui/shared/glyphs.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/text_view.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace vorela {

namespace {

// Room kept above and below the line playing before the view follows it.
constexpr int kTopRoom = 12;
constexpr int kBottomRoom = 56;
// How far the keys move the player.
constexpr qint64 kStepMs = 5'000;
constexpr qint64 kLongStepMs = 30'000;

// Whether the focused widget uses the key itself: text fields take every key; buttons Space;
// sliders, tabs and combo boxes the arrows too.
bool usesKey(const QWidget *w, int key) {
    if (!w)
        return false;
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return !e->isReadOnly();
    if (const auto *e = qobject_cast<const QTextEdit *>(w))
        return !e->isReadOnly();
    if (const auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return !e->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w))
        return true;
    if (key == Qt::Key_Space)
        return qobject_cast<const QAbstractButton *>(w) != nullptr;
    return qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QTabBar *>(w);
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

SceneDetail::SceneDetail(const Scene &scene, Player *player, Store *store, Desktop *desktop,
                         int top, QuickFn onQuick, NoteCard::NoteMaker makeNote, QWidget *parent)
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
        if (onQuick) {
            auto *bar = new QuickBar(scene, store, std::move(onQuick));
            if (bar->isEmpty()) {
                delete bar;
            } else {
                col->addWidget(bar);
                col->addSpacing(14);
            }
        }
        m_note = new NoteCard(scene, store, desktop, std::move(makeNote));
        connect(m_note, &NoteCard::notice, this, &SceneDetail::notice);
        col->addWidget(m_note);
        col->addSpacing(16);
    }

    // 5. Without a note: minutes and the boxes.
    if (scene.body().isEmpty()) {
        if (scene.minutes()) {
            m_minutes = new Minutes(scene, desktop);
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
            connect(m_memorable, &MemorableBox::timeClicked, this, &SceneDetail::play);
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
    m_transcriptHead = head;
    col->addLayout(head);
    // Where each line lies in the recording, and the speakers' names when lines have speakers.
    m_lines = scene.text();
    QStringList positions;
    bool speakers = false;
    for (const QStringList &line : m_lines) {
        const auto at = offsetOf(line.value(0));
        m_starts << at;
        positions << (at ? clockOf(*at) : QString());
        speakers = speakers || !speakerLabel(line).isEmpty();
    }
    m_until = std::numeric_limits<double>::infinity();
    if (store)
        if (const QList<Scene> *same = store->byStem().find(scene.stem))
            for (const Scene &other : *same) {
                try {
                    if (other.offset() > scene.offset())
                        m_until = std::min(m_until, other.offset());
                } catch (const std::exception &) {
                    // a scene of another shape does not bound this one
                }
            }
    m_transcript = new TranscriptView;
    if (speakers && store) {
        try {
            m_transcript->setSpeakerNames(store->speakerNames(scene.stem));
        } catch (const std::exception &) {
            // an unreadable result names no one: the labels stand
        }
    }
    m_transcript->setLines(m_lines, positions);
    connect(m_transcript, &TranscriptView::timeClicked, this, [this](int line) { playLine(line); });
    connect(m_transcript, &TranscriptView::speakerClicked, this, &SceneDetail::editSpeaker);
    col->addWidget(m_transcript);
    col->addStretch(1);

    m_pill = new FlatButton(FlatButton::Kind::Filled, QStringLiteral("回到正在播的地方"), QString(),
                            this);
    m_pill->setObjectName(QStringLiteral("backToPlaying"));
    m_pill->setAccessibleName(m_pill->text());
    m_pill->setColors(K::ink, K::paper);
    m_pill->setMinHeight(34);
    m_pill->setPaddingX(16);
    m_pill->hide();
    connect(m_pill, &QAbstractButton::clicked, this, [this] {
        m_following = true;
        if (const auto line = m_transcript->current())
            keepInView(*line, true);
        updatePill();
    });
    // Only the user's own scrolling (wheel, keys, the bar) triggers actions: the view stops
    // following then.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        if (ours())
            m_following = false;
    });

    if (m_player) {
        connect(m_player, &Player::changed, this, &SceneDetail::onPlayer);
        onPlayer();
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_restored)
            scrollPositions().insert(m_scene.id(), v);
        updatePill();
    });
}

SceneDetail::~SceneDetail() {
    if (m_keysOn)
        qApp->removeEventFilter(this);
}

void SceneDetail::showSearch(const QString &query) {
    m_transcript->setSearchTerms(searchTerms(query));
    m_searchLine = m_transcript->firstMatch();
}

void SceneDetail::resizeEvent(QResizeEvent *e) {
    // The pane is narrowest (about 290) in a 900-wide window: the side margins give way there
    // so that the note card's head fits, and the content never gets wider than the pane.
    const int side = viewport()->width() < kNarrowPane ? kNarrowSideMargin : kSideMargin;
    if (m_column->contentsMargins().left() != side)
        m_column->setContentsMargins(side, m_top, side, 32);
    QScrollArea::resizeEvent(e);
    // The player bar coming in takes the foot of the view: the line playing (or just
    // clicked) moves up above it. The bar may come in while the player tells of the click,
    // before this view heard of it.
    if (ours()) {
        onPlayer();
        if (const auto line = m_transcript->current(); line && m_following)
            keepInView(*line);
    }
    placePill();
}

void SceneDetail::showEvent(QShowEvent *e) {
    QScrollArea::showEvent(e);
    if (!m_keysOn) {
        qApp->installEventFilter(this);
        m_keysOn = true;
    }
    if (m_restored)
        return;
    // Restore once the content has its height; opened from a search, show its first hit.
    QTimer::singleShot(0, this, [this] {
        if (m_searchLine) {
            m_restored = true;
            keepInView(*m_searchLine, true);
            return;
        }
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

std::optional<double> SceneDetail::offsetOf(const QString &t) const {
    return audioOffset(m_scene.start(), m_scene.offset(), t);
}

void SceneDetail::hideEvent(QHideEvent *e) {
    QScrollArea::hideEvent(e);
    if (m_keysOn) {
        qApp->removeEventFilter(this);
        m_keysOn = false;
    }
}

void SceneDetail::play(const QString &t) {
    playFrom(t, std::nullopt);
}

void SceneDetail::playFrom(const QString &t, std::optional<int> line) {
    const auto secs = offsetOf(t);
    if (!secs || !m_player || !m_store)
        return;
    m_clicked = line;
    m_following = true;
    m_player->play(*m_store, m_scene.stem, t, *secs, m_scene.title());
    tellNoOutput();
}

void SceneDetail::playLine(std::optional<int> line) {
    if (!m_player || !m_store)
        return;
    if (!line) {
        // The scene's start: its first line with a time, else where the scene begins.
        for (qsizetype i = 0; i < m_starts.size() && !line; ++i)
            if (m_starts.at(i))
                line = int(i);
    }
    if (line) {
        playFrom(m_lines.value(*line).value(0), line);
        return;
    }
    m_clicked.reset();
    m_following = true;
    m_player->play(*m_store, m_scene.stem, QString(), m_scene.offset(), m_scene.title());
    tellNoOutput();
}

void SceneDetail::tellNoOutput() {
    if (!ours() || m_player->hasOutput())
        return;
    // The player bar says it where one shows; else a notice does.
    for (const PlayerBar *bar : window()->findChildren<PlayerBar *>())
        if (bar->isVisible())
            return;
    emit notice(kNoSoundOutput, 4000);
}

bool SceneDetail::ours() const {
    return m_player && m_player->recording() && *m_player->recording() == m_scene.stem;
}

void SceneDetail::onPlayer() {
    std::optional<int> line;
    if (ours()) {
        std::optional<int> preferred;
        if (m_clicked && m_lines.value(*m_clicked).value(0) == m_player->lineTime())
            preferred = m_clicked;
        line = playingLine(m_starts, double(m_player->position()) / 1000.0, m_until, preferred);
    }
    const bool moved = line != m_transcript->current();
    m_transcript->setCurrent(line);
    if (moved && line && m_following && m_player->playing())
        keepInView(*line);
    updatePill();
}

QRect SceneDetail::lineArea(int line) {
    const QRect r = m_transcript->lineRect(line);
    if (r.isNull() || !widget())
        return {};
    return QRect(m_transcript->mapTo(widget(), r.topLeft()), r.size());
}

bool SceneDetail::lineInView(int line) {
    const QRect r = lineArea(line);
    const int top = verticalScrollBar()->value();
    return !r.isNull() && r.top() >= top && r.bottom() <= top + viewport()->height();
}

void SceneDetail::keepInView(int line, bool centre) {
    if (!m_restored || !isVisible())
        return;
    const bool grew = !m_transcript->complete();
    QRect r = lineArea(line);
    if (r.isNull())
        return;
    const int h = viewport()->height();
    const int top = verticalScrollBar()->value();
    if (!centre && r.top() >= top + kTopRoom && r.bottom() <= top + h - kBottomRoom)
        return;
    if (grew) {
        // Lines were laid out to reach this one: let the page grow now, so the scroll range
        // takes it in.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
        r = lineArea(line);
    }
    scrollTo(r.top() - h / 3);
}

void SceneDetail::scrollTo(int value) {
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void SceneDetail::updatePill() {
    if (!m_pill)
        return;
    const auto line = m_transcript->current();
    const bool show = line && !m_following && ours() && m_player->playing() && !lineInView(*line);
    if (show == m_pill->isVisible())
        return;
    m_pill->setVisible(show);
    if (show) {
        placePill();
        m_pill->raise();
    }
}

void SceneDetail::placePill() {
    if (!m_pill)
        return;
    const QSize size = m_pill->sizeHint();
    const QRect view = viewport()->geometry();
    m_pill->setGeometry(view.left() + (view.width() - size.width()) / 2,
                        view.bottom() - size.height() - 16, size.width(), size.height());
}

bool SceneDetail::eventFilter(QObject *watched, QEvent *e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible()) {
        // The first delivery only: to the focused widget, or to the window when none has focus.
        auto *target = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        if ((focus ? target == focus : target == window()) && target->window() == window() &&
            playerKey(static_cast<QKeyEvent *>(e)))
            return true;
    }
    return QScrollArea::eventFilter(watched, e);
}

bool SceneDetail::playerKey(QKeyEvent *e) {
    const int key = e->key();
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right;
    if (!((key == Qt::Key_Space && mods == Qt::NoModifier) ||
          (arrow && (mods == Qt::NoModifier || mods == Qt::ShiftModifier))))
        return false;
    if (!m_player || usesKey(QApplication::focusWidget(), key))
        return false;
    if (arrow) {
        if (!m_player->recording())
            return false;
        const qint64 step = mods == Qt::ShiftModifier ? kLongStepMs : kStepMs;
        m_player->skip(key == Qt::Key_Left ? -step : step);
        return true;
    }
    if (e->isAutoRepeat())
        return true; // held down: one press
    // Paused past this scene (played on into the next one, or to the end), Space plays this
    // scene again rather than what follows it.
    if (ours() && (m_player->playing() || m_transcript->current()))
        m_player->toggle();
    else
        playLine(std::nullopt);
    return true;
}

SpeakerEditor *SceneDetail::speakerEditor() const {
    return m_editor.data();
}

void SceneDetail::editSpeaker(int line, const QString &label) {
    if (label.isEmpty() || !m_store)
        return;
    if (m_editor)
        m_editor->close();
    const SpeakerNames &names = m_transcript->speakerNames();
    m_editor = new SpeakerEditor(label, names.value(label), this);
    connect(m_editor, &SpeakerEditor::named, this,
            [this](const QString &l, const QString &name) { nameSpeaker(l, name); });
    const QRect at = m_transcript->speakerRect(line);
    m_editor->popup(m_transcript->viewport()->mapToGlobal(at.bottomLeft() + QPoint(0, 6)));
}

QCoro::Task<> SceneDetail::nameSpeaker(QString label, QString name) {
    QPointer<SceneDetail> self(this);
    Store *store = m_store;
    const QString stem = m_scene.stem;
    try {
        co_await store->nameSpeaker(stem, label, name);
        const SpeakerNames names = store->speakerNames(stem);
        if (self)
            self->m_transcript->setSpeakerNames(names);
    } catch (const std::exception &e) {
        if (self)
            emit self->notice(QStringLiteral("名字没记下：") + errorText(e), 4000);
    }
}

void SceneDetail::offerRetranscribe(std::function<void()> redo) {
    if (m_retranscribe || !m_transcriptHead || !redo)
        return;
    auto *button = textButton(QStringLiteral("重新转写"), K::coral);
    button->setObjectName(QStringLiteral("retranscribe"));
    button->setToolTip(QStringLiteral("把这段录音再送去你的转写服务，转好后按新的逐字稿重新整理"));
    connect(button, &QPushButton::clicked, this, [this, button, redo = std::move(redo)] {
        button->setEnabled(false);
        button->setText(QStringLiteral("在转写…"));
        emit notice(QStringLiteral("在重新转写，转好后会自动重新整理"), 3000);
        redo();
    });
    m_transcriptHead->addWidget(button);
    m_retranscribe = button;
}

} // namespace vorela
