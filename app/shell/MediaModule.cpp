#include "IMediaModule.h"

#include "LogFormat.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace {

constexpr const char* kModuleFile = "libCantoraMedia.so";

IMediaModule* g_module = nullptr;
bool g_tried = false;

void* OpenModule(QString* error)
{
    // Beside the executable, as the product is laid out; then by name through the executable's
    // run path, which also finds it from programs that are not in the product's folder (tests).
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kModuleFile);
    void* handle = nullptr;
    if (QFile::exists(beside))
        handle = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        handle = dlopen(kModuleFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

} // namespace

namespace MediaModule {

IMediaModule* Get()
{
    if (g_tried)
        return g_module;
    g_tried = true;
    QString error;
    void* handle = OpenModule(&error);
    if (handle) {
        using Entry = IMediaModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, CANTORA_MEDIA_MODULE_ENTRY));
        if (entry)
            g_module = entry();
        else
            error = QString::fromLocal8Bit(dlerror());
    }
    // The module stays loaded for the rest of the process: its players live as long as their parents.
    if (!g_module)
        LOG_TEXT(LOG_LEVEL_ERROR, QStringLiteral("media module not loaded, nothing can be played: ") + error);
    return g_module;
}

bool IsLoaded()
{
    return g_module != nullptr;
}

} // namespace MediaModule
