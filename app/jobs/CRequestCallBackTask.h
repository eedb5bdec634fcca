#pragma once

#include "CSignalMrg.h"
#include "IRequestCallBack.h"
#include "TaskTypes.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryFile;

// Reads the outcome of one step's AI-service requests and reports it through its signals,
// synchronously inside the delivery, except a cover: it is written beside the cover folder's
// place and read to its end by the playback library off the GUI thread, and only a cover that
// plays whole is put in place and reported as done (later, from the event loop); anything else
// fails the attempt like a bad reply and leaves no file. Destroying a task detaches it from every pending request, so
// nothing reaches it afterwards. GUI thread only.
class CRequestCallBackTask : public CSignalMrg, public IRequestCallBack
{
    Q_OBJECT

public:
    CRequestCallBackTask(ENTaskType type, QObject* parent);
    explicit CRequestCallBackTask(QObject* parent);
    ~CRequestCallBackTask() override;
    CRequestCallBackTask(const CRequestCallBackTask&) = delete;
    CRequestCallBackTask& operator=(const CRequestCallBackTask&) = delete;

    void SetTaskType(ENTaskType type) { m_eType = type; }
    ENTaskType TaskType() const { return m_eType; }
    QMap<QString, QString> GetSeparationResult() const { return m_mapStems; }

    int OnCallBackData(int status, qint64 error, const QString* body) override;

    // 0 when the reply was handled (a cover then reports once its check is done); -1 no JSON
    // object, -2 the cover file could not be written, -3 the cover is no valid base64. Every
    // failure emits SignalRequestFail(1, 1).
    int AnalyzeGCoverData(const QString& body);
    // The queue value or -1.
    int AnalyzeAddQueueData(const QString& body);
    // The position or -1.
    int AnalyzeGetQueuePosData(const QString& body);
    // -1 for no JSON, else 0; fills the stem map.
    int AnalyzeTrackSeparationData(const QString& body);

    // Where new covers are written: the Music folder's "Welbrix Cantora/AI Cover/", or the
    // home folder's "Music/Welbrix Cantora/AI Cover/" when there is no Music folder.
    static QString CoverFolder();
    static QString CoverFolderFor(const QString& musicLocation, const QString& homeLocation);
    // The clock that names new covers; tests fix it. Null restores the local time.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    int WriteCover(const QByteArray& cover, QString* path, QTemporaryFile* pending);
    void CheckCover(const std::shared_ptr<QTemporaryFile>& pending, const QString& path);

    ENTaskType m_eType = TASK_SINGER_LIST;
    QMap<QString, QString> m_mapStems;
    std::function<QDateTime()> m_clock;
};

// The process-wide singer map: display name to singer id.
QMap<QString, int>& GetSingerIdMap();
void ParseSingerList(QMap<QString, int>& map, const QString& body);
int GetSingerId(const QString& displayName);
