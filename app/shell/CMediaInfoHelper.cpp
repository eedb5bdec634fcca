#include "CMediaInfoHelper.h"

#include "platform/AppDir.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <string>

namespace {

// The published C interface of MediaInfoLib (wide-character entry points).
constexpr int kStreamAudio = 2;
constexpr int kInfoName = 0;
constexpr int kInfoText = 1;
using FnNew = void* (*)();
using FnOpen = size_t (*)(void*, const wchar_t*);
using FnGet = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);
using FnDelete = void (*)(void*);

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

QString& ConfiguredName()
{
    static QString name = QStringLiteral("mediainfo");
    return name;
}

STMediaInfoApi& Api()
{
    static STMediaInfoApi api;
    return api;
}

// Loads on first need and again on every later call while it is not there.
bool EnsureLoaded(STMediaInfoApi& api)
{
    const QString name = ConfiguredName();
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

void CMediaInfoHelper::SetLibraryName(const QString& name)
{
    QMutexLocker lock(&ApiMutex());
    ConfiguredName() = name;
}

QString CMediaInfoHelper::LibraryName()
{
    QMutexLocker lock(&ApiMutex());
    return ConfiguredName();
}

qint64 CMediaInfoHelper::GetAudioDuration(const QString& path)
{
    QMutexLocker lock(&ApiMutex());
    STMediaInfoApi& api = Api();
    if (!EnsureLoaded(api))
        return 0;

    void* handle = api.create();
    if (!handle)
        return 0;
    const std::wstring widePath = path.toStdWString();
    api.open(handle, widePath.c_str());
    const wchar_t* text = api.get(handle, kStreamAudio, 0, L"Duration", kInfoText, kInfoName);
    const QString duration = text ? QString::fromWCharArray(text) : QString();
    api.destroy(handle);

    bool ok = false;
    const qint64 ms = static_cast<qint64>(duration.toULongLong(&ok, 10));
    return ok ? ms : 0;
}
