#pragma once

#include "STTaskItem.h"
#include "ToolFonts.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CTaskScheduler;
class IUrlTable;
class QDir;
class QLabel;
class QProgressBar;
class QThreadPool;
class QWidget;

// The mail settings of one product, as the downloaded settings file names its fields.
struct STMailSettings
{
    QString productPID;
    QString sendMailAccount;
    QString sendMailPwd; // decrypted
    QString receiveMailAccount;
    QString sendSever;
    QString sendSeverPort;
    QString connectType;
    QString sendType;
    QString reserved;
};

// The main program's tool services: whether the network is up, INI groups beside the
// program, SVG pictures, the dimming signal, a small thread pool, a scheduler thread for
// timed tasks, and system, file and text utilities. One object per process; the main
// window creates it with itself as parent.
template <class T>
class CSingleton;

class CToolClass : public QObject
{
    Q_OBJECT

public:
    // The name looked up by IsHostReachable unless SetReachabilityHost or the environment
    // variable CANTORA_REACHABILITY_HOST names another.
    static const char* const kDefaultReachabilityHost;
    static const char* const kReachabilityHostVariable;
    static constexpr int kHostLookupDeadlineMs = 3000;
    static constexpr int kMailSettingsDeadlineMs = 15000;
    static constexpr qint64 kMailSettingsMaxBytes = 1024 * 1024;

    // The one object, created on the first call with the given parent; later callers pass
    // null. Safe from any thread.
    static CToolClass* GetInstance(QObject* parent = nullptr);
    ~CToolClass() override;

    virtual QThreadPool* GetThreadPool();
    virtual void RunAsync(std::function<void()> function);
    // Downloads "/files/public/emailinfo.xml" from the maker's configuration service
    // (ServiceOrigins) within kMailSettingsDeadlineMs and kMailSettingsMaxBytes, waiting in a
    // local event loop; a failed download leaves the record as it was.
    virtual void FetchMailSettings();
    virtual STMailSettings GetMailSettings();
    // The files under their bare names, in a ZIP archive that replaces the zip path at once.
    // False at the first missing, unreadable or empty file or past the archive's size cap
    // (CZipWriter); the zip path is then untouched.
    virtual bool ZipFiles(const QString& zipPath, const QStringList& files);
    virtual const QPair<int, int>& GetCpuInfo();
    virtual void SetProductPid(const QString& pid);
    // Readable and writable files, hidden ones too, under the folder; linked folders are not
    // entered.
    virtual qint64 CountFiles(const QDir& dir);
    virtual void SetFlag(quint32 flags);
    virtual quint32 GetFlag();
    virtual void SetNumber(bool value);
    virtual bool GetNumber();
    virtual void SetData(void* data);
    virtual void* GetData();
    virtual bool AddTask(STTaskItem* task);
    virtual bool RemoveTask(STTaskItem* task);
    virtual QString GetOsVersionText();
    virtual int SetProgress(int value, QProgressBar* bar, QLabel* label, double chunkWidth);
    virtual QPixmap SvgToPixmap(const QString& path, const QSize& size, const QColor& color);
    virtual QString GetAppDir();
    virtual QString SizeText(qint64 bytes);
    virtual void CentreWidget(QWidget* parent, QWidget* widget);
    // False when the folder is missing or anything under it could not be removed.
    virtual bool RemoveDir(const QString& path);
    // INI files in the application folder, UTF-8; the file name must be a bare name.
    virtual QMap<QString, QVariant> ReadIniGroup(const QString& group, const QString& fileName);
    virtual void WriteIniGroup(const QString& group, const QMap<QString, QVariant>& values, const QString& fileName);
    virtual int CompareVersion(const QString& a, const QString& b);
    virtual QString GetExeDir();

    // True when the configured host name resolves to at least one address within
    // kHostLookupDeadlineMs. Blocks the calling thread for at most that long.
    bool IsHostReachable();
    void SetReachabilityHost(const QString& host);
    QString ReachabilityHost() const;
    // One lookup with a deadline; false on failure, on time-out and when too many earlier
    // lookups are still stuck in the resolver.
    static bool LookupHost(const QString& host, int deadlineMs);

    void ParseMailSettings(const QString& xml);
    QString DecryptMailPassword(const QString& text);

    // The local URL table in "Data.db" beside the program (QSQLITE, default connection),
    // through the URL-table module, loaded on the first open.
    bool OpenUrlDatabase();
    bool TableExists(const QString& name);
    bool CreateUrlTable();

    void SetTaskCallbackData(qint64 a, qint64 b, qint64 c, STTaskItem* task);
    // Callbacks that read an STCallbackData take this mutex.
    std::mutex& GetCallbackDataMutex();
    void InitCpuCounts();
    QPair<int, int> GetCpuCoreCounts();
    QString GetOsName();
    void StartWorker();

signals:
    void SignalCopyStart(bool bIsStart);
    void SignalShadowWidgetShow(bool bShow = true);

public slots:
    // The scheduler loop. Runs on the worker thread only; elsewhere it returns at once.
    void SlotMessageQueue();

private:
    friend class CSingleton<CToolClass>;
    explicit CToolClass(QObject* parent);
    void InitMembers();
    bool IsSafeIniFileName(const QString& fileName) const;

    QThreadPool* m_pThreadPool = nullptr;
    QString m_strProductPid;
    STMailSettings m_stMailSettings;
    QPair<int, int> m_cpuCounts{0, 0}; // physical cores, logical processors
    CTaskScheduler* m_pScheduler = nullptr;
    std::thread m_worker;
    quint32 m_nFlags = 1;
    bool m_bNumber = false;
    void* m_pData = nullptr;
    QString m_strExeDir;
    QString m_strReachabilityHost;
    std::unique_ptr<IUrlTable> m_pUrlTable;
};
