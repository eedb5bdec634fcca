#pragma once

#include "STHistoryInfo.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QDomDocument;
class QDomElement;
template <class T>
class CSingleton;

// The job history: one process-wide list of records in memory, mirrored in "history.xml"
// under $XDG_DATA_HOME/<brand>Set/ (a history left in ~/AppData/Local/<brand>Set/ by
// earlier versions is moved there once). The file is read once, when the store is made; users
// change records in place through the list's shared pointers and ask the store to save.
//
// A new record goes to the front of the list but to the end of the file, so after a restart
// the records appended since the last full save come after the others. Unfinished records
// older than seven days are dropped at load.
//
// The file is never truncated in place: every write replaces it whole. A file that cannot be
// read or parsed is kept aside as "history.xml.damaged-<time>" (never over an earlier one)
// and the list is written in its place, so neither its bytes nor a new record are lost. The
// list is the truth: an append or a delete always changes it, whatever the file's state.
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

    // A store of its own on `folder` (made when missing), loaded at once. Not the process-wide
    // instance; for tools and tests.
    explicit CHistoryInfoRW(const QString& folder, QObject* parent = nullptr);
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

private:
    friend class CSingleton<CHistoryInfoRW>;
    explicit CHistoryInfoRW(QObject* parent);

    enum class EFileState { Missing, Damaged, Parsed };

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
    static void CreateItemElement(QDomDocument& doc, QDomElement& root, const STHistoryInfo& info);

    EFileState ReadDocument(QDomDocument& doc) const;
    bool KeepDamagedAside();
    bool WriteDocument(const QDomDocument& doc);

    HistoryList m_listHistory;
    QString m_strFilePath;
    // A damaged file that could not be kept aside yet: nothing overwrites it until it is.
    bool m_bDamagedPending = false;
    // A write failed, so the file may lack what the list holds: the next change writes it all.
    bool m_bFileBehind = false;
};

// The automatic-retry counter of the running cover job, one per process.
int GetAutoTryAgainCount();
void ClearAutoTryAgainCount();
void IncAutoTryAgainCount();
