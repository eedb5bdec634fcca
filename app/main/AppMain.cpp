#include "AppMain.h"

#include "CExeInfoConfig.h"
#include "CSingleInstanceGuard.h"
#include "LogFormat.h"
#include "MainView.h"
#include "RegionCheck.h"
#include "ServiceOrigins.h"
#include "ZQApplicationInfo.h"
#include "ZQBaseExtension.h"
#include "ZQFileVersion.h"
#include "platform/AppDir.h"
#include "platform/FontWarmUp.h"
#include "platform/TerminationSignal.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <memory>

ZQ_DEFINE_FILE_VERSION("1.0.0.1");

namespace {

const char* const kCrashMailbox = "crashreport@welbrix.com";
const char* const kSupportMail = "support@welbrix.com";
const char* const kMailCredential = "Jt5RbQ2wNcH8kYp3ZsLm7VxD";

// The region check runs on its own; the process must not end while its thread still waits,
// so every way out of main stops it first. It starts before the single-instance test so its
// answer is on the way early, but holds the answer until this process knows it is the one
// that runs: a refused second instance leaves neither a log record nor userLocal.ini behind.
class CRegionCheckRunner
{
public:
    CRegionCheckRunner()
        : m_pThread(new CGetIPInfoThread())
    {
        m_pThread->StartThreadHeld();
    }
    void Publish() { m_pThread->Publish(); }
    void Discard() { m_pThread->Discard(); }
    ~CRegionCheckRunner()
    {
        // A thread that will not stop in time is left to the process's end rather than
        // destroyed while running.
        if (m_pThread->StopAndWait())
            delete m_pThread;
    }
    CRegionCheckRunner(const CRegionCheckRunner&) = delete;
    CRegionCheckRunner& operator=(const CRegionCheckRunner&) = delete;

private:
    CGetIPInfoThread* m_pThread;
};

// The handler that stood before the filter: Qt's default one, which writes to standard error.
QtMessageHandler g_terminalHandler = nullptr;

void TerminalMessageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (g_terminalHandler)
        g_terminalHandler(type, context, message);
}

} // namespace

void InstallTerminalMessageFilter()
{
    const QtMessageHandler previous = qInstallMessageHandler(&TerminalMessageFilter);
    if (previous != &TerminalMessageFilter)
        g_terminalHandler = previous;
}

QVariantMap MakeStartOptions()
{
    QVariantMap options;
    options.insert(QStringLiteral("windowWidth"), 1200);
    options.insert(QStringLiteral("windowHeight"), 800);
    options.insert(QStringLiteral("expectedRatio"), 1.0);
    options.insert(QStringLiteral("syncRatio"), true);
    options.insert(QStringLiteral("withoutQt"), false);
    return options;
}

QStringList MakeUpdaterArguments()
{
    return {QStringLiteral("--updateURL=") + ServiceOrigins::Origin(ServiceOrigins::EService::UpdateCheck)
                + QStringLiteral("/v2/verinfo?bit=2&"),
            QStringLiteral("--autoInstall=true")};
}

QString ExtensionLibraryPath()
{
    // QLibrary adds the platform's prefix and suffix to the bare name.
    return QDir::toNativeSeparators(Platform::ExecutableDir() + QDir::separator() + QStringLiteral("ZQBaseExtension"));
}

int CantoraMain(int argc, char** argv)
{
    using ZQUIFramework::ZQApplicationInfo;

    // First, so no debug line of the start-up reaches the terminal.
    InstallTerminalMessageFilter();
    ZQApplicationInfo::InitCrashHandle();
    // The font configuration is read while the application object, the services and the
    // pages are made; the home page's first text would otherwise wait for it.
    Platform::FontWarmUp fontWarmUp;

    const QVariantMap startOptions = MakeStartOptions();

    // Before the application object: the library may still set Qt's scaling attributes.
    QLibrary extension(ExtensionLibraryPath());
    if (extension.load()) {
        const auto enable = reinterpret_cast<PFN_EnableHDScreenSupport>(extension.resolve("EnableHDScreenSupport"));
        if (enable)
            enable(&startOptions);
    }

    // No window of the program embeds an OpenGL widget, so windows are plain raster surfaces:
    // the first one need not wait for the GL driver to load and set up (the largest single
    // cost before it appeared, and several MiB resident). A window that asks for OpenGL
    // itself still gets it.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    QApplication app(argc, argv);
    // Qt's font database may release the configuration with the application object.
    const auto joinFontWarmUp = qScopeGuard([&fontWarmUp]() { fontWarmUp.Join(); });
    CRegionCheckRunner regionCheck;

    if (!CSingleInstanceGuard::Instance().Create(CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::MUTEX_NAME))) {
        regionCheck.Discard();
        LogFormatW(L"main", L"" __FILE__, 100, LOG_LEVEL_INFO, L"main:main, mutex name has locked");
        return -1;
    }
    regionCheck.Publish();

    const QStringList updaterArguments = MakeUpdaterArguments();
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->SetUpdaterArguments(updaterArguments);

    CExeInfoConfig* config = CExeInfoConfig::GetInstance();
    app.setProperty("SupportURL", config->GetValue(CExeInfoConfig::AUBOUT_SUPPORT_URL));
    app.setProperty("HomeURL", config->GetValue(CExeInfoConfig::ABOUT_HOME_URL));
    app.setProperty("WatchDogReceiveEmailAccount", QString::fromLatin1(kCrashMailbox));
    app.setProperty("ForceLanguage", QString::fromLatin1("English"));
    app.setProperty("EnableRightToLeft", true);
    app.setProperty("QtRelativeImagePath", false);
    app.setProperty("CrashDataCollection", QStringLiteral("Program_Crush"));
    app.setProperty("FullProductName", QString());
    app.setProperty("EnableSetDragFullWindows", true);

    info->SetInfo(QObject::tr("  Cantora - Best AI Music Tools"));
    QCoreApplication::instance()->setProperty(
        "CompanyIntroduction",
        QObject::tr("Welbrix makes friendly tools that help everyone create, edit and enjoy music."));
    info->SetSendEmailInfo(QString::fromLatin1(kSupportMail), QString::fromLatin1(kMailCredential));

    for (const char* sheet : {"ZQUIFramework.qss", "Feedback.qss", "ZQReview.qss", "LiveUpdate.qss", "MainView.qss",
                              "PageWidgets.qss", "History.qss"})
        info->addQss(QString::fromLatin1(sheet), true);
    info->InitSkin(true, QString());

    MainView* window = MainView::GetInstance();
    if (window->IsRegionBlocked()) {
        // The notice was shown and answered: no event loop, nothing saved; the window's
        // services and threads go down in order.
        CSingleInstanceGuard::Instance().Close();
        delete window;
        return 1;
    }
    window->CenterWindow();
    window->show();

    // A request to end the process (logout, shutdown, a script's SIGTERM) ends the session in
    // order instead of losing the stars and leaving live jobs queued on the service.
    std::unique_ptr<QSocketNotifier> termination;
    const int terminationFd = Platform::TerminationSignalFd();
    if (terminationFd >= 0) {
        termination = std::make_unique<QSocketNotifier>(terminationFd, QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, window, [window]() {
            Platform::TakeTerminationRequests();
            window->EndSession();
        });
    }
    const int result = app.exec();
    termination.reset();

    CSingleInstanceGuard::Instance().Close();
    delete window;
    return result;
}
