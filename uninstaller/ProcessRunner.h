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

// How long a waited-for program may run before it is ended: 10 minutes.
constexpr int kDefaultWaitLimitMs = 10 * 60 * 1000;

// What actually starts a program, and what runs the uninstall program.
using TProcessStarter = std::function<bool(const STProcessCall&)>;
using TUninstallRunner = std::function<bool(bool saveUserData)>;

// The starters the uninstaller is given, passed down to whatever starts programs; an empty
// member is the real one (tests hand in recorders).
struct STProcessServices
{
    TProcessStarter starter;
    TUninstallRunner uninstallRunner;
    // How long the real starter lets a waited-for program run (tests shorten it).
    int waitLimitMs = kDefaultWaitLimitMs;
};

// Starts program with the argument text (split as a command line would be; no shell). Output
// goes to the null device. Without wait: true when the program started; it outlives its
// starter. With wait: blocks until it ends; true only when it ran, ended normally and exited 0;
// the first 64 KiB of its standard error (the uninstall program's notes on what it left) go
// to Qt's debug output.
// "show" has no meaning here (nothing is started in a console). A non-empty starter is asked
// in place of all this. A waited-for program still running after waitLimitMs (zero or less:
// the default) is ended and counts as failed.
bool StartProcess(const QString& program, const QString& arguments, bool show, bool wait,
                  const TProcessStarter& starter = {}, int waitLimitMs = kDefaultWaitLimitMs);

// Runs the installer's uninstall program silently and waits for it: the install directory's
// "Uninstaller/unins000.exe", or the temporary copy directory's when no install directory is
// known, through the services' starter. True only when the program ran and reported success.
// A non-empty uninstall runner of the services is asked in place of all this.
bool RunSilentUninstall(bool saveUserData, const STProcessServices& services = {});

// The argument text RunSilentUninstall passes.
QString SilentUninstallArguments(bool saveUserData);
