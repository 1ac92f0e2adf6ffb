#include "ui/columns/draft_row.h"

#include "core/retrieval/retrieval_text.h"
#include "ui/columns/elided_text.h"
#include "ui/columns/scene_row.h"
#include "ui/columns/snippet_text.h"
#include "ui/shared/decorations.h"
#include "ui/shared/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

namespace vorela {

namespace {
constexpr int kPad = SceneRow::kPad;
constexpr int kTitleLine = 24;
constexpr qreal kPreviewSize = 13;
constexpr qreal kPreviewLineHeight = 1.5;
const QString kChip = QStringLiteral("成稿");

QFont titleFont() {
    return K::font(15, QFont::DemiBold);
}
} // namespace

QString draftBodyText(const QString &text) {
    static const QRegularExpression quoted(QStringLiteral("^(>.*\\n)+[\\s\\x{FEFF}]*"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString body = text;
    const auto m = quoted.match(body);
    if (m.hasMatch())
        body.remove(0, m.capturedLength());
    return body;
}

QString DraftRow::dateText(const Draft &draft) {
    const QDate d = QDate::fromString(draft.when.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
}

QString DraftRow::preview(const Draft &draft) {
    static const QRegularExpression heading(QStringLiteral("^[\\s\\x{FEFF}]*#+[\\s\\x{FEFF}]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QStringList lines = draftBodyText(draft.text).split(u'\n');
    for (QString line : lines) {
        line.remove(heading);
        line = trimWide(line);
        if (!line.isEmpty() && line != draft.title)
            return line;
    }
    return {};
}

int DraftRow::height(const Draft &draft, int width, const Snippet *snippet) {
    const qreal w = width - kPad * 2 - SceneRow::kTimeColumn;
    qreal h = kPad + kTitleLine;
    if (snippet && !snippet->text.isEmpty()) {
        h += 4 + SnippetText::height(*snippet, w);
    } else {
        const QString p = preview(draft);
        if (!p.isEmpty())
            h += 2 +
                 estimateLines(p, K::font(kPreviewSize), w, 2) * kPreviewSize * kPreviewLineHeight;
    }
    return int(std::ceil(h + kPad));
}

void DraftRow::paint(QPainter &p, const QRect &rect, const Draft &draft, bool selected,
                     bool hovered, const Snippet *snippet) {
    paintRowSurface(p, rect, selected, hovered);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal top = rect.top() + kPad;
    const qreal left = rect.left() + kPad;
    const qreal x = left + SceneRow::kTimeColumn;
    const qreal w = rect.width() - kPad * 2 - SceneRow::kTimeColumn;
    const QFontMetricsF fm(titleFont());
    const qreal baseline = top + (kTitleLine - fm.height()) / 2 + fm.ascent();

    p.setFont(K::font(13, QFont::DemiBold));
    p.setPen(selected ? K::coral : K::muted);
    p.drawText(QPointF(left, baseline), dateText(draft));

    const QSize cs = chipSize(kChip);
    const QString title =
        fm.elidedText(draft.title, Qt::ElideRight, std::max<qreal>(20, w - cs.width() - 6));
    p.setFont(titleFont());
    p.setPen(K::ink);
    p.drawText(QPointF(x, baseline), title);
    paintChip(p,
              QPointF(x + fm.horizontalAdvance(title) + 6, top + (kTitleLine - cs.height()) / 2.0),
              kChip, false);

    qreal y = top + kTitleLine;
    if (snippet && !snippet->text.isEmpty()) {
        SnippetText::paint(p, QRectF(x, y + 4, w, rect.bottom() - y), *snippet);
    } else {
        const QString pv = preview(draft);
        if (!pv.isEmpty())
            ElidedText(pv, K::font(kPreviewSize), w, estimateLines(pv, K::font(kPreviewSize), w, 2),
                       kPreviewSize * kPreviewLineHeight)
                .draw(p, QPointF(x, y + 2), K::inkSoft);
    }
    p.restore();
}

} // namespace vorela
