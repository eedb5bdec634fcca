/*
 * Fills a rounded outline with a picture used as a brush. Fit derives the rectangle from the
 * widget's size and the corner values, and the brush and the outline both follow from it. Painting
 * uses only these stored results, so a change of picture, corners or size has to refresh them
 * first.
 */
#include "CRoundedImage.h"

#include "CRoundedImagePath.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

CRoundedImage::CRoundedImage(QWidget* parent)
    : QWidget(parent)
{
    Fit(size());
}

void CRoundedImage::SetImagePath(QString strPath)
{
    m_strImagePath = strPath;
    const QImage image = CRoundedImagePath::ReadPicture(strPath);
    if (!image.isNull())
        m_image = image;
    UpdateTexture();
    update();
}

void CRoundedImage::SetRadius(unsigned int topLeft, unsigned int topRight, unsigned int bottomLeft,
                              unsigned int bottomRight)
{
    m_dTopLeft = topLeft;
    m_dTopRight = topRight;
    m_dBottomLeft = bottomLeft;
    m_dBottomRight = bottomRight;
    // The rectangle does not change here, so the brush still fits and only the outline is rebuilt.
    m_path = CRoundedImagePath::BuildPath(m_rectShape, m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
    update();
}

void CRoundedImage::Fit(const QSize& size)
{
    // Must come first: the texture and the path below are both made for this rectangle.
    m_rectShape = CRoundedImagePath::FitRect(size, m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
    UpdateTexture();
    m_path = CRoundedImagePath::BuildPath(m_rectShape, m_dTopLeft, m_dTopRight, m_dBottomLeft, m_dBottomRight);
}

void CRoundedImage::UpdateTexture()
{
    // A default brush paints nothing, so the widget stays empty until a picture has been read.
    if (m_image.isNull()) {
        m_brush = QBrush();
        return;
    }
    // The picture covers the whole shape and the excess is cut off: 200 by 100 for a 100 by 100
    // shape stays 200 by 100, and its left half shows.
    m_brush = QBrush(m_image.scaled(int(m_rectShape.width()), int(m_rectShape.height()), Qt::KeepAspectRatioByExpanding,
                                    Qt::SmoothTransformation));
}

void CRoundedImage::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_brush);
    painter.drawPath(m_path.simplified());
}

void CRoundedImage::resizeEvent(QResizeEvent* event)
{
    Fit(event->size());
    QWidget::resizeEvent(event);
}

void CRoundedImage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
