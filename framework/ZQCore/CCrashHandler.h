#pragma once

#include <QString>

// Writes a short note (signal, time, process id) into "<log folder>/crash.log" when the
// process receives a fatal signal, then lets the signal end the process as it would have.
namespace CCrashHandler {

// Installs the handler once; later calls do nothing and return true. False when the
// handler could not be installed.
bool Install(const QString& logFolder);

bool IsInstalled();

// The note file the handler writes to; empty until installed.
QString NotePath();

} // namespace CCrashHandler
