#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>
#include <QWidget>

class QLabel;
class QPaintEvent;
class QResizeEvent;

// A round progress ring: a faint circle, a coloured arc for the value, an optional dot where
// the arc starts and an optional percentage text. Nothing is painted until EnablePainting.
class CRoundProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float m_fCurrentValue READ GetCurrentValue WRITE WriteCurrentValue)

public:
    // What the ring shows; the circle itself is drawn when any of them is set.
    enum ENShowFlag { SHOW_TEXT = 1, SHOW_ARC = 2, SHOW_RING = 4, SHOW_START_DOT = 8 };

    static constexpr int kAnimationMs = 500;

    CRoundProgressBar(QWidget* parent, int width, int height);
    ~CRoundProgressBar() override;

    // Setters that store without repainting.
    void SetStartAngle(int angle, bool clockwise);
    void SetPenWidths(float arcWidth, float ringWidth);
    void SetArcColor(const QColor& color);
    void SetRingColor(const QColor& color);
    void SetTextColor(const QColor& color);
    void SetFont(const QFont& font);
    void SetShowFlags(int flags);
    void EnablePainting();
    void SetRange(float minimum, float maximum);
    void SetDecimals(int decimals);
    void SetDotPoint(float x, float y);
    void SetOffsetAndDiameter(float offset, float diameter);
    void SetHiddenFlag(bool hidden);
    // Shows the centred label when it is hidden.
    void SetLabelText(const QString& text);

    float GetCurrentValue() const { return m_fCurrentValue; }
    int GetShowFlags() const { return m_nShowFlags; }
    bool IsPaintingHidden() const { return m_bHidden; }
    float GetMinimum() const { return m_fMinimum; }
    float GetMaximum() const { return m_fMaximum; }
    // The circle's square, as the last resize computed it.
    QRectF CircleRect() const { return QRectF(m_fOffset, m_fOffset, m_fDiameter, m_fDiameter); }
    QPointF DotPoint() const { return QPointF(m_fDotX, m_fDotY); }
    // The arc's span in sixteenths of a degree for the current value; 0 for an empty range.
    int ArcSpan() const;
    // The percentage text for the current value.
    QString PercentText() const;
    // The animation that is running, or null.
    QPropertyAnimation* RunningAnimation() const { return m_pAnimation; }

public slots:
    void SlotSetValue(float fValue, bool bIsShowAniMation);
    void SlotSetValue(float fValue);

signals:
    void SignalValue(float fValue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The property's write: what every animation step does.
    void WriteCurrentValue(float fValue);
    void StopAnimation();

    QLabel* m_pLabel = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nStartAngle = 90;
    bool m_bClockwise = false;
    float m_fArcWidth = 0;
    float m_fRingWidth = 0;
    float m_fDotX = 0;
    float m_fDotY = 0;
    float m_fMaximum = 100;
    float m_fMinimum = 0;
    float m_fCurrentValue = 0;
    int m_nDecimals = 0;
    float m_fOffset = 0;
    float m_fDiameter = 0;
    QColor m_ringColor{QStringLiteral("#ffffff")};
    QColor m_arcColor{QStringLiteral("#FF0000")};
    QColor m_textColor;
    QFont m_font;
    int m_nShowFlags = SHOW_ARC | SHOW_RING;
    int m_nTextMode = 0;
    bool m_bHidden = true;
    // The one animation that may run; a new animated set stops it first.
    QPointer<QPropertyAnimation> m_pAnimation;
};
