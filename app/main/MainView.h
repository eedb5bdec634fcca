#pragma once

#include "ZQCoreWindow.h"

template <class T>
class CSingleton;

class QFrame;
class QPushButton;
class QStackedWidget;

enum ENPageIndex { ENPageHome = 0, ENPageSoundEffect = 1 };

// The program's one top-level window: title bar, page stack, and the program's services as
// its children.
class MainView : public ZQCoreWindow
{
    Q_OBJECT

public:
    static MainView* GetInstance();
    ~MainView() override;

    // The window size rule: 1000 by 600 on a screen less than 800 pixels high.
    static QSize ChooseWindowSize(int screenHeight);

    double GetScaleFactor() const;

public slots:
    void SlotShowMask();
    void SlotCloseMask();

protected:
    void customEvent(QEvent* event) override;

private:
    friend class CSingleton<MainView>;
    explicit MainView(QWidget* parent = nullptr);

    void InitServices();
    void InitTitleBar();
    void InitBody();
    void InitLayout();
    void InitConnect();
    // Waits for the region answer (rounds of roundMs); in a blocked region shows the notice
    // and ends the process with code 1. Returns false otherwise.
    bool WaitForRegionCheck(int rounds = 100, int roundMs = 100);

    QWidget* m_pCentralWgt = nullptr;
    QStackedWidget* m_pStackedWgt = nullptr;
    QPushButton* m_pBtnRegister = nullptr;
    QPushButton* m_pBtnMessage = nullptr;
    QPushButton* m_pBtnDiscord = nullptr;
    QFrame* m_pMask = nullptr;

    static int s_nWindowWidth;
    static int s_nWindowHeight;
};
