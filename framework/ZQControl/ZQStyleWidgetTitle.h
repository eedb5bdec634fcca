#pragma once

#include "ZQStyleWidget.h"

class QPushButton;

// A title strip for frameless dialogs: drags its window and has a close button at its
// right end (object name "btn_close") that closes the window.
class ZQStyleWidgetTitle : public ZQStyleWidget
{
    Q_OBJECT

public:
    explicit ZQStyleWidgetTitle(QWidget* parent = nullptr);
    ~ZQStyleWidgetTitle() override;

    void HideCloseButton();
    void ShowCloseButton();
    QPushButton* GetCloseButton() const { return m_pBtnClose; }

private:
    QPushButton* m_pBtnClose = nullptr;
};
