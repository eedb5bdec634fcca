#pragma once

#include "ZQStyleDialog.h"

#include <QString>

#include <memory>

class QLabel;
class QPaintEvent;
class QShowEvent;

namespace Ui {
class CMessageBoxEx;
}

// Which push buttons the box shows.
enum ENMsgBoxButton {
    MSGBOX_BUTTON_OK = 1,
    MSGBOX_BUTTON_DELETE = 2,
};

// How the box was left.
enum ENMsgBoxResult {
    MSGBOX_RESULT_NONE = 0, // the close button, Esc, or no button at all
    MSGBOX_RESULT_OK = 1,
    MSGBOX_RESULT_DELETE = 2,
};

// The program's modal message box: a picture, a message and up to two buttons chosen by
// ENMsgBoxButton flags. Show it with exec(), then ask GetResult(). The caption is accepted
// for the callers' sake and never shown. GUI thread only.
class CMessageBoxEx : public ZQStyleDialog
{
    Q_OBJECT

public:
    CMessageBoxEx(const QString& text, const QString& caption, int buttons, QWidget* parent = nullptr);
    ~CMessageBoxEx() override;

    void SetButtonText(const QString& okText, const QString& deleteText);
    // 1 the OK button, 2 the Delete button; other numbers change nothing.
    void SetButtonTextAt(int button, const QString& text);
    // An empty or unreadable path shows no picture.
    void SetPicture(const QString& path);
    int GetResult() const { return m_nResult; }

    // The caption the program's boxes are given: the application's name, twice.
    static QString AppCaption();
    // "The current network is poor, ..." with a Yes button, modal on parent. A parent destroyed
    // while the box is open takes the box along.
    static void ShowNetworkPoor(QWidget* parent);

signals:
    void signalContentClicked();
    void signallinkActivated(QString link);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A box shown again starts without the answer of its last showing.
    void showEvent(QShowEvent* event) override;

private slots:
    void SlotClose_ok();
    void SlotDelete();
    void SLotCloseBtn();

private:
    void ApplySkin();

    int m_nButtons = 0;
    int m_nResult = MSGBOX_RESULT_NONE;
    QLabel* m_pTextLabel = nullptr;
    std::unique_ptr<Ui::CMessageBoxEx> m_pUi;
};
