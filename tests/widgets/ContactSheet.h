#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cmath>

// Labelled pictures of widgets in a grid on one sheet, for a person to look at. The sheet
// keeps the screen's scale, so a 1.25 run shows what a 150 % screen shows.
class CContactSheet
{
public:
    explicit CContactSheet(int columns, const QColor& background = QColor(0x12, 0x12, 0x18))
        : m_nColumns(columns)
        , m_background(background)
    {}

    // A grab of the widget as it stands now, under a caption.
    void Add(QWidget* widget, const QString& caption) { Add(widget->grab(), caption); }

    void Add(const QPixmap& picture, const QString& caption) { m_tiles.append({picture, caption}); }

    // Lays the tiles out and writes the sheet; false when it cannot be written.
    bool Save(const QString& path) const
    {
        const int captionHeight = 22;
        const int gap = 12;
        int cellW = 0;
        int cellH = 0;
        qreal ratio = 1;
        for (const Tile& tile : m_tiles) {
            ratio = qMax(ratio, tile.picture.devicePixelRatio());
            const QSize size = tile.picture.size() / tile.picture.devicePixelRatio();
            cellW = qMax(cellW, size.width());
            cellH = qMax(cellH, size.height());
        }
        cellW = qMax(cellW, 120);
        const int rows = (m_tiles.size() + m_nColumns - 1) / m_nColumns;
        const int columns = qMin(m_nColumns, m_tiles.size());
        const QSize logical(gap + columns * (cellW + gap), gap + rows * (captionHeight + cellH + gap));
        QImage sheet(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))),
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(m_background);
        QPainter painter(&sheet);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int x = gap + (i % m_nColumns) * (cellW + gap);
            const int y = gap + (i / m_nColumns) * (captionHeight + cellH + gap);
            painter.setPen(QColor(0xE6, 0xE6, 0xF0));
            painter.drawText(QRect(x, y, cellW, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, m_tiles[i].caption);
            painter.drawPixmap(QPoint(x, y + captionHeight), m_tiles[i].picture);
        }
        painter.end();
        return sheet.save(path);
    }

private:
    struct Tile
    {
        QPixmap picture;
        QString caption;
    };
    int m_nColumns;
    QColor m_background;
    QList<Tile> m_tiles;
};

// "name.png", or "name@1.25x.png" when the screen is scaled, so both runs keep their sheets.
inline QString SheetName(const QString& name)
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (scale.isEmpty() || scale == "1")
        return name + QStringLiteral(".png");
    return name + QLatin1Char('@') + QString::fromLatin1(scale) + QStringLiteral("x.png");
}
