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
// the whole items, keeps a copy of the cut file aside (a second name for it) and only then
// replaces it with the whole items in one step, on the loading thread, so a crash at any point
// of the repair still leaves every whole item in "history.xml". A file that cannot be read or
// parsed, is nested deeper than any history or is past the size limit is moved aside as
// "history.xml.damaged-<time>" (never over an earlier one) and the list is written in its
// place, so neither its bytes nor a new record are lost. An append or a delete always changes
// the list, whatever the file's state.
//
// One size limit holds for reading and writing, so the store never writes a file it would
// refuse at the next start: a write past it is refused, logged (once while the list stays past
// it), and the file stays as it was; the records stay listed. A write that fails for any other
// reason is logged with it, and the whole list is written again at the next change and,
// failing that, when the store goes.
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

    // The most a history file may hold, read or written: bytes, and items at one per
    // kMinItemBytes of it. An item this store writes takes some 300 bytes even with empty
    // fields, so the item limit never bites before the byte limit on a file of ours; it stops a
    // file of tiny foreign items from costing far more memory than its bytes. A usual record
    // takes about 360 bytes: a million of them fit with room to spare.
    static constexpr qint64 kDefaultMaxFileBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 kMinItemBytes = 256;
    static constexpr qint64 MaxItems(qint64 maxFileBytes) { return maxFileBytes / kMinItemBytes; }

    // A store of its own on `folder` (made when missing), loaded at once. Not the process-wide
    // instance; for tools and tests, which may set a smaller size limit.
    explicit CHistoryInfoRW(const QString& folder, QObject* parent = nullptr,
                            qint64 maxFileBytes = kDefaultMaxFileBytes);
    // Writes the list once more when the last write failed, and logs when that fails too.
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
        // Items in the file, also those dropped from the list at load.
        qint64 items = 0;
        Platform::FileStamp stamp;
    };

    enum class EWrite { Written, TooLarge, Failed };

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
    static EFileState ReadRecords(const QString& path, qint64 maxFileBytes, HistoryList* records, STAppendMark* mark);
    // Writes `records` whole to `path` in one step, or leaves the file as it was: past the
    // size limit (TooLarge) or on any failure, with the reason in *error. Touches no member.
    static EWrite WriteRecords(const QString& path, const HistoryList& records, qint64 maxFileBytes, STAppendMark* mark,
                               QString* error);
    // Keeps the damaged file at `path` as "<path>.damaged-<time>": a cut file by a second name
    // or a copy, so "history.xml" still holds it until it is replaced; anything else moved.
    // True when it is kept or there is nothing there.
    static bool KeepAside(const QString& path, bool cut);
    // Takes over what the loading thread read, once; returns at once when that is done.
    void FinishLoad();
    // Writes the record as the file's last item without rewriting the rest; false (and the
    // mark dropped) when the file is not as the mark says or the write fails, leaving the
    // file as it was.
    bool AppendInPlace(const STHistoryInfo& info);
    HistoryList FileOrder() const;
    bool KeepDamagedAside();
    // Writes the list: in list order when full (and the append marks are dropped), else with
    // the records appended since the last full write last, in the order of their appends. A
    // failure is logged and leaves the list to be written again later.
    bool WriteList(bool full, bool atExit = false);

    HistoryList m_listHistory;
    QString m_strFilePath;
    // A damaged file that could not be kept aside yet: nothing overwrites it until it is.
    bool m_bDamagedPending = false;
    // ...and it was cut short, so it is kept by a copy, not moved.
    bool m_bDamagedCut = false;
    // The file is behind the list since a write failed.
    bool m_bUnsaved = false;
    // The last write was refused past the size limit and that was logged.
    bool m_bPastLimitLogged = false;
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
        // Without the expired ones.
        HistoryList records;
        STAppendMark mark;
        bool damagedPending = false;
        bool unsaved = false;
    };
    // The loading thread's whole work: reads the file, drops expired records and settles a
    // damaged or cut file (kept aside, a cut one repaired). Touches no member.
    static void LoadAndRepair(const QString& path, qint64 maxFileBytes, qint64 keptFrom, STLoad* load);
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
