/*
 * Maps a shared library by its full path first, then by bare name.
 */
#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace ModuleLoader {

void* Open(const char* file, QString* error)
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(file);
    void* handle = nullptr;
    if (QFile::exists(beside))
        handle = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    // Also reached when the file beside the executable exists but fails to load; `error` then
    // describes this second try.
    if (!handle)
        handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error)
        *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

} // namespace ModuleLoader
