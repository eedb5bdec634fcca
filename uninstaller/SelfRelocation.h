#pragma once

#include "ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the uninstaller leaves the install directory: the launcher copies itself into the
// temporary copy directory and starts the copy there; the copy removes that directory by a
// small script once it is done.

// True when one argument is exactly "/StartupCopy".
bool HasStartupCopyArg(const QStringList& arguments);

// The install directory the launcher handed over: the last argument that contains "/DelDir",
// with every "/DelDir=" in it removed; empty when there is none.
QString GetDelDirArg(const QStringList& arguments);

// Encloses text in double quotes for the command-line splitting of StartProcess, so that
// blanks and quotes inside it stay within one argument.
QString QuoteArgument(const QString& text);

// The copy's argument text: /StartupCopy /DelDir="<install directory>".
QString StartupCopyArguments(const QString& installDir);

// True when the copy, splitting StartupCopyArguments(installDir), gets back exactly
// installDir (a folder named with "/DelDir=" inside would come back as another folder).
bool CanHandOver(const QString& installDir);

// Recursive copy; false at the first failure. Links are skipped, never followed, so a link
// in the install directory cannot pull outside files into the copy.
bool CopyDirectory(const QString& source, const QString& target);

// The run-time folders the copy needs beside itself, in the order they are copied.
QStringList RuntimeFolders();
// Copies them from the running directory; failures do not stop the run.
void CopyRuntimeFiles(const QString& source, const QString& target);

enum class ENStartupCopyResult { Started, NoTempDir, CopyFailed, LaunchFailed, UnsafeInstallDir };

// Makes the temporary copy (the running executable as "unins000.exe" and the run-time
// folders) and starts it; a failed start is retried once from the beginning. Nothing is
// made when the install directory cannot be handed over unchanged. The copy is started
// through starter (empty: the real one).
ENStartupCopyResult StartupCopy(const QString& runningExe, const QString& runningDir,
                                const TProcessStarter& starter = {});

// True when dir is exactly the configured temporary copy directory: a real directory (no
// link on the way), one AppName below "_uninstall_temp_00" of the temporary root.
bool IsTempCopyDir(const QString& dir);

// The three lines of "temp.bat": wait two seconds, remove the copy directory, remove itself.
QByteArray TempScriptText(const QString& copyDir);

// Writes "temp.bat" into the copy directory and starts it with sh from the running
// directory's parent, through starter (empty: the real one). Refuses (false, nothing written
// or started) unless IsTempCopyDir.
bool DeleteTempDirLater(const QString& runningDir, const QString& copyDir, const TProcessStarter& starter = {});

// One host-name look-up; false for an empty name.
bool IsHostReachable(const QString& host);
// Tries each host up to two times; true at the first success.
bool IsNetworkAvailable(const QStringList& hosts);
