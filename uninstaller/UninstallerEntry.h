#pragma once

#include "ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <functional>

class QApplication;

// The uninstaller's start-up, shared by the program and the test executable that runs it
// with a configuration of its own.

// Where the running program lies and what it was given.
struct STStartupContext
{
    QString runningDir;
    QString runningExe;
    QStringList arguments;
};

// The running process's context (needs the application object).
STStartupContext CurrentStartupContext();

// The single-instance name of every uninstaller of this product.
QString UninstallMutexName();

// Shown when the uninstall program failed, and when the launcher cannot start its copy.
QString UninstallFailedText();
QString StartCopyFailedText();

// Creates the application object as the program needs it and runs RunUninstallerEntry.
// prepare runs once the application object exists, before anything else (the test
// executable loads its configuration there).
int UninstallerMain(int argc, char* argv[], const std::function<void()>& prepare = {});

// Shows the feedback window, runs the event loop and tells whether the uninstall succeeded;
// returns the loop's result.
using TWindowRunner = std::function<int(bool* succeeded)>;

// How long a copy started by the launcher waits for the launcher to let go of the lock.
constexpr int kDefaultCopyLockWaitMs = 5000;

// What the start-up is given to start programs and to show its window; an empty member is the
// real one (tests hand in their own).
struct STEntryServices
{
    STProcessServices processes;
    TWindowRunner windowRunner;
    int copyLockWaitMs = kDefaultCopyLockWaitMs;
};

// Everything after the application object exists: returns the exit code.
int RunUninstallerEntry(QApplication& app, const STStartupContext& context, const STEntryServices& services = {});
