#include "MainView.h"

#include "CAccountManager.h"
#include "CAdvPushManager.h"
#include "CDataBuriedPointManager.h"
#include "CDownloadMrg.h"
#include "CExeInfoConfig.h"
#include "CHistoryInfoRW.h"
#include "CHomeEnterView.h"
#include "CMelvaneProxy.h"
#include "CMessageBoxEx.h"
#include "CReviewManager.h"
#include "CSingleton.h"
#include "CSkin.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectSelectView.h"
#include "CToolClass.h"
#include "CZQMessageBox.h"
#include "LogFormat.h"
#include "RegionCheck.h"
#include "ServiceOrigins.h"
#include "ZQApplicationInfo.h"
#include "platform/AppDir.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

int MainView::s_nWindowWidth = 1200;
int MainView::s_nWindowHeight = 800;

namespace {
constexpr int kTitleHeight = 40;
const char* const kCommunityPath = "/invite/cantora";
} // namespace

MainView* MainView::GetInstance()
{
    return CSingleton<MainView>::Instance<QWidget>(nullptr);
}

QSize MainView::ChooseWindowSize(int screenHeight)
{
    return screenHeight < 800 ? QSize(1000, 600) : QSize(1200, 800);
}

MainView::MainView(QWidget* parent)
    : ZQCoreWindow(parent)
{
    InitServices();

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = ChooseWindowSize(screen ? screen->geometry().height() : 800);
    s_nWindowWidth = size.width();
    s_nWindowHeight = size.height();

    InitTitleBar();
    InitBody();
    InitMessageCenter();
    InitReview();
    InitConnect();
    ShowHomePage();
    // A blocked region is only recorded here: main skips the event loop and takes the window
    // down in order, so its threads are joined and nothing is saved.
    m_bRegionBlocked = WaitForRegionCheck();
}

bool MainView::WaitForRegionCheck(int rounds, int roundMs)
{
    RegionCheckState& state = GetRegionCheckState();
    // At most rounds x roundMs in all, ended by the answer itself rather than at the end of a
    // round: a reply arriving just after a test no longer holds the window back a round.
    state.WaitChecked(rounds * roundMs);
    // A late answer counts as not blocked: checked is read before blocked.
    if (!state.IsChecked() || !state.IsBlocked())
        return false;

    show();
    CZQMessageBox box(this, QString());
    box.SetInfoText(tr("Sorry, due to policy reasons, Cantora is temporarily unavailable in your region. Thank you for "
                       "your support!"));
    box.SetContinueText(tr("OK"));
    box.exec();
    LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":region blocked, exit"));
    return true;
}

MainView::~MainView()
{
    // Not handed out while its children go down.
    CSingleton<MainView>::Forget(this);
}

void MainView::InitServices()
{
    // The name is an INI value: LogInit keeps it one plain name inside "Log", and without one
    // the log takes the executable's name.
    const QString appName = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::APP_NAME).trimmed();
    const std::wstring logName = appName.isEmpty() ? std::wstring() : (appName + QStringLiteral(".log")).toStdWString();
    LogInit(logName.c_str(), nullptr);
    // Being first, these calls create the services, all as the window's children.
    CSoundEffectConfigRW::GetInstance(this);
    CHistoryInfoRW::GetInstance(this);
    CDownloadMrg::GetInstance(this);
    // The cover player: its library is loaded with the first cover played, as this window's child.
    CMelvaneProxy::GetInstance(this);
    CDataBuriedPointManager::GetInstance();
}

void MainView::InitTitleBar()
{
    QWidget* title = GetTitleWidget();
    title->setFixedHeight(kTitleHeight);
    // Read as the PNG it is: left to guess, Qt asks every image plug-in (GIF, JPEG, ...) to
    // sniff the file first, which loads them all at start.
    setWindowIcon(QIcon(QPixmap::fromImage(
        CSkin::ReadPicture(CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/logo.png"), "png"))));

    auto* layout1 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout1"));
    auto* layout2 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout2"));
    if (auto* feedback = title->findChild<QPushButton*>(QStringLiteral("btn_feedback")))
        feedback->hide();

    m_pBtnDiscord = new QPushButton(title);
    m_pBtnDiscord->setObjectName(QStringLiteral("DisCord"));
    m_pBtnDiscord->setFixedSize(24, 24);

    m_pBtnMessage = new QPushButton(title);
    m_pBtnMessage->setObjectName(QStringLiteral("btnMessage"));
    m_pBtnMessage->setFixedSize(24, 24);
    m_pBtnMessage->setToolTip(QStringLiteral("Message"));
    m_pBtnMessage->setProperty("read", true);
    m_pBtnMessage->setEnabled(true);

    m_pBtnRegister = new QPushButton(title);
    m_pBtnRegister->setObjectName(QStringLiteral("btn_register"));
    m_pBtnRegister->setFixedSize(24, 24);
    m_pBtnRegister->setToolTip(QStringLiteral("Registers"));
    m_pBtnRegister->setProperty("registered", CAccountManager::GetInstance(nullptr)->IsLogin());

    if (layout1) {
        layout1->setSpacing(16);
        layout1->addWidget(m_pBtnRegister);
    }
    if (layout2) {
        layout2->insertWidget(2, m_pBtnDiscord);
        layout2->setSpacing(16);
        layout2->insertWidget(3, m_pBtnMessage);
    }
    ZQUIFramework::ZQApplicationInfo::InitCrashHandle();
}

void MainView::InitBody()
{
    setObjectName(QStringLiteral("MainView"));
    installEventFilter(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(s_nWindowWidth, s_nWindowHeight);

    m_pCentralWgt = new QWidget(this);
    m_pCentralWgt->setObjectName(QStringLiteral("centralWgt"));
    m_pCentralWgt->resize(s_nWindowWidth, s_nWindowHeight - kTitleHeight);
    setCentralWidget(m_pCentralWgt);

    m_pStackedWgt = new QStackedWidget(m_pCentralWgt);
    m_pStackedWgt->setObjectName(QStringLiteral("content_stackedWgt"));
    SetButtonMaximizedHide(false);
    InitLayout();
}

void MainView::InitLayout()
{
    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(GetTitleWidget());

    auto* column = new QVBoxLayout(m_pCentralWgt);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->addWidget(m_pStackedWgt);
}

void MainView::InitMessageCenter()
{
    CAdvPushManager* messageCenter = CAdvPushManager::GetInstance();
    if (!messageCenter->IsEnabled()) {
        m_pBtnMessage->hide();
        return;
    }
    messageCenter->Init(Platform::ExecutableDir());
    messageCenter->SetLanguage(ZQApplicationInfo::GetCurrentLanguage());
    messageCenter->SetAppName(ZQApplicationInfo::GetAppName());
}

void MainView::InitReview()
{
    CReviewManager* review = CReviewManager::GetInstance();
    review->InitData();
    review->SetTitleText(QStringLiteral("Cantora"));
    review->SetUserEmail(ZQApplicationInfo::GetUserEmailInfo());
    review->SetCurrentLanguage(ZQApplicationInfo::GetCurrentLanguage());
    review->SetShowDlgInterval(7);
}

void MainView::RepolishRegisterButton()
{
    style()->unpolish(m_pBtnRegister);
    style()->polish(m_pBtnRegister);
    m_pBtnRegister->update();
}

void MainView::InitConnect()
{
    CAccountManager* account = CAccountManager::GetInstance(nullptr);
    // Sign-up and sign-in reach the window after the account library's own handling.
    connect(
        account, &CAccountManager::SignalCreateSuccess, this,
        [this]() {
            m_pBtnRegister->setProperty("registered", true);
            RepolishRegisterButton();
            CDataBuriedPointManager::GetInstance()->SendEvent(8, QStringLiteral("Register"), QString());
        },
        Qt::QueuedConnection);
    connect(
        account, &CAccountManager::SignalLoginSuccess, this,
        [this]() {
            m_pBtnRegister->setProperty("registered", true);
            RepolishRegisterButton();
            CDataBuriedPointManager::GetInstance()->SendEvent(8, QStringLiteral("Login"), QString());
        },
        Qt::QueuedConnection);
    connect(account, &CAccountManager::SignalMemberStateChanged, this, [this]() {
        m_pBtnRegister->setProperty("registered", CAccountManager::GetInstance(nullptr)->IsLogin());
        CReviewManager::GetInstance()->SetUserEmail(ZQApplicationInfo::GetUserEmailInfo());
        RepolishRegisterButton();
    });
    connect(m_pBtnMessage, &QPushButton::clicked, this, &MainView::SlotOpenMessageWindow, Qt::QueuedConnection);
    connect(m_pBtnDiscord, &QPushButton::clicked, this, &MainView::SlotBtnDiscordClicked, Qt::QueuedConnection);

    // The tool services live as the window's child; their scheduler thread ends with it.
    connect(CToolClass::GetInstance(this), &CToolClass::SignalShadowWidgetShow, this, [this](bool bShow) {
        if (bShow)
            SlotShowMask();
        else
            SlotCloseMask();
    });
}

void MainView::ShowHomePage()
{
    SlotPageSwitch(PAGE_HOME);
}

QWidget* MainView::GetPage(ENPageIndex eIndex)
{
    switch (eIndex) {
    case PAGE_HOME:
        if (!m_pHomeView) {
            m_pHomeView = new CHomeEnterView(this);
            connect(
                m_pHomeView, &CHomeEnterView::SignalChangeSoundPage, this,
                [this]() { SlotPageSwitch(PAGE_SOUND_EFFECT); }, Qt::QueuedConnection);
        }
        return m_pHomeView;
    case PAGE_SOUND_EFFECT:
        if (m_pSoundEffectView) {
            m_pSoundEffectView->InitView();
        } else {
            m_pSoundEffectView = new CSoundEffectSelectView(this);
            connect(
                m_pSoundEffectView, &CSoundEffectSelectView::SignalBackHome, this,
                [this]() { SlotPageSwitch(PAGE_HOME); }, Qt::QueuedConnection);
        }
        return m_pSoundEffectView;
    }
    return nullptr;
}

void MainView::SlotPageSwitch(ENPageIndex eIndex)
{
    QWidget* page = GetPage(eIndex);
    if (!page)
        return;
    if (m_pStackedWgt->indexOf(page) < 0)
        m_pStackedWgt->addWidget(page);
    m_pStackedWgt->setCurrentWidget(page);
    // The page may have rebuilt its rows; their sheet applies once the loop has run.
    UpdateMinimumSize();
    QTimer::singleShot(0, this, &MainView::UpdateMinimumSize);
}

void MainView::InitData() {}

void MainView::UpdateMinimumSize()
{
    // The layouts keep every page at its own minimum, but the AI-cover page's title and
    // category rows may shrink below their content; the title bar's buttons likewise.
    QWidget* central = centralWidget();
    if (!central || !central->layout())
        return;
    central->layout()->activate();
    QSize least = central->layout()->minimumSize();
    least.setWidth(qMax(least.width(), GetTitleWidget()->sizeHint().width()));
    if (m_pSoundEffectView)
        least.setWidth(qMax(least.width(), m_pSoundEffectView->WholeRowsWidth()));
    const QMargins frame = contentsMargins();
    // The frame's margins change with the shadow (none when maximised): keep room for them.
    const int shadow = 2 * ZQCoreWindow::ShadowMargin();
    least += QSize(qMax(frame.left() + frame.right(), shadow), qMax(frame.top() + frame.bottom(), shadow));
    setMinimumSize(least.expandedTo(minimumSize()));
}

void MainView::SlotOpenMessageWindow()
{
    CAdvPushManager* messageCenter = CAdvPushManager::GetInstance();
    if (!messageCenter->IsEnabled())
        return;
    // The pop-up points at the middle of the button.
    const QPoint centre = m_pBtnMessage->mapToGlobal(QPoint(m_pBtnMessage->width() / 2, m_pBtnMessage->height() / 2));
    messageCenter->ShowMessageCenter(centre, this);
}

QUrl MainView::CommunityUrl()
{
    return QUrl(ServiceOrigins::Origin(ServiceOrigins::EService::Community) + QLatin1String(kCommunityPath),
                QUrl::TolerantMode);
}

void MainView::SlotBtnDiscordClicked()
{
    QDesktopServices::openUrl(CommunityUrl());
    m_pBtnDiscord->setFocusPolicy(Qt::NoFocus);
}

void MainView::SlotsShowMaskWidget() {}

void MainView::SlotsHideMaskWidget() {}

bool MainView::AskToClose()
{
    const QString caption = CMessageBoxEx::AppCaption();
    if (CHistoryInfoRW::GetInstance(this)->HasRunningJob()) {
        CMessageBoxEx box(
            QCoreApplication::translate("QObject", "The operation will not be saved. Are you sure to exit Cantora?"),
            caption, MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE, this);
        box.SetButtonText(QCoreApplication::translate("QObject", "Yes"), QCoreApplication::translate("QObject", "No"));
        box.exec();
        return box.GetResult() == MSGBOX_RESULT_OK;
    }
    // One box for the life of the window, asked again on every close request.
    if (!m_pExitBox) {
        m_pExitBox = new CMessageBoxEx(QCoreApplication::translate("QObject", "Are you sure to exist Cantora ?"),
                                       caption, MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE, this);
        m_pExitBox->SetButtonText(QStringLiteral("Yes"), QStringLiteral("No"));
        m_pExitBox->SetPicture(CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/MessBoxTip.png"));
    }
    m_pExitBox->exec();
    return m_pExitBox->GetResult() == MSGBOX_RESULT_OK;
}

void MainView::EndSession()
{
    LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("the session ends: stars and history saved, unfinished jobs failed"));
    CSoundEffectConfigRW::GetInstance(this)->SaveStarSet();
    CSoundEffectSelectView::AbortUnfinishedTasks();
    // Ends every running loop, an open question's included; its close is then refused and
    // the main loop returns.
    QCoreApplication::exit(0);
}

void MainView::closeEvent(QCloseEvent* event)
{
    const bool bExit = AskToClose();
    if (bExit)
        CReviewManager::GetInstance()->ShowReviewDialog(this);
    // Whatever the answer: a star given this session is kept.
    CSoundEffectConfigRW::GetInstance(this)->SaveStarSet();
    if (!bExit) {
        // Waiting and running jobs go on.
        event->ignore();
        return;
    }
    CSoundEffectSelectView::AbortUnfinishedTasks();
    ZQCoreWindow::closeEvent(event);
    event->accept();
}

void MainView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        CAdvPushManager::GetInstance()->SetLanguage(ZQApplicationInfo::GetCurrentLanguage());
        CReviewManager::GetInstance()->SetCurrentLanguage(ZQApplicationInfo::GetCurrentLanguage());
    }
    ZQCoreWindow::changeEvent(event);
}

double MainView::GetScaleFactor() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() * screen->devicePixelRatio() / 96.0 : 1.0;
}

void MainView::SlotShowMask()
{
    if (!m_pMask) {
        m_pMask = new QFrame(this);
        m_pMask->setObjectName(QStringLiteral("mask"));
    }
    if (isMaximized()) {
        m_pMask->resize(width(), height());
        m_pMask->move(0, kTitleHeight);
    } else {
        m_pMask->resize(width() - 10, height() - 45);
        m_pMask->move(5, kTitleHeight);
    }
    m_pMask->raise();
    m_pMask->show();
}

void MainView::SlotCloseMask()
{
    if (m_pMask)
        m_pMask->hide();
}

void MainView::customEvent(QEvent* event)
{
    Q_UNUSED(event);
}
