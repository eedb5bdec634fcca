#include "CRequestCallBackTask.h"

#include "CDataBuriedPointManager.h"
#include "CRequestNetworkData.h"
#include "CSingleton.h"
#include "LogFormat.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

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

// Strict base64: whitespace (line breaks of a wrapped text) is skipped, anything else outside
// the alphabet and its padding fails the whole text.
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
    QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(clean, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty())
        return false;
    *decoded = std::move(result.decoded);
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
    const int written = WriteCover(cover, &path);
    if (written != 0) {
        LogText("CRequestCallBackTask::AnalyzeGCoverData", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("[cover failed: cannot write %1]").arg(path));
        emit SignalRequestFail(TASK_COVER, ERROR_REQUEST_FAILED);
        return written;
    }
    emit SignalRequestSuccessful(TASK_COVER, path);
    return 0;
}

int CRequestCallBackTask::WriteCover(const QByteArray& cover, QString* path)
{
    const QString folder = CoverFolder();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // The name comes from the clock alone, so the file stays inside the cover folder.
    *path = folder + QStringLiteral("%1.mp3").arg(now.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    if (!QDir().mkpath(folder))
        return -2;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return -2;
    // flush() before commit(): QSaveFile does not check its own final flush.
    if (file.write(cover) != cover.size() || !file.flush() || !file.commit())
        return -2; // the temporary file goes with the QSaveFile; no partial cover remains
    return 0;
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
