#include "ProcessRunner.h"

#include "CConfigMgr.h"
#include "TempPaths.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

namespace {

// What of a waited-for program's standard error reaches the debug output.
constexpr int kMaxShownErrorBytes = 64 * 1024;

void SilenceChannels(QProcess& process, bool keepErrors)
{
    // Nothing reads the child's output: a pipe would fill and stall a talkative child. Its
    // standard error is read while it is waited for.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!keepErrors)
        process.setStandardErrorFile(QProcess::nullDevice());
}

// Waits for the program until the limit, reading its standard error as it comes (so the pipe
// never fills) and keeping only its first bytes. False when it is still running at the limit.
bool WaitKeepingErrors(QProcess& process, int limitMs, QByteArray* kept, bool* cut)
{
    QElapsedTimer timer;
    timer.start();
    process.setReadChannel(QProcess::StandardError);
    const auto take = [&] {
        const QByteArray chunk = process.readAllStandardError();
        const int room = kMaxShownErrorBytes - kept->size();
        if (chunk.size() > room)
            *cut = true;
        kept->append(chunk.left(qMax(room, 0)));
    };
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limitMs - timer.elapsed();
        if (left <= 0)
            return false;
        if (!process.waitForReadyRead(int(left)) && process.state() != QProcess::NotRunning) {
            // Its standard error closed while it runs on: nothing more to read, only to wait.
            take();
            const qint64 rest = limitMs - timer.elapsed();
            if (rest <= 0 || !process.waitForFinished(int(rest)))
                return false;
        }
        take();
    }
    take();
    return true;
}

void ShowErrors(const QString& program, const QByteArray& kept, bool cut)
{
    if (kept.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("%1 wrote:\n%2%3")
                              .arg(program, QString::fromUtf8(kept),
                                   cut ? QStringLiteral("\n(only its first 64 KiB are shown)") : QString());
}

bool RealStart(const STProcessCall& call, int waitLimitMs)
{
    QProcess process;
    process.setProgram(call.program);
    process.setArguments(call.argumentList);
    SilenceChannels(process, call.wait);
    if (!call.wait) {
        // Detached: a QProcess kills its child when destroyed.
        return process.startDetached();
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return false;
    // A program that never ends (a list that never ends, a hung disk) must not keep the
    // window waiting for good: past the limit it is ended and counts as failed.
    QByteArray errors;
    bool cut = false;
    const bool ended = WaitKeepingErrors(process, waitLimitMs > 0 ? waitLimitMs : kDefaultWaitLimitMs, &errors, &cut);
    ShowErrors(call.program, errors, cut);
    if (!ended) {
        process.kill();
        process.waitForFinished(-1); // a killed child ends at once; this reaps it
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool StartProcess(const QString& program, const QString& arguments, bool show, bool wait,
                  const TProcessStarter& starter, int waitLimitMs)
{
    if (program.isEmpty())
        return false;
    STProcessCall call;
    call.program = program;
    call.arguments = arguments;
    call.argumentList = QProcess::splitCommand(arguments);
    call.show = show;
    call.wait = wait;
    return starter ? starter(call) : RealStart(call, waitLimitMs);
}

QString SilentUninstallArguments(bool saveUserData)
{
    QString arguments = QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART");
    if (saveUserData)
        arguments += QStringLiteral(" /SaveUserData");
    return arguments;
}

bool RunSilentUninstall(bool saveUserData, const STProcessServices& services)
{
    if (services.uninstallRunner)
        return services.uninstallRunner(saveUserData);

    QString base = CConfigMgr::GetInstance()->GetInstallDir();
    if (base.isEmpty()) {
        base = GetTempCopyDir();
        if (base.isEmpty())
            return false;
    }
    return StartProcess(base + QStringLiteral("/Uninstaller/unins000.exe"), SilentUninstallArguments(saveUserData),
                        false, true, services.starter, services.waitLimitMs);
}
