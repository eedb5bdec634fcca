#pragma once

#include <QWidget>

class QEvent;
class QMouseEvent;

namespace Ui {
class CSoundEffectCard;
}

// A voice card as a widget: a rounded portrait over two text lines. The grid paints its cards
// itself; this form is for places that want one card as a widget. A mouse release on the card
// ends here and never reaches the parent.
class CSoundEffectCard : public QWidget
{
    Q_OBJECT

public:
    explicit CSoundEffectCard(QWidget* parent = nullptr);
    ~CSoundEffectCard() override;

protected:
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Ui::CSoundEffectCard* ui = nullptr;
};
