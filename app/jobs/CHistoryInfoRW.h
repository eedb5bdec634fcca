#pragma once

#include "platform/FileTail.h"
#include "STHistoryInfo.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <thread>

class QXmlStreamWriter;
template <class T>
class CSingleton;

// The job history: one process-wide list of records in memory, mirrored in "history.xml"
// under $XDG_DATA_HOME/<brand>Set/ (a history left in ~/AppData/Local/<brand>Set/ by
// earlier versions is moved there once). The file is read once, when the store is made, on a
// thread of its own, so a long history does not hold up the window; every member waits for
// that read to end before it looks at the list. Users change records in place through the
// list's shared pointers and ask the store to save.
//
// A new record goes to the front of the list but to the end of the file, so after a restart
// the records appended since the last full save come after the others. Unfinished records
// older than seven days are dropped at load.
//
// The list is the truth: every delete and save writes the file from it (never reading it
// back), so a long history costs no parse after the start. Those writes replace the file
// whole. An append writes only the new item, over the closing "</root>", when the file is
// still the one this store last read or wrote; otherwise it too writes the whole list. A crash
// in the middle of that small write can cut the file after its last whole item: the load keeps
// the whole items, keeps the cut file aside and writes them anew. A file that cannot be read or
// parsed, is nested deeper than any history or is larger than the size limit is kept aside as
// "history.xml.damaged-<time>" (never over an earlier one) and the list is written in its
// place, so neither its bytes nor a new record are lost. An append or a delete always changes
// the list, whatever the file's state.
//
// GUI thread only; results are bools the callers may ignore.
class CHistoryInfoRW : public QObject
{
    Q_OBJECT

public:
    using HistoryList = QList<QSharedPointer<STHistoryInfo>>;

    // The process-wide store, made and loaded on the first call with that call's parent (the
    // main window); later callers pass null. Once the parent deletes it, the next call makes
    // and loads a new one.
    static CHistoryInfoRW* GetInstance(QObject* parent);

    // Files larger than this are refused (kept aside) unread.
    static constexpr qint64 kDefaultMaxFileBytes = qint64(64) * 1024 * 1024;

    // A store of its own on `folder` (made when missing), loaded at once. Not the process-wide
    // instance; for tools and tests, which may set a smaller size limit.
    explicit CHistoryInfoRW(const QString& folder, QObject* parent = nullptr,
                            qint64 maxFileBytes = kDefaultMaxFileBytes);
    ~CHistoryInfoRW() override;

    CHistoryInfoRW(const CHistoryInfoRW&) = delete;
    CHistoryInfoRW& operator=(const CHistoryInfoRW&) = delete;

    // The live list, newest first for records added in this run; no copy.
    HistoryList* GetHistoryList();

    // Writes the whole list, in list order; true when the file holds it.
    bool SaveHistory();

    // True when a record is waiting or running (state 1 to 5).
    bool HasRunningJob() const;

    // Puts the record at the front of the list and at the end of the file. The record is
    // listed whatever happens; true when it also reached the file.
    bool AddHistory(const QSharedPointer<STHistoryInfo>& info);

    // Removes the first record with this id from the list and the first such item from the
    // file. The list loses it whatever the file's state; true when the file no longer holds it.
    bool DeleteHistory(const QString& nodeId);

    // Makes the first list entry with this id point to `info` and writes the whole list;
    // false for a null record or an unknown id.
    bool UpdateHistory(const QString& nodeId, const QSharedPointer<STHistoryInfo>& info);

    // Keeps only the finished records when there is at least one; the file is not written.
    void KeepFinishedOnly();

    // The current time in ms since the epoch, in decimal.
    static QString MakeNodeId();

    // The full path of "history.xml".
    QString GetHistoryFilePath() const { return m_strFilePath; }

signals:
    // The loading thread is done. Connected here, queued, so what it calls is made and run on
    // this object's thread.
    void SignalLoadRead(QPrivateSignal);

private:
    friend class CSingleton<CHistoryInfoRW>;
    explicit CHistoryInfoRW(QObject* parent);

    enum class EFileState { Missing, Damaged, CutShort, Parsed };

    // Where an append may write in place: the offset of the closing "</root>" of the file as
    // this store last read or wrote it, and that file's identity, size and time of change, so
    // a file changed or replaced by anyone else since is written whole instead.
    struct STAppendMark
    {
        bool valid = false;
        qint64 offset = 0;
        Platform::FileStamp stamp;
    };

    static QString DefaultFolder();
    // Moves "history.xml" from the folder of earlier versions when the new folder holds none;
    // true when it was moved (and logged).
    static bool MoveOldHistory(const QString& oldFolder, const QString& newFolder);
    void InitPath(const QString& folder);
    bool LoadFile();
    bool AppendItem(const QSharedPointer<STHistoryInfo>& info);
    bool SaveAll();
    bool RemoveItem(const QString& nodeId);
    bool UpdateItem(const QString& nodeId, const QSharedPointer<STHistoryInfo>& info);
    static void CreateItemElement(QXmlStreamWriter& writer, const STHistoryInfo& info);

    // Reads the file at `path`; touches no member, so it may run on any thread.
    static EFileState ReadRecords(const QString& path, qint64 maxFileBytes, HistoryList* records,
                                  STAppendMark* mark);
    // Takes over what the loading thread read, once; returns at once when that is done.
    void FinishLoad();
    // Writes the record as the file's last item without rewriting the rest; false (and the
    // mark dropped) when the file is not as the mark says or the write fails, leaving the
    // file as it was.
    bool AppendInPlace(const STHistoryInfo& info);
    HistoryList FileOrder() const;
    bool KeepDamagedAside();
    // Writes the list: in list order when full (and the append marks are dropped), else with
    // the records appended since the last full write last, in the order of their appends.
    bool WriteList(bool full);

    HistoryList m_listHistory;
    QString m_strFilePath;
    // A damaged file that could not be kept aside yet: nothing overwrites it until it is.
    bool m_bDamagedPending = false;
    qint64 m_nMaxFileBytes = kDefaultMaxFileBytes;
    // Records appended since the last full write, with the order of their appends; the weak
    // pointer tells a marked record from a later one at the same address.
    QHash<const STHistoryInfo*, QPair<QWeakPointer<STHistoryInfo>, quint64>> m_appended;
    quint64 m_nAppendCount = 0;
    STAppendMark m_appendMark;

    // The read of the file at creation: written by the loading thread, read here only after
    // it has been joined.
    struct STLoad
    {
        EFileState state = EFileState::Missing;
        HistoryList records;
        STAppendMark mark;
    };
    STLoad m_load;
    std::thread m_loader;
    bool m_bLoadPending = false;
    // Unfinished records made before this time (ms since the epoch) are dropped at load.
    qint64 m_nKeptFrom = 0;
};

// The automatic-retry counter of the running cover job, one per process.
int GetAutoTryAgainCount();
void ClearAutoTryAgainCount();
void IncAutoTryAgainCount();
