#include "ProcessRunner.h"

#include "CConfigMgr.h"
#include "TempPaths.h"

#include <QProcess>

namespace {

void SilenceChannels(QProcess& process)
{
    // Nothing reads the child's output: a pipe would fill and stall a talkative child.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

bool RealStart(const STProcessCall& call, int waitLimitMs)
{
    QProcess process;
    process.setProgram(call.program);
    process.setArguments(call.argumentList);
    SilenceChannels(process);
    if (!call.wait) {
        // Detached: a QProcess kills its child when destroyed.
        return process.startDetached();
    }
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return false;
    // A program that never ends (a list that never ends, a hung disk) must not keep the
    // window waiting for good: past the limit it is ended and counts as failed.
    if (!process.waitForFinished(waitLimitMs > 0 ? waitLimitMs : kDefaultWaitLimitMs)) {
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
