#pragma once

#include <QString>
#include <QtGlobal>

// The state of one AI-cover job, stored as a plain int in "RecordStatus". A stored 2 has no
// writer but counts as unfinished and running wherever states are counted.
enum ENRecordStatus {
    STATUS_DONE = 0,
    STATUS_WAITING = 1,
    STATUS_COVER = 3,
    STATUS_ENQUEUE = 4,
    STATUS_QUEUE_POS = 5,
    STATUS_FAILED = 6,
    STATUS_TIMEOUT = 7,
};

// One AI-cover job. Always held as QSharedPointer<STHistoryInfo>: the history store, the rows
// and the pages share one object per job and change it in place.
struct STHistoryInfo
{
    // A fresh record: its id is the current time in ms since the epoch, "_" and the next value
    // of a process-wide counter, so ids made in one run never repeat.
    STHistoryInfo();
    ~STHistoryInfo();

    QString nodeid;      // unique id of the job
    QString nodename;    // job name shown in the row
    qint64 curtime = 0;  // playback position of the result, ms
    qint64 endtime = 0;  // duration of the source, then of the result, ms
    QString filepath;    // source file, then the result MP3
    QString CardID;      // voice card name, the lookup key
    QString cardname;    // voice card name as shown
    qint32 singerId = 0; // the voice's numeric id
    qint32 RecordStatus = STATUS_DONE;
};
