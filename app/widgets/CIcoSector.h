#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QEvent;
class QPainter;
class QPaintEvent;
class QResizeEvent;

// Covers an icon with a rounded mask and cuts a pie-shaped hole out of it that turns from
// twelve o'clock as the value grows: covered at 0, uncovered at the maximum.
class CIcoSector : public QWidget
{
    Q_OBJECT

public:
    // Scales the rectangle's larger side to a circle that reaches past every corner.
    static constexpr double kCircleScale = 1.6197751905438615;

    explicit CIcoSector(QWidget* parent = nullptr);
    ~CIcoSector() override;

    void SetMargin(float margin);
    void SetRange(int minimum, int maximum);
    void SetValue(unsigned int value);
    void SetRadius(int radius);
    void SetReverse(bool reverse);
    void SetBrush(const QBrush& brush);

    float GetFraction() const { return m_fFraction; }
    QRectF GetInnerRect() const { return m_innerRect; }

protected:
    virtual void DrawSector(QPainter* painter);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateGeometry();

    QSize m_size{40, 40};
    float m_fMargin = 0;
    QRectF m_innerRect;
    QBrush m_brush{Qt::transparent, Qt::SolidPattern};
    int m_nMinimum = 0;
    int m_nMaximum = 100;
    // Nothing uncovered until a value is given.
    float m_fFraction = 0;
    bool m_bReverse = true;
    int m_nRadius = 20;
    QPainterPath m_maskPath;
};
