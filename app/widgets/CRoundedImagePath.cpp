/*
 * Reads a picture, falls back to a default one, and paints it inside a rectangle with four
 * separately rounded corners. A loader fills m_image, SetRect turns it into a scaled brush and an
 * outline, and Draw paints these into the target rectangle. The loaders leave the brush alone, so
 * SetRect has to follow them before Draw shows the new picture. ReadPicture, FitRect and BuildPath
 * work on their arguments alone, so other widgets can share them.
 */
#include "CRoundedImagePath.h"

#include "CExeInfoConfig.h"
#include "platform/FileProbe.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QModelIndex>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionViewItem>

CRoundedImagePath::CRoundedImagePath(QObject* parent)
    : QObject(parent)
{
    InitCorners();
}

void CRoundedImagePath::InitCorners()
{
    // These are the diameters of the corner circles. With them FitRect gives a shape at least 45
    // wide (20 + 25) and 55 high (30 + 25).
    m_dTopLeft = 10;
    m_dTopRight = 30;
    m_dBottomLeft = 20;
    m_dBottomRight = 25;
}

QString CRoundedImagePath::DefaultImagePath()
{
    return CExeInfoConfig::GetSkinPicturePath() + QDir::separator() + QStringLiteral("MainView/defaultImage.png");
}

QImage CRoundedImagePath::ReadPicture(const QString& strPath, QSize (*keepSize)(const QSize&))
{
    // A picture is read only from a regular file: Qt's reader would open a named pipe in its
    // place by name and wait for a writer.
    QFile file;
    // Declared before the reader, the file outlives it; the reader keeps using the open file until
    // the picture is decoded.
    if (strPath.isEmpty() || !Platform::OpenRegularFileForReading(file, strPath))
        return QImage();
    QImageReader reader(&file);
    // The content decides the format, so a picture with the wrong file extension still loads.
    reader.setDecideFormatFromContent(true);
    reader.setAutoDetectImageFormat(true);
    if (!reader.canRead())
        return QImage();
    // The size comes from the header: a huge picture is refused before it is decoded.
    const QSize size = reader.size();
    // A size the header does not tell comes back as -1 by -1 and is refused here as well.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return QImage();
    // The caller may choose a decoding size from the size in the header. A null function, or an
    // invalid, empty or unchanged answer, means the full size.
    if (keepSize) {
        const QSize keep = keepSize(size);
        if (keep.isValid() && !keep.isEmpty() && keep != size)
            reader.setScaledSize(keep);
    }
    QImage image;
    // A file cut short either fails to read or reads with an error left behind; neither is
    // a picture worth showing.
    if (!reader.read(&image) || image.isNull())
        return QImage();
    return image;
}

void CRoundedImagePath::Load(QString strPath)
{
    // The path is stored before reading; if the read fails, LoadDefault replaces it with the
    // default picture's path.
    m_strImagePath = strPath;
    const QImage image = ReadPicture(strPath);
    if (!image.isNull()) {
        m_image = image;
        return;
    }
    LoadDefault();
}

void CRoundedImagePath::LoadDefault()
{
    m_strImagePath = DefaultImagePath();
    // Without the default picture nothing is held: never the previous card's portrait.
    m_image = ReadPicture(m_strImagePath);
}

void CRoundedImagePath::SetImage(const QImage& image)
{
    if (image.isNull()) {
        // The empty path cannot be read, so this ends in the default picture.
        Load(QString());
        return;
    }
    m_image = image;
}

void CRoundedImagePath::SetData(const QByteArray& data)
{
    if (data.isEmpty()) {
        LoadDefault();
        return;
    }
    // Bytes that do not decode are treated like no bytes at all: the default picture takes the
    // place of the earlier one.
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        LoadDefault();
        return;
    }
    m_image = image;
}

void CRoundedImagePath::SetRadius(unsigned int topLeft, unsigned int topRight, unsigned int bottomLeft,
                                  unsigned int bottomRight)
{
    m_dTopLeft = topLeft;
    m_dTopRight = topRight;
    m_dBottomLeft = bottomLeft;
    m_dBottomRight = bottomRight;
    // Only the outline is rebuilt, inside the present shape rectangle; the minimum size for the
    // new corners is worked out at the next SetRect.
    m_path = BuildPath(m_rectShape, m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
}

void CRoundedImagePath::SetBrush(QBrush brush)
{
    // Lasts until the next SetRect, which makes its own brush from the picture.
    m_brush = brush;
}

QRectF CRoundedImagePath::FitRect(const QSizeF& size, double topLeft, double topRight, double bottomLeft,
                                  double bottomRight)
{
    QRectF rect(0, 0, size.width(), size.height());
    // Two corners on one side must fit next to each other, so the rectangle grows where they do
    // not. A size of 40 by 40 with corners 10, 30, 20 and 25 becomes 45 by 55; a larger size is
    // kept.
    const int minHeight = int(qMax(topLeft + bottomLeft, topRight + bottomRight));
    if (rect.height() < minHeight)
        rect.setHeight(minHeight);
    const int minWidth = int(qMax(topLeft + topRight, bottomLeft + bottomRight));
    if (rect.width() < minWidth)
        rect.setWidth(minWidth);
    return rect;
}

void CRoundedImagePath::SetRect(const QRect& rect)
{
    // Target and shape are kept apart because the shape may have grown beyond the target; Draw
    // brings the two together again.
    m_rectTarget = QRectF(rect);
    m_rectShape = FitRect(m_rectTarget.size(), m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
    if (m_image.isNull()) {
        // Nothing to show: a texture left from an earlier picture must not paint.
        m_brush = QBrush();
    } else {
        // Scaled to cover the shape without distortion. What sticks out on one axis is cut off by
        // the outline when the brush is painted.
        const QImage scaled = m_image.scaled(int(m_rectShape.width()), int(m_rectShape.height()),
                                             Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_brush = QBrush(scaled);
    }
    m_path = BuildPath(m_rectShape, m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
}

QPainterPath CRoundedImagePath::BuildPath(const QRectF& rect, double topLeft, double topRight, double bottomLeft,
                                          double bottomRight)
{
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();

    // The corner values serve as the full width and height of the circles, so a value of 10 rounds
    // with a radius of 5. A value of 0 leaves that corner square.
    QPainterPath circles;
    circles.addEllipse(x, y, topLeft, topLeft);
    circles.addEllipse(x + w - topRight, y, topRight, topRight);
    circles.addEllipse(x, y + h - bottomLeft, bottomLeft, bottomLeft);
    circles.addEllipse(x + w - bottomRight, y + h - bottomRight, bottomRight, bottomRight);

    // The rectangle with its corners cut off where the circles touch the sides. Top left 10 at the
    // origin cuts from (5, 0) to (0, 5), and the circle around (5, 5) passes through both points
    // and fills the cut with its curve. The first point is repeated to close the outline.
    QPolygonF octagon;
    octagon << QPointF(x + topLeft / 2, y) << QPointF(x + w - topRight / 2, y) << QPointF(x + w, y + topRight / 2)
            << QPointF(x + w, y + h - bottomRight / 2) << QPointF(x + w - bottomRight / 2, y + h)
            << QPointF(x + bottomLeft / 2, y + h) << QPointF(x, y + h - bottomLeft / 2) << QPointF(x, y + topLeft / 2)
            << QPointF(x + topLeft / 2, y);
    QPainterPath shape;
    shape.addPolygon(octagon);
    return shape.united(circles);
}

void CRoundedImagePath::Draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    if (!painter)
        return;
    // Option and index are ignored, so the position comes from the last SetRect alone and must be
    // set for an item before it is drawn.
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QSize size(int(m_rectShape.width()), int(m_rectShape.height()));
    // Before the first SetRect the shape is empty, and there is no image to paint into.
    if (size.isEmpty())
        return;
    // The shape is painted at its own origin first, where the brush's texture starts too. Painted
    // straight at the target's position, the texture would not move along with the outline.
    QImage offscreen(size, QImage::Format_RGBA8888);
    offscreen.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image it paints on is drawn below.
        QPainter shapePainter(&offscreen);
        shapePainter.setRenderHint(QPainter::Antialiasing, true);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(m_brush);
        shapePainter.drawPath(m_path.simplified());
    }
    // Scales the shape into the target where it had to grow: 45 by 55 is squeezed back into 40 by
    // 40.
    painter->drawImage(m_rectTarget, offscreen);
}
