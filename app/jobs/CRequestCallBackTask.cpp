#include "CRequestCallBackTask.h"

#include "CDataBuriedPointManager.h"
#include "CRequestNetworkData.h"
#include "CSingleton.h"
#include "LogFormat.h"
#include "IMediaModule.h"

#include <QDir>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstdio>
#include <mutex>

namespace {

// The analytics id of a failed job.
constexpr int kEventFail = 9;

// The top-level object of a reply; false for text that is no JSON object.
bool ReadObject(const QString& body, QJsonObject* object)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject())
        return false;
    *object = document.object();
    return true;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict base64: whitespace (line breaks of a wrapped text) is skipped; otherwise only the
// alphabet in complete groups of four, with "=" padding only where the last group needs it
// and nothing after it. A reply cut short therefore fails instead of giving part of a cover.
bool DecodeBase64(const QString& text, QByteArray* decoded)
{
    QByteArray clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v')
            continue;
        if (u > 0x7f)
            return false;
        clean += char(u);
    }
    if (clean.isEmpty() || clean.size() % 4 != 0)
        return false;
    const int padding = clean.endsWith("==") ? 2 : clean.endsWith('=') ? 1 : 0;
    const int dataEnd = clean.size() - padding;
    for (int i = 0; i < dataEnd; ++i) {
        if (Base64Value(clean.at(i)) < 0)
            return false;
    }
    // The bits the padding leaves over must be zero, as every encoder writes them.
    if (padding > 0) {
        const int last = Base64Value(clean.at(dataEnd - 1));
        if ((padding == 2 && (last & 0x0f) != 0) || (padding == 1 && (last & 0x03) != 0))
            return false;
    }
    QByteArray bytes = QByteArray::fromBase64(clean);
    if (bytes.isEmpty())
        return false;
    *decoded = std::move(bytes);
    return true;
}

} // namespace

CRequestCallBackTask::CRequestCallBackTask(ENTaskType type, QObject* parent)
    : CSignalMrg(parent)
    , m_eType(type)
{}

CRequestCallBackTask::CRequestCallBackTask(QObject* parent)
    : CSignalMrg(parent)
{}

CRequestCallBackTask::~CRequestCallBackTask()
{
    // Nothing may reach a task that is gone; no client means nothing is pending.
    if (CRequestNetworkData* client = CSingleton<CRequestNetworkData>::Existing())
        client->DetachCallBack(this);
}

int CRequestCallBackTask::OnCallBackData(int status, qint64 error, const QString* body)
{
    if (status != 200)
        return 0;
    if (error != 0 || !body) {
        LogFormatW(L"CRequestCallBackTask::OnCallBackData", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"[back data] error data: %lld", static_cast<long long>(error));
        emit SignalRequestFail(m_eType, error == 4 ? ERROR_TIMEOUT : ERROR_REQUEST_FAILED);
        return 0;
    }
    switch (m_eType) {
    case TASK_SINGER_LIST:
        ParseSingerList(GetSingerIdMap(), *body);
        emit SignalRequestSuccessful(m_eType, QString(""));
        break;
    case TASK_COVER: AnalyzeGCoverData(*body); break;
    case TASK_ADD_QUEUE: emit SiganlQueuePos(m_eType, AnalyzeAddQueueData(*body)); break;
    case TASK_QUEUE_POS: emit SiganlQueuePos(m_eType, AnalyzeGetQueuePosData(*body)); break;
    case TASK_TRACK_SEPARATION: AnalyzeTrackSeparationData(*body); break;
    }
    return 0;
}

int CRequestCallBackTask::AnalyzeGCoverData(const QString& body)
{
    QJsonObject object;
    if (!ReadObject(body, &object)) {
        // A waiting job learns at once that this attempt is over.
        LogFormatW(L"CRequestCallBackTask::AnalyzeGCoverData", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"[cover failed: the reply is no JSON object]");
        emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
        return -1;
    }
    const QJsonValue data = object[QStringLiteral("data")];
    if (data.isNull() || data.isUndefined()) {
        emit SiganlQueuePos(TASK_COVER, object[QStringLiteral("position")].toInt());
        return 0;
    }
    const QString text = data.toString();
    if (text.isEmpty()) {
        LogText("CRequestCallBackTask::AnalyzeGCoverData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("[cover failed: %1]").arg(object[QStringLiteral("message")].toString()));
        CDataBuriedPointManager::GetInstance()->SendEvent(
            kEventFail, QStringLiteral("%1").arg(object[QStringLiteral("status")].toInt()), QString());
        emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
        return 0;
    }
    QByteArray cover;
    if (!DecodeBase64(text, &cover)) {
        LogFormatW(L"CRequestCallBackTask::AnalyzeGCoverData", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"[cover failed: the cover is no valid base64]");
        emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
        return -3;
    }
    QString path;
    auto pending = std::make_shared<QTemporaryFile>();
    const int written = WriteCover(cover, &path, pending.get());
    if (written != 0) {
        LogText("CRequestCallBackTask::AnalyzeGCoverData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("[cover failed: cannot write %1]").arg(path));
        emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
        return written;
    }
    CheckCover(pending, path);
    return 0;
}

int CRequestCallBackTask::WriteCover(const QByteArray& cover, QString* path, QTemporaryFile* pending)
{
    const QString folder = CoverFolder();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // The name comes from the clock alone, so the file stays inside the cover folder.
    *path = folder + QStringLiteral("%1.mp3").arg(now.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    if (!QDir().mkpath(folder))
        return -2;
    // A hidden file beside the cover's place until the cover has been checked; it goes with its
    // owner, so no partial or unchecked cover is ever left behind.
    pending->setFileTemplate(folder + QStringLiteral(".cover-XXXXXX.part"));
    if (!pending->open())
        return -2;
    // flush() checks that everything reached the file; a full disk fails here.
    if (pending->write(cover) != cover.size() || !pending->flush())
        return -2;
    pending->close();
    // Made private; a cover is an ordinary file of the user's Music folder.
    pending->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
    return 0;
}

void CRequestCallBackTask::CheckCover(const std::shared_ptr<QTemporaryFile>& pending, const QString& path)
{
    // The check's answer crosses from the pool thread under a lock of ours: the future's own
    // hand-over happens inside Qt, where the race detector cannot see it.
    struct STOutcome
    {
        std::mutex lock;
        QString why;
    };
    auto outcome = std::make_shared<STOutcome>();
    // Decoding a whole song takes a while: off the GUI thread. The watcher is the task's child,
    // so a task deleted meanwhile hears nothing, and its file goes with the last holder.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, pending, path, outcome]() {
        watcher->deleteLater();
        QString why;
        {
            std::lock_guard<std::mutex> held(outcome->lock);
            why = outcome->why;
        }
        if (!why.isEmpty()) {
            LogText("CRequestCallBackTask::AnalyzeGCoverData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                    QStringLiteral("[cover failed: the cover is no playable audio: %1]").arg(why));
            emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
            return;
        }
        // rename(2) replaces an earlier cover of the same name in one step.
        if (std::rename(QFile::encodeName(pending->fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
            LogText("CRequestCallBackTask::AnalyzeGCoverData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                    QStringLiteral("[cover failed: cannot write %1]").arg(path));
            emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
            return;
        }
        pending->setAutoRemove(false);
        emit SignalRequestSuccessful(TASK_COVER, path);
    });
    // A copy of its own for the pool thread: shared with the temporary file, the last reference
    // could be dropped inside Qt (the file's destructor) after the pool thread dropped its one,
    // an order the race detector cannot see.
    QString file = pending->fileName();
    file.detach();
    // The module is loaded here, on the GUI thread; its check runs on any thread.
    IMediaModule* media = MediaModule::Get();
    // On a pool of ours: Qt's global pool is where Qt's own image conversion runs its slices.
    watcher->setFuture(QtConcurrent::run(CSingleton<QThreadPool>::Instance(), [file, media, outcome]() {
        QString why;
        if (!media)
            why = QStringLiteral("the media module is not loaded");
        else if (media->CheckAudioFile(file, &why))
            why.clear();
        else if (why.isEmpty())
            why = QStringLiteral("unreadable");
        std::lock_guard<std::mutex> held(outcome->lock);
        outcome->why = why;
    }));
}

int CRequestCallBackTask::AnalyzeAddQueueData(const QString& body)
{
    QJsonObject object;
    if (!ReadObject(body, &object))
        return -1;
    if (object[QStringLiteral("message")].toString().compare(QLatin1String("Success"), Qt::CaseInsensitive) == 0)
        return object[QStringLiteral("data")].toInt();
    LogText("CRequestCallBackTask::AnalyzeAddQueueData", __FILE__, __LINE__, LOG_LEVEL_INFO,
            QStringLiteral("[add queue failed: %1]").arg(body));
    return -1;
}

int CRequestCallBackTask::AnalyzeGetQueuePosData(const QString& body)
{
    QJsonObject object;
    if (!ReadObject(body, &object))
        return -1;
    if (object[QStringLiteral("message")].toString().compare(QLatin1String("Success"), Qt::CaseInsensitive) == 0)
        return object[QStringLiteral("data")].toObject()[QStringLiteral("position")].toInt();
    LogText("CRequestCallBackTask::AnalyzeGetQueuePosData", __FILE__, __LINE__, LOG_LEVEL_INFO,
            QStringLiteral("[queue failed: %1]").arg(body));
    return -1;
}

int CRequestCallBackTask::AnalyzeTrackSeparationData(const QString& body)
{
    QJsonObject object;
    if (!ReadObject(body, &object))
        return -1;
    QJsonObject data = object[QStringLiteral("data")].toObject();
    if (!data[QStringLiteral("error")].isNull() && !data[QStringLiteral("error")].isUndefined()) {
        LogText("CRequestCallBackTask::AnalyzeTrackSeparationData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("[track separtion: %1]").arg(data[QStringLiteral("error")].toString()));
        return 0;
    }
    QStringList keys;
    if (!data[QStringLiteral("accompaniment")].isNull() && !data[QStringLiteral("accompaniment")].isUndefined())
        keys = QStringList{QStringLiteral("accompaniment"), QStringLiteral("vocals")};
    else
        keys = QStringList{QStringLiteral("bass"), QStringLiteral("drums"), QStringLiteral("other"),
                           QStringLiteral("piano"), QStringLiteral("vocals")};
    for (const QString& key : keys)
        m_mapStems.insert(key, data[key].toString());
    return 0;
}

QString CRequestCallBackTask::CoverFolder()
{
    return CoverFolderFor(QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                          QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QString CRequestCallBackTask::CoverFolderFor(const QString& musicLocation, const QString& homeLocation)
{
    if (!musicLocation.isEmpty())
        return musicLocation + QStringLiteral("/Welbrix Cantora/AI Cover/");
    return homeLocation + QStringLiteral("/Music/Welbrix Cantora/AI Cover/");
}

QMap<QString, int>& GetSingerIdMap()
{
    static QMap<QString, int> s_map;
    return s_map;
}

void ParseSingerList(QMap<QString, int>& map, const QString& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (document.isNull())
        return;
    const QJsonArray list = document.object()[QStringLiteral("data")].toArray();
    for (const QJsonValue& item : list) {
        const QJsonObject singer = item.toObject();
        map.insert(singer[QStringLiteral("display_name")].toString(), singer[QStringLiteral("id")].toInt());
    }
}

int GetSingerId(const QString& displayName)
{
    return GetSingerIdMap()[displayName];
}
