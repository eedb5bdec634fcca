#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// One start of an outside program, as StartProcess was asked for it.
struct STProcessCall
{
    QString program;
    QString arguments;        // the argument text as given
    QStringList argumentList; // that text split into arguments
    bool show = false;
    bool wait = false;
};

// Starts program with the argument text (split as a command line would be; no shell). Output
// goes to the null device. Without wait: true when the program started; it outlives its
// starter. With wait: blocks until it ends; true only when it ran, ended normally and exited 0.
// "show" has no meaning here (nothing is started in a console).
bool StartProcess(const QString& program, const QString& arguments, bool show, bool wait);

// Runs the installer's uninstall program silently and waits for it: the install directory's
// "Uninstaller/unins000.exe", or the temporary copy directory's when no install directory is
// known. True only when the program ran and reported success.
bool RunSilentUninstall(bool saveUserData);

// How long a waited-for program may run before it is ended: 10 minutes. Tests shorten it;
// zero or less restores the default.
constexpr int kDefaultWaitLimitMs = 10 * 60 * 1000;
void SetProcessWaitLimit(int milliseconds);
int ProcessWaitLimit();

// The argument text RunSilentUninstall passes.
QString SilentUninstallArguments(bool saveUserData);

// Seams for tests: replace what actually starts a program or runs the uninstall program.
// An empty function restores the real one. Safe to call while another thread runs them.
using TProcessStarter = std::function<bool(const STProcessCall&)>;
using TUninstallRunner = std::function<bool(bool saveUserData)>;
void SetProcessStarter(TProcessStarter starter);
void SetUninstallRunner(TUninstallRunner runner);
