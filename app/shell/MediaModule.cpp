#include "IMediaModule.h"

#include "LogFormat.h"
#include "platform/ModuleLoader.h"

namespace {

constexpr const char* kModuleFile = "libCantoraMedia.so";

IMediaModule* g_module = nullptr;
bool g_tried = false;

} // namespace

namespace MediaModule {

IMediaModule* Get()
{
    if (g_tried)
        return g_module;
    g_tried = true;
    QString error;
    void* handle = Platform::OpenModule(kModuleFile, &error);
    if (handle) {
        using Entry = IMediaModule* (*)();
        auto entry = reinterpret_cast<Entry>(Platform::ModuleSymbol(handle, CANTORA_MEDIA_MODULE_ENTRY, &error));
        if (entry)
            g_module = entry();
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
