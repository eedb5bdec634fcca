#include "MainView.h"

#include "CAccountManager.h"
#include "CDataBuriedPointManager.h"
#include "CExeInfoConfig.h"
#include "CSingleton.h"
#include "CToolClass.h"
#include "CZQMessageBox.h"
#include "LogFormat.h"
#include "RegionCheck.h"
#include "ZQApplicationInfo.h"
#include "platform/ProcessExit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QVariant>

int MainView::s_nWindowWidth = 1200;
int MainView::s_nWindowHeight = 800;

namespace {
constexpr int kTitleHeight = 40;
}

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
    InitConnect();
    WaitForRegionCheck();
}

bool MainView::WaitForRegionCheck(int rounds, int roundMs)
{
    RegionCheckState& state = GetRegionCheckState();
    for (int i = 0; i < rounds && !state.IsChecked(); ++i)
        QThread::msleep(static_cast<unsigned long>(roundMs));
    // A late answer counts as not blocked: checked is read before blocked.
    if (!state.IsChecked() || !state.IsBlocked())
        return false;

    show();
    CZQMessageBox box(this, QString());
    box.SetInfoText(tr("Sorry, due to policy reasons, Cantora is temporarily unavailable in your region. Thank you for "
                       "your support!"));
    box.SetContinueText(tr("OK"));
    box.exec();
    LogFormatW(L"MainView::WaitForRegionCheck", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
               L"MainView::WaitForRegionCheck:region blocked, exit");
    // Ends at once without unwinding: the application object still lives on main's stack,
    // and running global destructors under it is what could crash.
    Platform::EndProcess(1);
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
    // Being first, this call creates the analytics client and sets it up once.
    CDataBuriedPointManager::GetInstance();
}

void MainView::InitTitleBar()
{
    QWidget* title = GetTitleWidget();
    title->setFixedHeight(kTitleHeight);
    setWindowIcon(QIcon(CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/logo.png")));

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

void MainView::InitConnect()
{
    // The tool services live as the window's child; their scheduler thread ends with it.
    connect(CToolClass::GetInstance(this), &CToolClass::SignalShadowWidgetShow, this, [this](bool bShow) {
        if (bShow)
            SlotShowMask();
        else
            SlotCloseMask();
    });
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
