#include "CToolClass.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include "CMailSettingsDownload.h"
#include "CSimpleCrypt.h"
#include "CSingleton.h"
#include "CSystemInformation.h"
#include "CTaskScheduler.h"
#include "CZipWriter.h"
#include "HostReachability.h"
#include "IUrlTable.h"
#include "LogFormat.h"
#include "WidgetPlacement.h"
#include "ServiceOrigins.h"
#include "platform/AppDir.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSharedPointer>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <mutex>
#include <thread>

const char* const CToolClass::kDefaultReachabilityHost = HostReachability::kDefaultHost;
const char* const CToolClass::kReachabilityHostVariable = HostReachability::kHostVariable;

namespace {

constexpr char kDefaultProductPid[] = "CT001";
constexpr quint64 kMailPasswordKey = 8317;
constexpr char kMailSettingsPath[] = "/files/public/emailinfo.xml";
constexpr char kUrlDatabaseName[] = "Data.db";
constexpr char kUrlTableName[] = "urltable";
constexpr int kThreadPoolSize = 4;
constexpr int kProgressMaximum = 10000;
// Nothing of the mail settings lies deeper than a few levels; a deeper reply is refused whole.
constexpr int kMailSettingsMaxDepth = 64;
// Set on the scheduler thread only.
thread_local bool t_bSchedulerWorker = false;

} // namespace

CToolClass* CToolClass::GetInstance(QObject* parent)
{
    return CSingleton<CToolClass>::Instance(parent);
}

CToolClass::CToolClass(QObject* parent)
    : QObject(parent)
{
    InitMembers();
    StartWorker();
}

CToolClass::~CToolClass()
{
    // Not handed out while its worker stops.
    CSingleton<CToolClass>::Forget(this);
    if (m_pScheduler)
        m_pScheduler->RequestStop();
    // Returns after the pass in progress; a running callback is waited for.
    if (m_worker.joinable())
        m_worker.join();
    delete m_pScheduler; // deletes the tasks still held
    m_pScheduler = nullptr;
    m_pUrlTable.reset();
}

void CToolClass::InitMembers()
{
    qRegisterMetaType<QSharedPointer<QPixmap>>("QSharedPointer<QPixmap>");
    qRegisterMetaType<STCallbackData*>("STCallbackData*");
    m_strProductPid = QString::fromLatin1(kDefaultProductPid);
    m_pScheduler = new CTaskScheduler;
    m_strExeDir.clear();
    m_strReachabilityHost = HostReachability::ConfiguredHost();
    InitCpuCounts();
}

void CToolClass::StartWorker()
{
    if (m_worker.joinable())
        return;
    m_worker = std::thread([this]() {
        t_bSchedulerWorker = true;
        SlotMessageQueue();
    });
}

void CToolClass::SlotMessageQueue()
{
    // Only one loop may walk the task lists: a call from anywhere but the worker is ignored.
    if (!t_bSchedulerWorker)
        return;
    m_pScheduler->Run();
}

QThreadPool* CToolClass::GetThreadPool()
{
    if (!m_pThreadPool) {
        m_pThreadPool = new QThreadPool(this);
        m_pThreadPool->setMaxThreadCount(kThreadPoolSize);
    }
    return m_pThreadPool;
}

void CToolClass::RunAsync(std::function<void()> function)
{
    if (!function)
        return;
    QtConcurrent::run(GetThreadPool(), std::move(function));
}

const QPair<int, int>& CToolClass::GetCpuInfo()
{
    return m_cpuCounts;
}

void CToolClass::SetProductPid(const QString& pid)
{
    m_strProductPid = pid;
}

void CToolClass::SetFlag(quint32 flags)
{
    m_nFlags = flags;
}

quint32 CToolClass::GetFlag()
{
    return m_nFlags;
}

void CToolClass::SetNumber(bool value)
{
    m_bNumber = value;
}

bool CToolClass::GetNumber()
{
    return m_bNumber;
}

void CToolClass::SetData(void* data)
{
    m_pData = data;
}

void* CToolClass::GetData()
{
    return m_pData;
}

bool CToolClass::AddTask(STTaskItem* task)
{
    return m_pScheduler->AddTask(task);
}

bool CToolClass::RemoveTask(STTaskItem* task)
{
    return m_pScheduler->RemoveTask(task);
}

void CToolClass::SetTaskCallbackData(qint64 a, qint64 b, qint64 c, STTaskItem* task)
{
    m_pScheduler->SetTaskCallbackData(a, b, c, task);
}

std::mutex& CToolClass::GetCallbackDataMutex()
{
    return m_pScheduler->CallbackDataMutex();
}

void CToolClass::InitCpuCounts()
{
    m_cpuCounts = GetCpuCoreCounts();
}

QPair<int, int> CToolClass::GetCpuCoreCounts()
{
    return CSystemInformation::CpuCoreCounts();
}

QString CToolClass::GetOsName()
{
    return CSystemInformation::OsName();
}

QString CToolClass::GetOsVersionText()
{
    return CSystemInformation::OsVersionText();
}

// ---- reachability -------------------------------------------------------------------------

void CToolClass::SetReachabilityHost(const QString& host)
{
    m_strReachabilityHost = host.trimmed();
}

QString CToolClass::ReachabilityHost() const
{
    return m_strReachabilityHost;
}

bool CToolClass::IsHostReachable()
{
    return LookupHost(m_strReachabilityHost, kHostLookupDeadlineMs);
}

bool CToolClass::LookupHost(const QString& host, int deadlineMs)
{
    return HostReachability::Lookup(host, deadlineMs);
}

// ---- INI groups ---------------------------------------------------------------------------

bool CToolClass::IsSafeIniFileName(const QString& fileName) const
{
    // A bare file name only: the file stays in the application folder.
    return !fileName.isEmpty() && fileName != QLatin1String(".") && fileName != QLatin1String("..")
           && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
           && !fileName.contains(QChar(0));
}

QMap<QString, QVariant> CToolClass::ReadIniGroup(const QString& group, const QString& fileName)
{
    QMap<QString, QVariant> values;
    if (!IsSafeIniFileName(fileName)) {
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":refused file name ") + fileName);
        return values;
    }
    QString refused;
    values = Platform::ReadSettingsGroup(GetAppDir() + QLatin1Char('/') + fileName, group, &refused);
    if (!refused.isEmpty())
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":settings not read, the settings file is ") + refused);
    return values;
}

void CToolClass::WriteIniGroup(const QString& group, const QMap<QString, QVariant>& values, const QString& fileName)
{
    if (!IsSafeIniFileName(fileName)) {
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":refused file name ") + fileName);
        return;
    }
    // Read and replaced whole through a checked descriptor, atomically: something that is no
    // regular file, or too large, is left as it is; a failure is only worth a log line here.
    QString error;
    if (!Platform::WriteSettingsGroup(GetAppDir() + QLatin1Char('/') + fileName, group, values, &error))
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":could not write ") + error);
}

// ---- pictures and widgets -----------------------------------------------------------------

QPixmap CToolClass::SvgToPixmap(const QString& path, const QSize& size, const QColor& color)
{
    if (path.isEmpty() || (size.width() < 2 && size.height() < 2))
        return QPixmap();
    QSvgRenderer renderer(path);
    QPixmap pixmap(size);
    if (pixmap.isNull())
        return pixmap;
    pixmap.fill(color);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

void CToolClass::CentreWidget(QWidget* parent, QWidget* widget)
{
    if (!widget)
        return;
    if (!parent)
        parent = qobject_cast<QWidget*>(this->parent());
    widget->show();
    QThread::msleep(10);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint point = WidgetPlacement::CentredPoint(
        parent ? parent->pos() : QPoint(0, 0), parent ? parent->size() : area.size(), widget->size(), area.size());
    widget->move(point);
}

int CToolClass::SetProgress(int value, QProgressBar* bar, QLabel* label, double chunkWidth)
{
    if (!bar || !label)
        return value;
    if (bar->minimum() != 0 || bar->maximum() != kProgressMaximum)
        bar->setRange(0, kProgressMaximum);
    if (value == 0) {
        bar->setValue(0);
        label->setText(QStringLiteral("0%"));
        return 0;
    }
    // The bar's first chunk has a minimum width, so small values show at least that chunk.
    if (bar->width() > 0 && std::isfinite(chunkWidth)) {
        const double step = chunkWidth / bar->width();
        const double shown = qMax(step * bar->maximum(), double(value));
        if (value >= step / 2 * 100.0) {
            bar->setValue(int(qBound(0.0, std::ceil(shown), double(kProgressMaximum))));
            bar->repaint();
        }
        qDebug() << step << shown << value;
    }
    QString text = QString::number(value / 100.0, 'f', 2);
    const int point = text.indexOf(QLatin1Char('.'));
    if (point >= 0 && text.mid(point + 1).toInt() == 0)
        text.truncate(point);
    label->setText(text + QLatin1Char('%'));
    return 0;
}

// ---- folders ------------------------------------------------------------------------------

QString CToolClass::GetAppDir()
{
    return QDir(Platform::ExecutableDir()).absolutePath();
}

QString CToolClass::GetExeDir()
{
    if (m_strExeDir.isEmpty())
        m_strExeDir = Platform::ExecutableDir();
    return m_strExeDir;
}

// ---- mail settings ------------------------------------------------------------------------

void CToolClass::FetchMailSettings()
{
    const CMailSettingsDownload::STOutcome outcome = CMailSettingsDownload::Fetch(
        QUrl(ServiceOrigins::Origin(ServiceOrigins::EService::ConfigService) + QLatin1String(kMailSettingsPath)),
        kMailSettingsDeadlineMs, kMailSettingsMaxBytes);
    // A failed download leaves the record as it was.
    if (outcome.ok)
        ParseMailSettings(QString::fromUtf8(outcome.body.constData(), outcome.body.size()));
}

namespace {

// A reference to an entity the document never declares reads as an empty piece of markup:
// it ends the text before it, as it always has, instead of failing the whole reply.
class CUndeclaredEntityAsMarkup : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString&) override { return QStringLiteral("<!---->"); }
};

bool IsBlank(const QString& text)
{
    for (const QChar ch : text) {
        if (!ch.isSpace())
            return false;
    }
    return true;
}

} // namespace

// The document element's children are the products' entries, walked in order up to the first
// child that is not an element. Each field takes all the text inside its tag; a text that
// is only blanks between two pieces of markup counts for nothing. The reply is read to its
// end before anything is kept, so a reply broken anywhere leaves the record as it was.
void CToolClass::ParseMailSettings(const QString& xml)
{
    STMailSettings settings = m_stMailSettings;
    QXmlStreamReader reader(xml);
    // Tags are matched by their written names; a prefix nobody declared is no error here.
    reader.setNamespaceProcessing(false);
    CUndeclaredEntityAsMarkup resolver;
    reader.setEntityResolver(&resolver);

    int depth = 0;
    bool walking = true;    // still among the entries
    bool inEntry = false;   // an entry is open
    bool entryDone = false; // its product differs: the rest of it is skipped
    bool found = false;     // the entry of this product was read
    bool inField = false;   // a child of the entry is open
    QString fieldName;
    QString fieldText;
    QString pendingText; // text since the last markup, not yet judged

    const auto takePendingText = [&]() {
        if (pendingText.isEmpty())
            return;
        if (!IsBlank(pendingText)) {
            if (inField)
                fieldText += pendingText;
            else if (depth == 1)
                walking = false;
        }
        pendingText.clear();
    };
    const auto storeField = [&]() {
        if (fieldName == QLatin1String("productPID")) {
            settings.productPID = fieldText;
            if (fieldText != m_strProductPid)
                entryDone = true;
            else
                found = true;
        } else if (fieldName == QLatin1String("sendMailAccount")) {
            settings.sendMailAccount = fieldText;
        } else if (fieldName == QLatin1String("sendMailPwd")) {
            settings.sendMailPwd = DecryptMailPassword(fieldText);
        } else if (fieldName == QLatin1String("receiveMailAccount")) {
            settings.receiveMailAccount = fieldText;
        } else if (fieldName == QLatin1String("sendSever")) {
            settings.sendSever = fieldText;
        } else if (fieldName == QLatin1String("sendSeverPort")) {
            settings.sendSeverPort = fieldText;
        } else if (fieldName == QLatin1String("connectType")) {
            settings.connectType = fieldText;
        } else if (fieldName == QLatin1String("sendType")) {
            settings.sendType = fieldText;
        }
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters && !reader.isCDATA()) {
            pendingText += reader.text();
            continue;
        }
        takePendingText();
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMailSettingsMaxDepth)
                return;
            if (depth == 2 && walking) {
                inEntry = true;
                entryDone = false;
            } else if (depth == 3 && inEntry && !entryDone) {
                inField = true;
                fieldName = reader.qualifiedName().toString();
                fieldText.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 3 && inField) {
                inField = false;
                storeField();
            } else if (depth == 2 && inEntry) {
                inEntry = false;
                if (found)
                    walking = false;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters: // a CDATA section, kept even when blank
            if (inField)
                fieldText += reader.text();
            else if (depth == 1)
                walking = false;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            if (depth == 1)
                walking = false;
            break;
        default: break;
        }
    }
    if (reader.hasError())
        return;
    m_stMailSettings = settings;
}

QString CToolClass::DecryptMailPassword(const QString& text)
{
    CSimpleCrypt crypt(kMailPasswordKey);
    return crypt.decryptToString(text);
}

STMailSettings CToolClass::GetMailSettings()
{
    return m_stMailSettings;
}

// ---- local URL table ----------------------------------------------------------------------

bool CToolClass::OpenUrlDatabase()
{
    if (!m_pUrlTable)
        m_pUrlTable.reset(UrlTableModule::Create());
    if (!m_pUrlTable)
        return false;
    // Beside the program rather than in whatever folder the process was started from.
    const bool opened = m_pUrlTable->Open(GetAppDir() + QLatin1Char('/') + QLatin1String(kUrlDatabaseName));
    qDebug() << "DB:" << opened;
    if (!opened)
        return false;
    return CreateUrlTable();
}

bool CToolClass::TableExists(const QString& name)
{
    return m_pUrlTable && m_pUrlTable->TableExists(name);
}

bool CToolClass::CreateUrlTable()
{
    if (!m_pUrlTable || !m_pUrlTable->IsOpen())
        return false;
    if (TableExists(QLatin1String(kUrlTableName)))
        return true;
    return m_pUrlTable->Exec(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                            "urltype INTEGER NOT NULL,url VARCHAR NOT NULL)")
                                 .arg(QLatin1String(kUrlTableName)));
}

// ---- system and file utilities ------------------------------------------------------------

int CToolClass::CompareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = a.split(QLatin1Char('.'));
    const QStringList partsB = b.split(QLatin1Char('.'));
    const int common = qMin(partsA.size(), partsB.size());
    for (int i = 0; i < common; ++i) {
        const qlonglong x = partsA.at(i).toLongLong();
        const qlonglong y = partsB.at(i).toLongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (partsA.size() != partsB.size())
        return partsA.size() < partsB.size() ? -1 : 1;
    return 0;
}

QString CToolClass::SizeText(qint64 bytes)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double x = double(bytes) / 1024;
    int unit = 0;
    while (unit < 3 && x >= 1024) {
        x /= 1024;
        ++unit;
    }
    return QString::number(x, 'f', 2) + QLatin1String(kUnits[unit]);
}

bool CToolClass::ZipFiles(const QString& zipPath, const QStringList& files)
{
    CZipWriter writer(zipPath);
    if (!writer.IsOpen())
        return false;
    for (const QString& path : files) {
        const QFileInfo info(path);
        QFile file;
        // A failed archive leaves whatever was at the zip path untouched; a file past the
        // archive's cap is refused before it is read into memory, a pipe before it can block.
        if (!Platform::OpenRegularFileForReading(file, info.absoluteFilePath()) || file.size() > writer.Room()) {
            writer.Cancel();
            return false;
        }
        const QByteArray content = file.readAll();
        file.close();
        if (content.isEmpty() || !writer.AddFile(info.fileName(), content)) {
            writer.Cancel();
            return false;
        }
    }
    return writer.Commit();
}

qint64 CToolClass::CountFiles(const QDir& dir)
{
    if (!dir.exists())
        return 0;
    qint64 count = 0;
    // Linked folders are not entered: a link may point back up the tree, or out of it.
    QStringList pending{dir.absolutePath()};
    while (!pending.isEmpty()) {
        const QDir current(pending.takeLast());
        const QFileInfoList entries = current.entryInfoList(QDir::Dirs | QDir::Files | QDir::Readable | QDir::Writable
                                                                | QDir::Hidden | QDir::NoDotAndDotDot,
                                                            QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                if (!entry.isSymLink())
                    pending.append(current.absolutePath() + QLatin1Char('/') + entry.fileName());
            } else {
                ++count;
            }
        }
    }
    return count;
}

bool CToolClass::RemoveDir(const QString& path)
{
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return false;
    // removeRecursively does not follow links, and tells when an entry stayed behind.
    const bool removed = dir.removeRecursively();
    if (!removed) {
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":could not remove everything under ") + path);
    }
    return removed;
}
