#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>

class QEvent;
class QPainter;
class QPaintEvent;
class QResizeEvent;

// A small circular progress indicator: a filled disc, a ring and a pie sector that grows from
// twelve o'clock.
class CLabelSector : public QWidget
{
    Q_OBJECT

public:
    explicit CLabelSector(QWidget* parent = nullptr);
    ~CLabelSector() override;

    void SetMargin(float margin);
    void SetRange(int minimum, int maximum);
    void SetValue(unsigned int value);
    void SetReverse(bool reverse);
    void SetRingWidth(int width);
    void SetColor(const QColor& color);
    void SetBrush(const QBrush& brush);

    float GetFraction() const { return m_fFraction; }
    // The square everything is drawn in; its side follows the width only.
    QRect GetSquare() const { return m_square; }
    float GetAngle() const { return m_fAngle; }

protected:
    virtual void DrawBackground(QPainter* painter);
    virtual void DrawRing(QPainter* painter);
    virtual void DrawSector(QPainter* painter);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateGeometry();

    QSize m_size{40, 40};
    float m_fMargin = 2;
    QRect m_square;
    QColor m_color{255, 255, 255, 255};
    QBrush m_brush{Qt::transparent, Qt::SolidPattern};
    float m_fAngle = 0;
    int m_nMinimum = 0;
    int m_nMaximum = 100;
    // No sector until a value is given.
    float m_fFraction = 0;
    bool m_bReverse = true;
    int m_nRingWidth = 3;
};
