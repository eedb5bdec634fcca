#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The program's entry: everything main does, from the start options to the event loop's end.
int CantoraMain(int argc, char** argv);

// The start options handed to the extension library.
QVariantMap MakeStartOptions();
// "--updateURL=…" and "--autoInstall=true".
QStringList MakeUpdaterArguments();
// Where the extension library is looked for: beside the executable.
QString ExtensionLibraryPath();

// The program's debug output (qDebug, qInfo) is for developers: from here on it stays off the
// terminal, while warnings and worse still reach standard error. A handler installed later
// (the log's) still sees every message first, so a line that becomes a log record stays one.
void InstallTerminalMessageFilter();
