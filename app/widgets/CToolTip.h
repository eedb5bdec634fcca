#pragma once

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

class QLabel;
class QPaintEvent;

// The process's one tooltip bubble: a frameless, translucent dark bubble with a small arrow
// pointing at the cursor, showing one line of white text near it. Below the cursor the arrow
// sits on the bubble's top edge, at its left end unless the bubble had to slide left; above the
// cursor (at the bottom of the screen) it sits on the bottom edge. Users handle the tool-tip
// event themselves, call ShowTip, and hide() the bubble when the pointer leaves them.
// GUI thread only.
class CToolTip : public QDialog
{
    Q_OBJECT

public:
    // The argument is ignored. The bubble's parent is the main window when one exists at the
    // first call, else none; the main window is never created from here.
    static CToolTip* GetInstance(QWidget* parent = nullptr);

    // The bubble if it exists, without making one.
    static CToolTip* Existing();

    explicit CToolTip(QWidget* parent = nullptr);
    ~CToolTip() override;

    // Sets the text, fits the bubble to it and shows it near the cursor without taking focus.
    void ShowTip(const QString& text);

    QString Text() const;

    // Where the bubble of this size goes for the cursor: below and left of it, kept inside the
    // available area of the cursor's screen.
    static QPoint PlaceNear(const QPoint& cursor, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Puts the arrow where it points at the cursor from the bubble placed at `at`, and the text
    // on the body that goes with it.
    void AimArrow(const QPoint& cursor, const QPoint& at);

    QLabel* m_pLabel = nullptr;
    QMargins m_textMargins; // the layout's own, for the arrow on top
    int m_nArrowX = 0;      // the arrow's tip, from the bubble's left edge
    bool m_bArrowBelow = false;
};
