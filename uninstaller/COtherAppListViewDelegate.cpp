/*
 * Paints the product cells and breaks their descriptions into lines. paint reads a row's data by
 * role and draws highlight, icon, name and description in that order, each in a rectangle shifted
 * to the cell's corner. The description goes through WrapTextLines, which joins the pieces from
 * SplitWrapTokens as long as they fit the width. Each drawing block saves and restores the
 * painter, so its font and pen don't leak into the next.
 */
#include "COtherAppListViewDelegate.h"

#include "COtherAppListView.h"
#include "COtherAppListViewModel.h"
#include "ProductLinks.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace {

// The cell colours are taken from the first view painted and kept for the whole process.
struct STPaintColours
{
    bool taken = false;
    QColor hover;
    QColor name;
    QColor details;
};

STPaintColours& PaintColours()
{
    static STPaintColours colours;
    return colours;
}

} // namespace

COtherAppListViewDelegate::COtherAppListViewDelegate(COtherAppListView* view)
    : QStyledItemDelegate(view)
    , m_pView(view)
{}

QSize COtherAppListViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // QRect counts both corners as inside, so (0,0) to (137,129) is 138 by 130.
    return m_cellRect.size();
}

void COtherAppListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QByteArray iconBytes = index.data(COtherAppListViewModel::IconRole).toByteArray();
    const QString name = index.data(COtherAppListViewModel::NameRole).toString();
    const QString details = index.data(COtherAppListViewModel::DetailsRole).toString();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    STPaintColours& colours = PaintColours();
    if (!colours.taken) {
        colours.taken = true;
        colours.hover = m_pView ? m_pView->itemHoverColor() : QColor(QStringLiteral("#F2F5FC"));
        colours.name = m_pView ? m_pView->itemAppNameTextColor() : QColor(QStringLiteral("#333333"));
        colours.details = m_pView ? m_pView->itemDetailsTextColor() : QColor(QStringLiteral("#999999"));
    }

    const QPoint origin = option.rect.topLeft();

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (hovered) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // The tile is 122 by 120 in a cell of 138 by 130; the difference is the gap between
        // neighbours, as the view's spacing is 0.
        path.addRoundedRect(QRectF(m_tileRect.translated(origin)), 8, 8, Qt::AbsoluteSize);
        QBrush brush = option.palette.highlight();
        brush.setColor(colours.hover);
        painter->fillPath(path, brush);
    }
    const QPixmap icon = ProductLinks::DecodeIcon(iconBytes);
    if (!icon.isNull()) {
        const QRect logo = m_logoRect.translated(origin);
        // Centres the icon: (122 - 40) / 2 puts it 41 pixels from the left, and the logo area is
        // just as high as the icon.
        const QRect square(logo.left() + (logo.width() - kIconSide) / 2, logo.top() + (logo.height() - kIconSide) / 2,
                           kIconSide, kIconSide);
        painter->drawPixmap(square, icon);
    }
    painter->restore();

    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    QFont nameFont = painter->font();
    nameFont.setWeight(QFont::Bold);
    // Set before the font metrics are asked for, so the name is shortened by the widths of the
    // bold font.
    painter->setFont(nameFont);
    painter->setPen(colours.name);
    const QRect nameArea = m_nameRect.translated(origin);
    painter->drawText(nameArea, Qt::AlignCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, nameArea.width()));
    painter->restore();

    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    QFont detailsFont = painter->font();
    detailsFont.setPixelSize(10);
    painter->setFont(detailsFont);
    painter->setPen(colours.details);
    QTextOption centred(Qt::AlignCenter);
    const QRect area = m_detailsRect.translated(origin);
    const QStringList lines = WrapTextLines(details, painter->font(), area.width() - 2, 2);
    // A single line may also be one word wider than the area, so it is allowed to break at any
    // character.
    if (lines.size() == 1) {
        centred.setWrapMode(QTextOption::WrapAnywhere);
        painter->drawText(QRectF(area), details, centred);
    } else if (lines.size() >= 2) {
        const QFontMetrics metrics = painter->fontMetrics();
        // The area is 36 high, so each line gets 18; bottom() is the last row inside, hence the +
        // 1. The second line holds all the remaining text, so it has to be shortened when drawn.
        const QRect upper(area.left(), area.top(), area.width(), area.height() / 2);
        const QRect lower(area.left(), upper.bottom() + 1, area.width(), area.height() / 2);
        painter->drawText(QRectF(upper), metrics.elidedText(lines.at(0), Qt::ElideRight, area.width()), centred);
        painter->drawText(QRectF(lower), metrics.elidedText(lines.at(1), Qt::ElideRight, area.width()), centred);
    }
    painter->restore();
}

bool IsCjkChar(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

bool IsAsianScriptChar(QChar c)
{
    return c.unicode() >= 0x0800 && c.unicode() <= 0x4E00;
}

bool IsHangulChar(QChar c)
{
    return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7FF;
}

QStringList SplitWrapTokens(const QString& text)
{
    QStringList tokens;
    int wordStart = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool isBreak =
            IsCjkChar(c) || IsAsianScriptChar(c) || IsHangulChar(c) || c == QLatin1Char(' ') || c == QLatin1Char('\n');
        if (isBreak) {
            if (wordStart >= 0)
                tokens << text.mid(wordStart, i - wordStart);
            tokens << QString(c);
            wordStart = -1;
            continue;
        }
        if (wordStart < 0)
            wordStart = i;
        // No break follows the last character, so a word still open is closed here: "Hi there"
        // gives "Hi", " " and "there".
        if (i == text.size() - 1)
            tokens << text.mid(wordStart);
    }
    return tokens;
}

QStringList WrapTextLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (maxLines <= 1)
        return {text};
    const QFontMetrics metrics(font);
    const QStringList tokens = SplitWrapTokens(text);
    QStringList lines;
    QString current;
    int next = 0;
    // Stops one line short of the limit, as whatever is left becomes the last line. With two lines
    // and room for five characters of equal width, "AB CD EF" gives "AB CD" and " EF", the space
    // opening the second line.
    while (next < tokens.size() && lines.size() < maxLines - 1) {
        const QString& token = tokens.at(next++);
        if (token == QLatin1String("\n")) {
            lines << current;
            current.clear();
        } else if (metrics.horizontalAdvance(current + token) <= width) {
            current += token;
        } else if (!current.isEmpty()) {
            lines << current;
            current = token;
        } else {
            // A piece too wide even for an empty line gets a line of its own, uncut.
            lines << token;
        }
    }
    for (; next < tokens.size(); ++next)
        current += tokens.at(next);
    if (!current.isEmpty())
        lines << current;
    return lines;
}
