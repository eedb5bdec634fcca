#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>

class QEvent;
class QMouseEvent;

namespace Ui {
class CIconLabel;
}

// A clickable text label with an optional icon on its left and another on its right, sized
// to its text. Hover and press show through the dynamic property "select" (0 normal,
// 1 hovered, 2 pressed) on the frame and its three labels, for the style sheets. GUI thread
// only.
class CIconLabel : public QFrame
{
    Q_OBJECT

public:
    explicit CIconLabel(QWidget* parent = nullptr);
    ~CIconLabel() override;

    // Sets the text and fixes the width: the left icon's width (even when hidden), the
    // text's width and 20 pixels.
    void SetText(const QString& text);
    QString GetText() const;
    void ShowLeftIconOnly();
    void ShowRightIconOnly();
    void ShowTextOnly();
    // Renders the SVG at the left icon's size into the left (true) or the right icon.
    void SetIcon(const QString& svgPath, bool bLeft);
    void SetState(int state);

signals:
    void SignalClicked(QPoint pointGlobal);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui::CIconLabel* m_pUi = nullptr;
};
