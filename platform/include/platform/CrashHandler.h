#pragma once

#include <QString>

namespace Platform {

// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a short note (signal,
// process id, UTC time) to "<log folder>/crash.log", then lets the signal end the process as it
// would have. The note is written on a stack of its own, so a stack overflow is noted too.

// Installs the handler once; later calls do nothing and return true. False when the handler
// could not be installed.
bool InstallCrashHandler(const QString& logFolder);

bool IsCrashHandlerInstalled();

// The note file the handler writes to; empty until installed.
QString CrashNotePath();

} // namespace Platform
