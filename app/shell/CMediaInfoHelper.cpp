#include "CMediaInfoHelper.h"

#include "platform/AppDir.h"
#include "platform/FileProbe.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <string>
#include <type_traits>
#include <utility>

// The library's own declarations, so that a change of its interface breaks the build. Its
// wide-character entry points are the ones it exports on this platform. Included last: the
// headers define platform macros of their own.
#ifndef UNICODE
#define UNICODE
#endif
#include <MediaInfo/MediaInfo_Const.h>
#include <MediaInfoDLL/MediaInfoDLL.h>

namespace {

using FnNew = MEDIAINFO_New;
using FnOpen = MEDIAINFO_Open;
using FnGet = MEDIAINFO_Get;
using FnDelete = MEDIAINFO_Delete;

static_assert(std::is_same<MediaInfo_Char, wchar_t>::value, "the wide entry points take wchar_t text");
// The C interface's constants are the library's own.
static_assert(int(MediaInfo_Stream_Audio) == int(MediaInfoLib::Stream_Audio), "stream kinds differ");
static_assert(int(MediaInfo_Info_Text) == int(MediaInfoLib::Info_Text), "info kinds differ");
static_assert(int(MediaInfo_Info_Name) == int(MediaInfoLib::Info_Name), "info kinds differ");

struct STMediaInfoApi
{
    QLibrary library;
    QString loadedName;
    FnNew create = nullptr;
    FnOpen open = nullptr;
    FnGet get = nullptr;
    FnDelete destroy = nullptr;

    bool Ready() const { return create && open && get && destroy; }

    void Reset()
    {
        if (library.isLoaded())
            library.unload();
        loadedName.clear();
        create = nullptr;
        open = nullptr;
        get = nullptr;
        destroy = nullptr;
    }
};

QMutex& ApiMutex()
{
    static QMutex m;
    return m;
}

STMediaInfoApi& Api()
{
    static STMediaInfoApi api;
    return api;
}

// Loads on first need and again on every later call while it is not there; a helper that
// names another library than the one loaded loads its own.
bool EnsureLoaded(STMediaInfoApi& api, const QString& name)
{
    if (api.Ready() && api.loadedName == name)
        return true;
    api.Reset();

    for (const QString& candidate : {Platform::ExecutableDir() + QStringLiteral("/lib") + name, name}) {
        api.library.setFileNameAndVersion(candidate, 0);
        if (api.library.load())
            break;
    }
    if (!api.library.isLoaded())
        return false;
    api.create = reinterpret_cast<FnNew>(api.library.resolve("MediaInfo_New"));
    api.open = reinterpret_cast<FnOpen>(api.library.resolve("MediaInfo_Open"));
    api.get = reinterpret_cast<FnGet>(api.library.resolve("MediaInfo_Get"));
    api.destroy = reinterpret_cast<FnDelete>(api.library.resolve("MediaInfo_Delete"));
    if (!api.Ready()) {
        api.Reset();
        return false;
    }
    api.loadedName = name;
    return true;
}

} // namespace

CMediaInfoHelper::CMediaInfoHelper(QString libraryName)
    : m_libraryName(std::move(libraryName))
{}

qint64 CMediaInfoHelper::GetAudioDuration(const QString& path)
{
    QMutexLocker lock(&ApiMutex());
    STMediaInfoApi& api = Api();
    if (!EnsureLoaded(api, m_libraryName))
        return 0;

    // The library turns a wide name back into bytes with the C library's locale, which gets
    // non-ASCII names wrong outside a UTF-8 locale: it is handed the open file's ASCII alias.
    // Opened without blocking, so that a named pipe cannot hold the caller; only plain files
    // are read.
    const Platform::OpenRegularFile file(path);
    if (!file.IsOpen())
        return 0;
    const std::wstring widePath = file.WideAliasPath();

    void* handle = api.create();
    if (!handle)
        return 0;
    api.open(handle, widePath.c_str());
    const wchar_t* text =
        api.get(handle, MediaInfo_Stream_Audio, 0, L"Duration", MediaInfo_Info_Text, MediaInfo_Info_Name);
    const QString duration = text ? QString::fromWCharArray(text) : QString();
    api.destroy(handle);

    bool ok = false;
    const qint64 ms = static_cast<qint64>(duration.toULongLong(&ok, 10));
    return ok ? ms : 0;
}
