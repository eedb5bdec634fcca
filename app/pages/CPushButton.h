#pragma once

#include <QFont>
#include <QPushButton>
#include <QRectF>
#include <QString>

class QEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

// A button of the category row: checkable, sized from its own text, selected only by the
// row. Unless told to show the native text it paints its text filled with the product's
// gradient and, while hovered or selected, a 2-pixel gradient bar along its bottom edge.
// GUI thread only.
class CPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CPushButton(QWidget* parent = nullptr);
    ~CPushButton() override;

    virtual void SetText(const QString& text);
    virtual void SetChecked(bool bChecked);
    virtual void SetSelected(bool bSelected);
    // Takes effect at the next SetText and the next paint.
    virtual void SetShowNativeText(bool bShow);

    QString GetText() const { return m_strText; }
    bool IsHovered() const { return m_bHover; }
    bool IsSelected() const { return m_bChecked; }

    // Thickness of the bar under a hovered or selected button.
    static constexpr int kBarHeight = 2;

    // The minimum width for a text of this measured width: whole pixels, made even, plus 10.
    static int MinimumWidthFor(qreal textWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF m_rectPaint;
    QString m_strText;
    bool m_bHover = false;
    bool m_bChecked = false;
    QFont m_fontText;
    bool m_bNativeText = false;
};
