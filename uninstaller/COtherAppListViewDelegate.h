#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

class COtherAppListView;

// Paints one product cell of COtherAppListView: the icon, the name in bold on one elided line
// and a small description of at most two lines; a hovered cell gets a rounded highlight.
class COtherAppListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit COtherAppListViewDelegate(COtherAppListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Relative to a cell's top-left corner.
    QRect CellRect() const { return m_cellRect; }
    QRect TileRect() const { return m_tileRect; }
    QRect LogoRect() const { return m_logoRect; }
    QRect NameRect() const { return m_nameRect; }
    QRect DetailsRect() const { return m_detailsRect; }

    static constexpr int kIconSide = 40;

private:
    const QRect m_cellRect{QPoint(0, 0), QPoint(137, 129)};
    const QRect m_tileRect{QPoint(0, 0), QPoint(121, 119)};
    const QRect m_logoRect{QPoint(0, 0), QPoint(121, 39)};
    const QRect m_nameRect{QPoint(0, 48), QPoint(121, 65)};
    const QRect m_detailsRect{QPoint(0, 70), QPoint(121, 105)};
    COtherAppListView* m_pView = nullptr;
};

// Splits a text into at most maxLines lines that fit `width` pixels in `font`; the last line
// takes the rest of the text, unshortened. Lines break at spaces, line feeds and between any
// two East Asian characters.
QStringList WrapTextLines(const QString& text, const QFont& font, int width, int maxLines);
// The pieces WrapTextLines places: words, and every space, line feed and East Asian
// character on its own.
QStringList SplitWrapTokens(const QString& text);

bool IsCjkChar(QChar c);
bool IsAsianScriptChar(QChar c);
bool IsHangulChar(QChar c);
