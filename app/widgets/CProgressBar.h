#pragma once

#include <QBrush>
#include <QColor>
#include <QProgressBar>

class QEvent;
class QPaintEvent;

// A pill-shaped progress bar: a track, and over it a filled part in a horizontal two-colour
// gradient that always spans exactly the filled part. No text is drawn.
class CProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit CProgressBar(QWidget* parent = nullptr);
    ~CProgressBar() override;

    // Takes effect at the next repaint.
    void SetBackgroundBrush(QBrush brush);
    void SetGradientColor(const QColor& start, const QColor& end);
    // Values outside the range are ignored, as QProgressBar ignores them.
    void SetProgressValue(int value);

    QBrush GetBackgroundBrush() const { return m_backgroundBrush; }
    QColor GetStartColor() const { return m_startColor; }
    QColor GetEndColor() const { return m_endColor; }

    // The filled width for the current range and value; 0 when the range is empty or
    // inverted or the ratio is not a number.
    int FilledWidth() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Retranslate();

    QBrush m_backgroundBrush{Qt::red};
    QColor m_startColor{Qt::blue};
    QColor m_endColor{Qt::black};
};
