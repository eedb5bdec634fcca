#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

// Beside the regular files a test writes into `dir`, one entry of each other kind a path may
// name: "link" (a symbolic link to `linkTarget`), "folder", and "pipe", a named pipe nobody
// ever writes to, so that an open that blocks would wait forever. False when one could not be
// made.
inline bool MakeOtherEntryKinds(const QString& dir, const QString& linkTarget)
{
    const QString pipe = dir + QStringLiteral("/pipe");
    return QFile::link(linkTarget, dir + QStringLiteral("/link")) && QDir().mkpath(dir + QStringLiteral("/folder"))
           && ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0;
}
