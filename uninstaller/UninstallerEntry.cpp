/*
 * Takes the uninstaller from start-up to exit code, in two stages that share one executable.
 * RunUninstallerEntry sets up language, channel and configuration, stops while the product is
 * running and then picks the stage from the arguments and the running directory. The launcher
 * stage copies the program to the temporary directory and starts it there. The copy stage takes
 * the same single-instance lock and shows the window or, when GetConfig() returns false, asks and
 * runs the uninstall program itself. CConfigMgr carries the install directory to the later steps,
 * so it is filled before a stage begins.
 */
#include "UninstallerEntry.h"
#include "platform/FileProbe.h"

#include "CConfigMgr.h"
#include "CDesktopServices.h"
#include "CHttpRequestMgr.h"
#include "CLanguageManager.h"
#include "CMessageBox.h"
#include "CUnstallDlg.h"
#include "ChannelFile.h"
#include "ProcessRunner.h"
#include "ProcessScan.h"
#include "ResPaths.h"
#include "SelfRelocation.h"
#include "TempPaths.h"
#include "platform/SingleInstanceLock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>

namespace {

constexpr int kLockPollMs = 100;
// A failed uninstall or a launcher that could not hand over.
constexpr int kExitFailed = 1;

int RunRealWindow(bool* succeeded, const STProcessServices& processes)
{
    STUnstallDlgServices window;
    window.processes = processes;
    CUnstallDlg dlg(nullptr, window);
    dlg.show();
    const int result = QCoreApplication::exec();
    *succeeded = dlg.IsUninstallSucceeded();
    return result;
}

void LoadStyleSheet(QApplication& app)
{
    app.setStyleSheet(ReadStyleSheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss")));
}

QString CanonicalDir(const QString& dir)
{
    return dir.isEmpty() ? QString() : QFileInfo(dir).canonicalFilePath();
}

// The copy may start before the launcher has let go: a copy started by the launcher waits a
// little for it. Anyone else (or a lock held past the wait) is another uninstaller at work.
bool AcquireCopyLock(Platform::SingleInstanceLock& lock, bool startedByLauncher, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const auto result = lock.Acquire(UninstallMutexName());
        if (result == Platform::SingleInstanceLock::Result::Acquired)
            return true;
        // The clock is looked at only after a failed attempt, so even a wait of 0 tries once. With
        // 5000 ms and a poll of 100 ms, the copy tries about fifty times.
        if (!startedByLauncher || waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(kLockPollMs);
    }
}

void ShowFailure(const QString& text)
{
    CMessageBox::information(nullptr, Tr("Uninstall"), text, CMessageBox::kFlagOk);
}

// The fallback's visible run: a small window says that the uninstall is running while the
// program runs on a worker thread, so the window keeps painting. It cannot be closed before
// the program has ended (the wait is bounded by the process runner's limit).
class CUninstallProgress : public QWidget
{
public:
    CUninstallProgress()
    {
        setObjectName(QStringLiteral("CUninstallProgress"));
        setWindowTitle(Tr("Uninstall"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);
        auto* label = new QLabel(Tr("Uninstalling..."), this);
        label->setObjectName(QStringLiteral("label_uninstalling"));
        layout->addWidget(label);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("progressBar_unistall"));
        bar->setRange(0, 0); // no measure of progress: a busy bar
        bar->setTextVisible(false);
        layout->addWidget(bar);
        setMinimumWidth(360);
    }
    // Must come before close(): until then closeEvent ignores every close, the one from
    // RunVisibleUninstall included.
    void allowClose() { m_closable = true; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_closable)
            QWidget::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool m_closable = false;
};

bool RunVisibleUninstall(const QString& program, const STProcessServices& processes)
{
    CUninstallProgress progress;
    progress.show();
    // The answer crosses with release and acquire: QThread::wait() orders it too, but inside Qt,
    // where the race detector cannot see it.
    std::atomic<bool> ok{false};
    QEventLoop loop;
    // ok and processes are captured by reference; they outlive the thread because this function
    // waits for it before returning.
    QThread* worker = QThread::create([&ok, program, &processes] {
        ok.store(StartProcess(program, QStringLiteral("/SILENT /NORESTART"), true, true, processes.starter,
                              processes.waitLimitMs),
                 std::memory_order_release);
    });
    // Connected before start(), so a quick end of the worker is not missed. Queued, because a
    // quit() that ran before loop.exec() would have no effect and the loop would then never end;
    // the queued call waits until the loop handles events.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait(); // finished was emitted: it ends at once
    delete worker;
    progress.allowClose();
    progress.close();
    return ok.load(std::memory_order_acquire);
}

int RunFallback(bool isCopy, const QString& runningDir, const QString& copyDir, const STProcessServices& processes)
{
    CConfigMgr* config = CConfigMgr::GetInstance();
    QString question = Tr("Are you sure to completely remove X and all its components?");
    // This replaces each capital X in the translated text, so a translation may hold that letter
    // only where the name belongs.
    question.replace(QLatin1Char('X'), config->GetAppName());
    // Only a clear Yes goes on: Esc and closing the box are a Cancel.
    if (CMessageBox::question(nullptr, Tr("Uninstall"), question, CMessageBox::kFlagsYesCancel)
        != CMessageBox::kResultYes)
        return 0;

    // The install directory comes first; without one, the program is looked for in the temporary
    // copy, where CopyRuntimeFiles puts the "Uninstaller" folder. If both are empty, nothing is
    // started and the run counts as failed; otherwise the path would begin at the file system's
    // root.
    QString base = config->GetInstallDir();
    if (base.isEmpty())
        base = copyDir;
    const bool ok =
        !base.isEmpty() && RunVisibleUninstall(base + QStringLiteral("/Uninstaller/unins000.exe"), processes);
    if (!ok) {
        ShowFailure(UninstallFailedText());
        return kExitFailed;
    }
    CMessageBox::information(nullptr, Tr("Uninstall"), Tr("Uninstalled successfully"), CMessageBox::kFlagOk);
    const QString address =
        config->m_uninstallData.is_vip ? config->GetUninstallUrlVIP() : config->GetUninstallUrlRegular();
    // Only a web page is opened; any other scheme could start a local program.
    const QUrl url(address, QUrl::TolerantMode);
    if (IsWebAddress(url))
        QDesktopServices::openUrl(url);
    CHttpRequestMgr::GetInstance().SendUninstallReportSync(config->m_uninstallData);
    // Without the /StartupCopy argument the temporary copy stays. The result is not looked at,
    // since the uninstall itself has already succeeded by now.
    if (isCopy)
        DeleteTempDirLater(runningDir, copyDir, processes.starter);
    return 0;
}

int RunCopyStage(QApplication& app, bool isCopy, const QString& runningDir, const QString& copyDir,
                 const STEntryServices& services)
{
    // Being a local, the lock stays held through the whole fallback; only the window's path
    // releases it by hand. When it cannot be had, the run ends with 0 and no message.
    Platform::SingleInstanceLock lock;
    if (!AcquireCopyLock(lock, isCopy, services.copyLockWaitMs))
        return 0;
    QDir::setCurrent(runningDir);
    if (CLanguageManager::GetInstance().IsArabic())
        app.setLayoutDirection(Qt::RightToLeft);

    if (!CHttpRequestMgr::GetInstance().GetConfig())
        return RunFallback(isCopy, runningDir, copyDir, services.processes);
    bool succeeded = false;
    const int result =
        services.windowRunner ? services.windowRunner(&succeeded) : RunRealWindow(&succeeded, services.processes);
    lock.Release();
    // A window that ends without success leaves the temporary copy in place.
    if (succeeded)
        DeleteTempDirLater(runningDir, copyDir, services.processes.starter);
    return result;
}

// The lock spans the copying, so two launchers cannot write into the same copy directory at once.
// It is released right after the start because the copy needs the same lock and waits only a
// limited time for it. There is one attempt and no waiting here: a lock that cannot be had gives
// -1, a failed start gives kExitFailed after a message.
int RunLauncherStage(const STStartupContext& context, const TProcessStarter& starter)
{
    Platform::SingleInstanceLock lock;
    if (lock.Acquire(UninstallMutexName()) != Platform::SingleInstanceLock::Result::Acquired)
        return -1;
    const ENStartupCopyResult started = StartupCopy(context.runningExe, context.runningDir, starter);
    lock.Release();
    if (started != ENStartupCopyResult::Started) {
        ShowFailure(StartCopyFailedText());
        return kExitFailed;
    }
    return 0;
}

} // namespace

STStartupContext CurrentStartupContext()
{
    STStartupContext context;
    context.runningDir = QCoreApplication::applicationDirPath();
    context.runningExe = QCoreApplication::applicationFilePath();
    context.arguments = QCoreApplication::arguments();
    return context;
}

QString UninstallMutexName()
{
    // Launcher and copy must arrive at the same name, or the lock would not keep them apart. The
    // app id in front gives products with different ids separate locks.
    return CConfigMgr::GetInstance()->GetAppId() + QStringLiteral("_{4D998DA4-BDC4-4637-8643-7D785F475144}");
}

QString UninstallFailedText()
{
    return Tr("The uninstall could not be completed. Please try again.");
}

QString StartCopyFailedText()
{
    return Tr("The uninstaller could not start. Please try again.");
}

int UninstallerMain(int argc, char* argv[], const std::function<void()>& prepare)
{
    // Qt takes up the scaling attribute while the application object is made, so it has to be set
    // before that.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    if (prepare)
        prepare();
    return RunUninstallerEntry(app, CurrentStartupContext());
}

int RunUninstallerEntry(QApplication& app, const STStartupContext& context, const STEntryServices& services)
{
    CConfigMgr* config = CConfigMgr::GetInstance();
    const QString copyDir = GetTempCopyDir();
    const QString runningDir = context.runningDir;
    const bool isCopy = HasStartupCopyArg(context.arguments);

    // Applied before the first box or window can appear, so that they are drawn with it.
    LoadStyleSheet(app);

    // A copy runs from the temporary directory, so it learns the install directory from its
    // arguments: /DelDir=/opt/app gives /opt/app, and no such argument gives an empty path. A
    // launcher lies in the install directory itself.
    const QString installDir = isCopy ? GetDelDirArg(context.arguments) : runningDir;
    CLanguageManager& language = CLanguageManager::GetInstance();
    // Must run before GetLanguage() is asked below and before the first translated text is shown.
    language.LoadLanguage(installDir);

    CDesktopServices* desktop = CDesktopServices::GetInstance();
    desktop->SetChannel(ReadChannelFile(installDir));
    desktop->SetLanguage(language.GetLanguage());
    desktop->RegisterUrlHandler();

    config->SetInstallDir(installDir);
    config->SetChannel(ReadChannelFile(installDir));
    config->LoadUninstallData();

    // Both stages pass through here, so the copy checks again for a product started since the
    // launcher looked. No lock is taken and no copy made before this check.
    if (IsProductRunning(installDir, config->GetExeName())) {
        CMessageBox::information(nullptr, Tr("Uninstall"),
                                 Tr("The program is running, please close the program and then uninstall it."),
                                 CMessageBox::kFlagOk);
        return 0;
    }

    // Both sides are made canonical, so a link or ".." in either path does not hide a match. A
    // copy directory that does not exist gives an empty path, which must not count as one.
    const QString canonicalCopy = CanonicalDir(copyDir);
    const bool inCopyDir = !canonicalCopy.isEmpty() && canonicalCopy == CanonicalDir(runningDir);
    // Either sign is enough. A program started by hand inside the copy directory is no launcher,
    // which would copy the file onto itself; lacking the argument, it does not wait for the lock
    // either.
    if (inCopyDir || isCopy)
        return RunCopyStage(app, isCopy, runningDir, copyDir, services);
    return RunLauncherStage(context, services.processes.starter);
}
