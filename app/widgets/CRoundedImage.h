#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

// A widget that shows one picture clipped to a rectangle with four separately rounded
// corners. Unlike the item painter it has no default picture: an unreadable file keeps what
// is shown.
class CRoundedImage : public QWidget
{
    Q_OBJECT

public:
    explicit CRoundedImage(QWidget* parent = nullptr);

    void SetImagePath(QString strPath);
    void SetRadius(unsigned int topLeft, unsigned int topRight, unsigned int bottomLeft, unsigned int bottomRight);

    QImage GetImage() const { return m_image; }
    QRectF GetShapeRect() const { return m_rectShape; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit(const QSize& size);
    void UpdateTexture();

    QBrush m_brush;
    QImage m_image;
    QString m_strImagePath;
    double m_dTopLeft = 60;
    double m_dTopRight = 30;
    double m_dBottomLeft = 50;
    double m_dBottomRight = 80;
    QRectF m_rectShape;
    QPainterPath m_path;
};
