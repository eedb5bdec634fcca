#pragma once

#include "ZQCoreWindow.h"

template <class T>
class CSingleton;

class CHomeEnterView;
class CMessageBoxEx;
class CSoundEffectSelectView;
class QCloseEvent;
class QFrame;
class QPushButton;
class QStackedWidget;

// The pages of the main window's stack.
enum ENPageIndex { PAGE_HOME = 0, PAGE_SOUND_EFFECT = 1 };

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

    // The page, made on first use; null for an unknown index.
    QWidget* GetPage(ENPageIndex eIndex);

    // True when the region check answered that the program may not run here. The window
    // has shown the notice by then; main ends without running the event loop.
    bool IsRegionBlocked() const { return m_bRegionBlocked; }

    // The address the community button opens.
    static QUrl CommunityUrl();

    // The session ends without a question (logout, shutdown, SIGTERM): what an accepted close
    // keeps is kept - the stars, and unfinished jobs stored as failed - and the event loop ends.
    // The live jobs' rows send their dequeues when the window goes.
    void EndSession();

public slots:
    void SlotShowMask();
    void SlotCloseMask();
    void SlotOpenMessageWindow();
    void SlotPageSwitch(ENPageIndex eIndex);
    void SlotBtnDiscordClicked();
    void SlotsShowMaskWidget();
    void SlotsHideMaskWidget();

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CSingleton<MainView>;
    explicit MainView(QWidget* parent = nullptr);

    void InitServices();
    void InitTitleBar();
    void InitBody();
    void InitLayout();
    void InitMessageCenter();
    void InitReview();
    void InitConnect();
    // A set-up step of the window with nothing to do yet; nothing calls it.
    void InitData();
    void ShowHomePage();
    // Keeps the window at least as large as its title bar and pages need to show whole.
    void UpdateMinimumSize();
    void RepolishRegisterButton();
    // Asks whether to close; true for Yes.
    bool AskToClose();
    // Waits for the region answer (at most rounds x roundMs); in a blocked region shows the notice
    // and returns true.
    bool WaitForRegionCheck(int rounds = 100, int roundMs = 100);

    QWidget* m_pCentralWgt = nullptr;
    QStackedWidget* m_pStackedWgt = nullptr;
    QPushButton* m_pBtnRegister = nullptr;
    QPushButton* m_pBtnMessage = nullptr;
    QPushButton* m_pBtnDiscord = nullptr;
    CMessageBoxEx* m_pExitBox = nullptr;
    CHomeEnterView* m_pHomeView = nullptr;
    CSoundEffectSelectView* m_pSoundEffectView = nullptr;
    QFrame* m_pMask = nullptr;
    bool m_bRegionBlocked = false;

    static int s_nWindowWidth;
    static int s_nWindowHeight;
};
