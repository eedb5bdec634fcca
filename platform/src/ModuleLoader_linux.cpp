/*
 * Loads shared libraries at run time and finds symbols in them, preferring a copy next to the
 * executable.
 */
#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace Platform {

void* OpenModule(const char* file, QString* error)
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(file);
    void* handle = nullptr;
    if (QFile::exists(beside))
        handle = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    // Also reached when the copy beside the executable exists but fails to load; the error
    // reported is then this attempt's.
    if (!handle)
        handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error)
        *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

void* ModuleSymbol(void* module, const char* name, QString* error)
{
    if (!module) {
        if (error)
            *error = QStringLiteral("no module");
        return nullptr;
    }
    // Clears any older error, so a symbol whose address is null can be told from a failed look-up.
    dlerror();
    void* address = dlsym(module, name);
    if (!address && error) {
        const char* why = dlerror();
        *error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1 is null").arg(QLatin1String(name));
    }
    return address;
}

} // namespace Platform
