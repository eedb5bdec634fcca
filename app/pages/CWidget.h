#pragma once

#include <QWidget>

class QPaintEvent;

namespace Ui {
class CWidget;
}

// The hover overlay of a coming-soon card on the home page: the card's description above a
// like toggle, as large as the card. It takes no mouse presses of its own, so a press
// outside the toggle reaches the card underneath. GUI thread only.
class CWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CWidget(QWidget* parent = nullptr);
    ~CWidget() override;

    void SetText(const QString& text);
    void SetSize(int width, int height);
    // Shows the stored state; emits nothing, so nothing is written back.
    void SetLikeChecked(bool bChecked);
    // Shows the overlay over the whole of its card (the parent), resized first when the card's
    // size changed since the last time, and above the card's own children.
    void ShowOverCard();

signals:
    // The toggle's checked state after the user's click.
    void SignalLikeBtnClicked(bool bSelect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::CWidget* m_pUi = nullptr;
};
