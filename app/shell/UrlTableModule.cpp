#include "IUrlTable.h"

#include "LogFormat.h"
#include "platform/ModuleLoader.h"

namespace {

using Entry = IUrlTable* (*)();
Entry g_entry = nullptr;
bool g_tried = false;

} // namespace

namespace UrlTableModule {

IUrlTable* Create()
{
    if (!g_tried) {
        g_tried = true;
        QString error;
        // Stays loaded for the rest of the process, like the table objects it makes.
        if (void* handle = Platform::OpenModule("libCantoraUrlTable.so", &error))
            g_entry = reinterpret_cast<Entry>(Platform::ModuleSymbol(handle, CANTORA_URL_TABLE_ENTRY, &error));
        if (!g_entry)
            LogText("UrlTableModule::Create", __FILE__, __LINE__, LOG_LEVEL_ERROR,
                    QStringLiteral("URL-table module not loaded: ") + error);
    }
    return g_entry ? g_entry() : nullptr;
}

bool IsLoaded()
{
    return g_entry != nullptr;
}

} // namespace UrlTableModule
