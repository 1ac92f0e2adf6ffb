#pragma once
// The frame shared by the middle columns: a header (title in the title style, the wavy
// underline, a row of statistics pills and whatever a column adds) above a body that holds
// the column's list. A column without content shows a Hint instead of both.
//
// The ask panel is hosted by the home screen: it takes the column's list out of the body with
// takeList(), wraps it, and puts itself back with setBody(). askContext() tells the panel
// what the column is about.

#include "core/storage/scene.h"
#include "ui/columns/row_list.h"
#include "ui/shared/glyphs.h"

#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace vorela {

class FlowLayout;
class Hint;

// What a column gives the ask panel it hosts.
struct AskContext {
    QString scope; // "day:…", "cat:…" or the home screen's topic while searching
    QString hint;  // the input's placeholder
    QList<Scene> scenes;
    std::optional<Scene> focus;
};

class ListColumn : public QWidget {
    Q_OBJECT
public:
    explicit ListColumn(QWidget *parent = nullptr);

    RowList *list() const { return m_list; }
    // Hands the list to a wrapper (the ask panel); the body is left empty until setBody().
    RowList *takeList();
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    const AskContext &askContext() const { return m_ask; }

    // What the header shows, for tests and accessibility.
    QString titleText() const;
    QLabel *titleLabel() const { return m_title; }
    QStringList statTexts() const;
    // The hint shown instead of the column, or null when the column has content.
    Hint *hint() const { return m_hint; }

    // The top inset of the header (the home screen sets it per layout).
    void setTop(int top);
    // The column is about to show another topic of its kind (another day, category or query):
    // its list starts at the top instead of keeping the place of the last one.
    void startAtTop();

signals:
    void scenePicked(const vorela::Scene &scene);
    void draftPicked(const vorela::Draft &draft);
    void askContextChanged();

protected:
    // Rebuilds the header: title, squiggle, pills; returns the layout below the pills where a
    // column may add more lines.
    QVBoxLayout *resetHeader(const QString &title);
    void addStat(Glyph icon, const QString &text, bool todo = false);
    void showHint(const QString &mood, const QString &title, const QString &body);
    void showContent();
    void setAskContext(AskContext ctx);
    // The right side of the header's title row, for a column's own button.
    QHBoxLayout *headerRow() const { return m_headerRow; }

private:
    QStackedLayout *m_stack;
    QWidget *m_content;
    QWidget *m_header;
    QVBoxLayout *m_headerCol = nullptr;
    QHBoxLayout *m_headerRow;
    FlowLayout *m_stats = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    RowList *m_list;
    Hint *m_hint = nullptr;
    AskContext m_ask;
    int m_top = 20;
};

// The summed length of the scenes (end minus start of each).
std::chrono::milliseconds totalLength(const QList<Scene> &scenes);

} // namespace vorela
