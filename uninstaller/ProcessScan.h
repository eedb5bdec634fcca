#pragma once

#include <QString>
#include <QStringList>

// What the uninstaller knows of the running processes, from the system's process table.

// True when both names are equal once ASCII letters are lower-cased; every other character
// (a non-ASCII letter included) must be equal as it is.
bool IsSameProcessName(const QString& a, const QString& b);

// The executable name of one process: the base name of its executable link, else of its
// first argument, else its short command name; empty when the process is gone, a zombie or
// unreadable.
QString ProcessExecutableName(qint64 pid);

// The executable names of every live process.
QStringList RunningProcessNames();

// True when a live process has the executable name, compared by IsSameProcessName. An empty
// name never runs.
bool IsProcessRunning(const QString& name);

// True when a live process of this user is the product of this installation: its executable
// lies inside installDir and is named exeName (compared by IsSameProcessName; the uninstaller
// itself lies there too); when its executable cannot be read, when its name is exeName. Another user's processes never
// count: their product is not the one being removed. With no install folder known, the name rule alone decides for this
// user's processes. An empty exeName never runs.
bool IsProductRunning(const QString& installDir, const QString& exeName);
