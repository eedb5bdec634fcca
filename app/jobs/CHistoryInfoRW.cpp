#include "CHistoryInfoRW.h"

#include "CExeInfoConfig.h"
#include "CSingleton.h"
#include "LogFormat.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QBuffer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

int g_nAutoTryAgainCount = 0;

const QString kFileName = QStringLiteral("history.xml");
const QString kRoot = QStringLiteral("root");
const QString kItem = QStringLiteral("item");
const QString kNodeId = QStringLiteral("nodeid");
const QString kNodeName = QStringLiteral("nodenmae");
const QString kCardName = QStringLiteral("cardname");
const QString kRecordStatus = QStringLiteral("RecordStatus");
const QString kCurTime = QStringLiteral("curtime");
const QString kEndTime = QStringLiteral("endtime");
const QString kFilePath = QStringLiteral("filepath");
const QString kCardId = QStringLiteral("CardID");
const QString kSingerId = QStringLiteral("singerId");

// Our file is root, item, field: three levels. Deeper nesting is no history we wrote and is
// refused long before it could cost real time or memory.
constexpr int kMaxDepth = 64;
constexpr int kExpiryDays = 7;

// The end of every file this store writes with at least one item; an append overwrites its
// "</root>" and writes it again after the new item.
const QByteArray kTail = QByteArrayLiteral("\n</root>\n");
const QByteArray kRootEnd = QByteArrayLiteral("</root>\n");

bool IsXmlChar(char16_t unit)
{
    if (unit < 0x20)
        return unit == 0x09 || unit == 0x0A || unit == 0x0D;
    return unit != 0xFFFE && unit != 0xFFFF;
}

// Text that XML 1.0 cannot carry (most C0 controls, lone surrogates, U+FFFE, U+FFFF), not
// even as a character reference, becomes U+FFFD, so the file always parses again.
QString XmlSafe(const QString& text)
{
    QString result;
    bool changed = false;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        bool keep = IsXmlChar(ch.unicode());
        int width = 1;
        if (ch.isHighSurrogate()) {
            keep = i + 1 < size && text.at(i + 1).isLowSurrogate();
            width = keep ? 2 : 1;
        } else if (ch.isLowSurrogate()) {
            keep = false;
        }
        if (!keep && !changed) {
            changed = true;
            result.reserve(size);
            result.append(text.constData(), i);
        }
        if (changed) {
            if (keep)
                result.append(text.constData() + i, width);
            else
                result.append(QChar::ReplacementCharacter);
        }
        i += width - 1;
    }
    return changed ? result : text;
}

// The file as the reader sees it: its bytes up to the first NUL (a file cut by a crash may end
// in zeros), read in pieces, so a long history never sits in memory twice. More than `limit`
// bytes is an error, whatever the size the file showed when it was opened.
class CUntilNulDevice : public QIODevice
{
public:
    CUntilNulDevice(QIODevice* source, qint64 limit)
        : m_source(source)
        , m_left(limit)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_end && QIODevice::atEnd(); }
    bool overLimit() const { return m_overLimit; }
    bool stoppedAtNul() const { return m_stoppedAtNul; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_end)
            return -1;
        if (maxSize <= 0)
            return 0;
        const qint64 read = m_source->read(data, qMin(maxSize, m_left + 1));
        if (read <= 0) {
            m_end = true;
            return read < 0 ? -1 : 0;
        }
        qint64 taken = read;
        if (const void* nul = std::memchr(data, '\0', size_t(read))) {
            taken = static_cast<const char*>(nul) - data;
            m_end = true;
            m_stoppedAtNul = true;
        }
        if (taken > m_left) {
            m_overLimit = true;
            m_end = true;
            return -1;
        }
        m_left -= taken;
        return taken;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_source;
    qint64 m_left;
    bool m_end = false;
    bool m_overLimit = false;
    bool m_stoppedAtNul = false;
};

enum class EField { None, NodeId, NodeName, CardName, RecordStatus, CurTime, EndTime, FilePath, CardId, SingerId };

EField FieldOf(const QStringRef& tag)
{
    if (tag == kNodeId)
        return EField::NodeId;
    if (tag == kNodeName)
        return EField::NodeName;
    if (tag == kCardName)
        return EField::CardName;
    if (tag == kRecordStatus)
        return EField::RecordStatus;
    if (tag == kCurTime)
        return EField::CurTime;
    if (tag == kEndTime)
        return EField::EndTime;
    if (tag == kFilePath)
        return EField::FilePath;
    if (tag == kCardId)
        return EField::CardId;
    if (tag == kSingerId)
        return EField::SingerId;
    return EField::None;
}

void SetField(STHistoryInfo& info, EField field, const QString& text)
{
    switch (field) {
    case EField::None: break;
    case EField::NodeId: info.nodeid = text; break;
    case EField::NodeName: info.nodename = text; break;
    case EField::CardName: info.cardname = text; break;
    case EField::RecordStatus: info.RecordStatus = text.toInt(nullptr, 10); break;
    case EField::CurTime: info.curtime = text.toLongLong(nullptr, 10); break;
    case EField::EndTime: info.endtime = text.toLongLong(nullptr, 10); break;
    case EField::FilePath: info.filepath = text; break;
    case EField::CardId: info.CardID = text; break;
    case EField::SingerId: info.singerId = text.toInt(nullptr, 10); break;
    }
}

void WriteField(QXmlStreamWriter& writer, const QString& tag, const QString& value)
{
    writer.writeCharacters(QStringLiteral("\n        "));
    writer.writeStartElement(tag);
    // A carriage return goes as a character reference: a reader turns a raw one into a
    // line feed, and the name would come back changed.
    const QString text = XmlSafe(value);
    int from = 0;
    for (int cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), from)) {
        writer.writeCharacters(text.mid(from, cr - from));
        writer.writeEntityReference(QStringLiteral("#xd"));
        from = cr + 1;
    }
    writer.writeCharacters(text.mid(from));
    writer.writeEndElement();
}

// An unfinished job made on day D is loaded on days D to D+6 and dropped from D+7 on: it is
// kept when made at or after the local start of day today-6, taken once per load.
bool IsExpired(const STHistoryInfo& info, qint64 keptFrom)
{
    if (info.RecordStatus == STATUS_DONE)
        return false;
    const qint64 created = info.nodeid.split(QLatin1Char('_')).first().toLongLong(nullptr, 10);
    return created < keptFrom;
}

// The brand comes from an INI file: keep it one plain folder name.
QString FolderNamePart(const QString& brand)
{
    QString part = brand.toLower();
    for (QChar& ch : part) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20)
            ch = QLatin1Char('_');
    }
    return part;
}

// Earlier kept copies compared with a cut file before another copy of it is kept, at most:
// past them one more copy is kept, which loses nothing.
constexpr int kMaxKeptCompared = 64;

// Whether the files hold the same `size` bytes; false when either cannot be read whole.
bool SameBytes(const QString& a, const QString& b, qint64 size)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = qint64(1) << 16;
    for (qint64 left = size; left > 0;) {
        const QByteArray chunk = first.read(qMin(left, kChunk));
        if (chunk.isEmpty() || second.read(chunk.size()) != chunk)
            return false;
        left -= chunk.size();
    }
    return first.read(1).isEmpty() && second.read(1).isEmpty();
}

// A copy of the cut file at `path` kept aside by an earlier start, by a second name or with
// the same bytes: a start stopped during the repair kept it and the next one meets the same
// cut file again. Empty when there is none. Only regular files count, never through a link,
// which could name other bytes later.
QString SameKeptCopy(const QString& path)
{
    Platform::FileStamp file;
    if (!Platform::StampOfFile(path, &file))
        return QString();
    const QFileInfo info(path);
    const QFileInfoList kept = info.dir().entryInfoList({info.fileName() + QStringLiteral(".damaged-*")},
                                                        QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int compared = 0;
    for (const QFileInfo& candidate : kept) {
        Platform::FileStamp stamp;
        if (!Platform::StampOfFile(candidate.filePath(), &stamp) || stamp.size != file.size)
            continue;
        if (stamp.device == file.device && stamp.inode == file.inode)
            return candidate.filePath();
        if (++compared > kMaxKeptCompared)
            break;
        if (SameBytes(path, candidate.filePath(), file.size))
            return candidate.filePath();
    }
    return QString();
}

} // namespace

int GetAutoTryAgainCount()
{
    return g_nAutoTryAgainCount;
}

void ClearAutoTryAgainCount()
{
    g_nAutoTryAgainCount = 0;
}

void IncAutoTryAgainCount()
{
    ++g_nAutoTryAgainCount;
}

CHistoryInfoRW* CHistoryInfoRW::GetInstance(QObject* parent)
{
    return CSingleton<CHistoryInfoRW>::Instance(parent);
}

CHistoryInfoRW::CHistoryInfoRW(QObject* parent)
    : QObject(parent)
{
    InitPath(DefaultFolder());
}

CHistoryInfoRW::CHistoryInfoRW(const QString& folder, QObject* parent, qint64 maxFileBytes)
    : QObject(parent)
    , m_nMaxFileBytes(qMax<qint64>(0, maxFileBytes))
{
    InitPath(folder);
}

CHistoryInfoRW::~CHistoryInfoRW()
{
    // The loading thread uses this object until it ends.
    if (m_loader.joinable())
        m_loader.join();
    // The last chance for records that a failed write left only in memory.
    if (!m_bLoadPending && m_bUnsaved)
        WriteList(false, true);
    // Not handed out any more from here on; a later GetInstance makes and loads a new store.
    CSingleton<CHistoryInfoRW>::Forget(this);
}

QString CHistoryInfoRW::DefaultFolder()
{
    const QString brand = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::APP_BRAND);
    const QString name = QStringLiteral("%1Set/").arg(FolderNamePart(brand));
    // The user's data folder ($XDG_DATA_HOME, ~/.local/share by default): the place of the
    // Windows user's local application data on this platform.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + name;
    MoveOldHistory(QDir::homePath() + QStringLiteral("/AppData/Local/") + name, folder);
    return folder;
}

bool CHistoryInfoRW::MoveOldHistory(const QString& oldFolder, const QString& newFolder)
{
    const QString oldPath = QDir(oldFolder).filePath(kFileName);
    const QString newPath = QDir(newFolder).filePath(kFileName);
    // Once only: a history in the new place is the one that counts.
    if (!QFileInfo(oldPath).isFile() || QFileInfo::exists(newPath) || !QDir().mkpath(newFolder))
        return false;
    bool moved = QFile::rename(oldPath, newPath);
    if (!moved) {
        // Another file system: a whole copy first, the old file removed only once the copy is there.
        QSaveFile copy(newPath);
        QFile old(oldPath);
        moved = old.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly);
        if (moved) {
            const QByteArray bytes = old.readAll();
            moved = old.error() == QFileDevice::NoError && copy.write(bytes) == bytes.size() && copy.commit();
        }
        old.close();
        if (moved)
            QFile::remove(oldPath);
    }
    if (moved)
        LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":history moved from %1 to %2").arg(oldPath, newPath));
    return moved;
}

void CHistoryInfoRW::InitPath(const QString& folder)
{
    // A folder that cannot be made leaves every read and write to fail on its own.
    QDir().mkpath(folder);
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_strFilePath = path + kFileName;
    LoadFile();
}

CHistoryInfoRW::HistoryList* CHistoryInfoRW::GetHistoryList()
{
    FinishLoad();
    return &m_listHistory;
}

bool CHistoryInfoRW::SaveHistory()
{
    FinishLoad();
    return SaveAll();
}

bool CHistoryInfoRW::HasRunningJob() const
{
    // Waiting for the load changes no state a caller can see, only when it is taken over.
    const_cast<CHistoryInfoRW*>(this)->FinishLoad();
    for (const QSharedPointer<STHistoryInfo>& info : m_listHistory) {
        if (info && info->RecordStatus > STATUS_DONE && info->RecordStatus < STATUS_FAILED)
            return true;
    }
    return false;
}

bool CHistoryInfoRW::AddHistory(const QSharedPointer<STHistoryInfo>& info)
{
    FinishLoad();
    return AppendItem(info);
}

bool CHistoryInfoRW::DeleteHistory(const QString& nodeId)
{
    FinishLoad();
    return RemoveItem(nodeId);
}

bool CHistoryInfoRW::UpdateHistory(const QString& nodeId, const QSharedPointer<STHistoryInfo>& info)
{
    FinishLoad();
    return UpdateItem(nodeId, info);
}

void CHistoryInfoRW::KeepFinishedOnly()
{
    FinishLoad();
    HistoryList finished;
    for (const QSharedPointer<STHistoryInfo>& info : qAsConst(m_listHistory)) {
        if (info && info->RecordStatus == STATUS_DONE)
            finished.append(info);
    }
    if (!finished.isEmpty())
        m_listHistory = finished;
}

QString CHistoryInfoRW::MakeNodeId()
{
    return QString::number(QDateTime::currentDateTime().toMSecsSinceEpoch());
}

bool CHistoryInfoRW::LoadFile()
{
    // The day is taken when the store is made, however long the read takes.
    m_nKeptFrom = QDate::currentDate().addDays(1 - kExpiryDays).startOfDay().toMSecsSinceEpoch();
    const auto read = [this, path = m_strFilePath, maxBytes = m_nMaxFileBytes, keptFrom = m_nKeptFrom] {
        LoadAndRepair(path, maxBytes, keptFrom, &m_load);
    };
    m_bLoadPending = true;
    // Taken over as soon as the event loop runs, unless a member asked for it first.
    connect(this, &CHistoryInfoRW::SignalLoadRead, this, &CHistoryInfoRW::FinishLoad, Qt::QueuedConnection);
    try {
        m_loader = std::thread([this, read] {
            read();
            emit SignalLoadRead(QPrivateSignal());
        });
    } catch (const std::system_error&) {
        // No thread to be had: read here and now.
        read();
        FinishLoad();
    }
    return true;
}

void CHistoryInfoRW::LoadAndRepair(const QString& path, qint64 maxFileBytes, qint64 keptFrom, STLoad* load)
{
    HistoryList records;
    load->state = ReadRecords(path, maxFileBytes, &records, &load->mark);
    switch (load->state) {
    case EFileState::Missing: return;
    case EFileState::Damaged:
        // Its bytes are kept; the list starts empty and the next write makes a new file.
        load->damagedPending = !KeepAside(path, false);
        return;
    case EFileState::CutShort:
    case EFileState::Parsed: break;
    }
    load->records.reserve(records.size());
    for (const QSharedPointer<STHistoryInfo>& info : qAsConst(records)) {
        if (!IsExpired(*info, keptFrom))
            load->records.append(info);
    }
    if (load->state != EFileState::CutShort)
        return;

    // Cut after its last whole item (a crash during an append, a copy that broke off): the
    // whole items count. With none to keep, the cut file is only moved aside.
    if (load->records.isEmpty()) {
        load->damagedPending = !KeepAside(path, false);
        return;
    }
    // The cut file keeps its name until the whole items replace it in one step, so a crash at
    // any point finds them all in "history.xml" again.
    load->mark = STAppendMark();
    if (!KeepAside(path, true)) {
        load->damagedPending = true;
        load->unsaved = true;
        return;
    }
    QString error;
    if (WriteRecords(path, load->records, maxFileBytes, &load->mark, &error) != EWrite::Written) {
        load->unsaved = true;
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("history not repaired (%1): the cut file stays in use").arg(error));
    }
}

void CHistoryInfoRW::FinishLoad()
{
    if (!m_bLoadPending)
        return;
    m_bLoadPending = false;
    if (m_loader.joinable())
        m_loader.join();
    STLoad load = std::move(m_load);
    m_load = STLoad();
    m_bDamagedPending = load.damagedPending;
    // A cut file with whole items is kept by a copy; with none, it was moved aside.
    m_bDamagedCut = load.state == EFileState::CutShort && !load.records.isEmpty();
    m_bUnsaved = load.unsaved;
    if (load.state == EFileState::Missing || load.state == EFileState::Damaged)
        return;
    m_appendMark = load.mark;
    m_listHistory = std::move(load.records);
    m_appended.clear();
}

bool CHistoryInfoRW::AppendItem(const QSharedPointer<STHistoryInfo>& info)
{
    if (!info)
        return false;
    // The list is the truth: the file is written from it, never read back. When the file is
    // still the one last written, only the new item is.
    m_listHistory.prepend(info);
    m_appended.insert(info.data(), qMakePair(info.toWeakRef(), ++m_nAppendCount));
    return AppendInPlace(*info) || WriteList(false);
}

bool CHistoryInfoRW::AppendInPlace(const STHistoryInfo& info)
{
    const STAppendMark mark = m_appendMark;
    // Whatever happens here, the next write proves the file anew.
    m_appendMark.valid = false;
    if (!mark.valid || m_bDamagedPending)
        return false;

    // The new item, laid out as a whole write lays it out, then the end of the root again.
    QByteArray chunk;
    {
        QBuffer buffer(&chunk);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setCodec("UTF-8");
        CreateItemElement(writer, info);
        if (writer.hasError())
            return false;
    }
    // The file already holds the line break before "</root>".
    chunk = chunk.mid(1) + kTail;
    // Never past what the next start reads back; the whole write then decides and tells.
    if (mark.offset + chunk.size() > m_nMaxFileBytes || mark.items + 1 > MaxItems(m_nMaxFileBytes))
        return false;

    // One write over "</root>". Should it fail part way (a full disk, a size limit), the old end
    // goes back, so the file is as before and the whole list is written the usual way.
    if (mark.offset < 1 || mark.offset + kRootEnd.size() != mark.stamp.size)
        return false;
    Platform::FileStamp after;
    const Platform::TailWrite result = Platform::RewriteFileTail(m_strFilePath, mark.stamp, mark.offset - 1, kTail,
                                                                 mark.offset, chunk, kRootEnd, &after);
    if (result != Platform::TailWrite::Written)
        return false;
    if (after.size == mark.offset + chunk.size()) {
        m_appendMark.stamp = after;
        m_appendMark.offset = mark.offset + chunk.size() - kRootEnd.size();
        m_appendMark.items = mark.items + 1;
        m_appendMark.valid = true;
    }
    return true;
}

bool CHistoryInfoRW::SaveAll()
{
    return WriteList(true);
}

bool CHistoryInfoRW::RemoveItem(const QString& nodeId)
{
    for (int i = 0; i < m_listHistory.size(); ++i) {
        if (m_listHistory.at(i) && m_listHistory.at(i)->nodeid == nodeId) {
            m_appended.remove(m_listHistory.at(i).data());
            m_listHistory.removeAt(i);
            break;
        }
    }
    return WriteList(false);
}

bool CHistoryInfoRW::UpdateItem(const QString& nodeId, const QSharedPointer<STHistoryInfo>& info)
{
    if (!info)
        return false;
    for (QSharedPointer<STHistoryInfo>& entry : m_listHistory) {
        if (entry && entry->nodeid == nodeId) {
            entry = info;
            SaveAll();
            return true;
        }
    }
    return false;
}

void CHistoryInfoRW::CreateItemElement(QXmlStreamWriter& writer, const STHistoryInfo& info)
{
    writer.writeCharacters(QStringLiteral("\n    "));
    writer.writeStartElement(kItem);
    WriteField(writer, kNodeId, info.nodeid);
    WriteField(writer, kNodeName, info.nodename);
    WriteField(writer, kCardName, info.cardname);
    WriteField(writer, kRecordStatus, QString::number(info.RecordStatus));
    WriteField(writer, kCurTime, QString::number(info.curtime));
    WriteField(writer, kEndTime, QString::number(info.endtime));
    WriteField(writer, kFilePath, info.filepath);
    WriteField(writer, kCardId, info.CardID);
    WriteField(writer, kSingerId, QString::number(info.singerId));
    writer.writeCharacters(QStringLiteral("\n    "));
    writer.writeEndElement();
}

CHistoryInfoRW::HistoryList CHistoryInfoRW::FileOrder() const
{
    // Records appended since the last full write stand after the others, in the order they
    // were appended, as if each had been added to the end of the file.
    HistoryList ordered;
    QList<QPair<quint64, QSharedPointer<STHistoryInfo>>> appended;
    ordered.reserve(m_listHistory.size());
    for (const QSharedPointer<STHistoryInfo>& info : m_listHistory) {
        if (!info)
            continue;
        const auto flag = m_appended.constFind(info.data());
        // The weak pointer tells a record that was appended from a new one at a reused address.
        if (flag != m_appended.constEnd() && flag->first.toStrongRef() == info)
            appended.append(qMakePair(flag->second, info));
        else
            ordered.append(info);
    }
    std::sort(appended.begin(), appended.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : qAsConst(appended))
        ordered.append(entry.second);
    return ordered;
}

CHistoryInfoRW::EFileState CHistoryInfoRW::ReadRecords(const QString& path, qint64 maxFileBytes, HistoryList* records,
                                                       STAppendMark* mark)
{
    QFile file(path);
    if (!file.exists())
        return EFileState::Missing;
    // Unreadable counts as damaged: its bytes are kept aside rather than written over. Only a
    // regular file is opened, as a pipe in its place would block the open.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return EFileState::Damaged;
    // A file cut to nothing holds nothing worth keeping.
    if (file.size() == 0)
        return EFileState::Missing;

    // Up to the first NUL byte, UTF-8 unless the file declares otherwise. The reader keeps its
    // own stack of open elements, so nesting costs no recursion; the depth limit refuses what
    // no writer of ours made.
    CUntilNulDevice device(&file, maxFileBytes);
    QXmlStreamReader reader(&device);
    bool ours = false;
    int depth = 0;
    QSharedPointer<STHistoryInfo> item;
    EField field = EField::None;
    QString value;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                return EFileState::Damaged;
            if (depth == 1) {
                ours = reader.name() == kRoot;
            } else if (ours && depth == 2 && reader.name() == kItem) {
                item.reset(new STHistoryInfo);
            } else if (item && depth == 3) {
                field = FieldOf(reader.name());
                value.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (item && depth == 3) {
                SetField(*item, field, value);
            } else if (item && depth == 2) {
                // Past the item limit the file is refused like one past the byte limit.
                if (records->size() >= MaxItems(maxFileBytes)) {
                    records->clear();
                    return EFileState::Damaged;
                }
                records->append(item);
                item.reset();
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // A field's value is all the text inside it, as the document model gives it.
            if (item && depth >= 3 && field != EField::None)
                value += reader.text();
            break;
        default: break;
        }
    }
    if (device.overLimit() || file.error() != QFileDevice::NoError) {
        records->clear();
        return EFileState::Damaged;
    }
    if (reader.hasError()) {
        // Our root, ended before its end: the whole items before the cut are good.
        if (ours && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return EFileState::CutShort;
        records->clear();
        return EFileState::Damaged;
    }

    // Read to its end and ending as this store ends its files: an append may write in place.
    Platform::FileStamp stamp;
    if (!device.stoppedAtNul() && Platform::StampOfOpenFile(file.handle(), &stamp) && stamp.size >= kTail.size()
        && file.seek(stamp.size - kTail.size()) && file.read(kTail.size()) == kTail) {
        mark->stamp = stamp;
        mark->offset = stamp.size - kRootEnd.size();
        mark->items = records->size();
        mark->valid = true;
    }
    return EFileState::Parsed;
}

bool CHistoryInfoRW::KeepAside(const QString& path, bool cut)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    // One copy of each cut file: the start after one stopped during the repair finds it kept.
    if (cut) {
        const QString earlier = SameKeptCopy(path);
        if (!earlier.isEmpty()) {
            LOG_TEXT(LOG_LEVEL_WARN,
                     QStringLiteral("history file cut short: its whole records kept, the file already kept as ")
                         + earlier);
            return true;
        }
    }
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000)
            return false;
        target = base + QStringLiteral("-%1").arg(n);
    }
    // None of these replaces an existing target, so an earlier kept file stays. A cut file
    // keeps its own name as well until the repair replaces it; the copy serves where a second
    // name or the move cannot be made.
    const bool kept = cut ? Platform::AddFileName(path, target) || QFile::copy(path, target)
                          : QFile::rename(path, target) || QFile::copy(path, target);
    if (kept) {
        LOG_TEXT(LOG_LEVEL_WARN,
                 cut ? QStringLiteral("history file cut short: its whole records kept, the file kept as ") + target
                     : QStringLiteral("history file unreadable, kept as ") + target);
    }
    return kept;
}

bool CHistoryInfoRW::KeepDamagedAside()
{
    m_bDamagedPending = !KeepAside(m_strFilePath, m_bDamagedCut);
    return !m_bDamagedPending;
}

bool CHistoryInfoRW::WriteList(bool full, bool atExit)
{
    m_appendMark.valid = false;
    const HistoryList records = full ? m_listHistory : FileOrder();
    QString error;
    EWrite result = EWrite::Failed;
    if (m_bDamagedPending && !KeepDamagedAside())
        error = QStringLiteral("the damaged file in its place could not be kept aside");
    else
        result = WriteRecords(m_strFilePath, records, m_nMaxFileBytes, &m_appendMark, &error);
    if (result != EWrite::Written) {
        m_bUnsaved = true;
        // A list kept past the limit is refused at every change until it shrinks: said once,
        // again only after a write went through or failed otherwise, and always at exit.
        const bool pastLimitSaid = result == EWrite::TooLarge && m_bPastLimitLogged && !atExit;
        m_bPastLimitLogged = result == EWrite::TooLarge;
        if (pastLimitSaid)
            return false;
        // One pass of arg(): the reason is the system's text and is never read as a format.
        LOG_TEXT(LOG_LEVEL_WARN,
                 QStringLiteral("history not saved%1 (%2): %3 records %4")
                     .arg(atExit ? QStringLiteral(" at exit") : QString(), error, QString::number(records.size()),
                          atExit ? QStringLiteral("were only in memory and are lost")
                                 : QStringLiteral("kept in memory, tried again at the next change and at exit")));
        return false;
    }
    if (m_bUnsaved)
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("history saved again: %1 records").arg(records.size()));
    m_bUnsaved = false;
    m_bPastLimitLogged = false;
    if (full)
        m_appended.clear();
    return true;
}

CHistoryInfoRW::EWrite CHistoryInfoRW::WriteRecords(const QString& path, const HistoryList& records,
                                                    qint64 maxFileBytes, STAppendMark* mark, QString* error)
{
    *mark = STAppendMark();
    const qint64 maxItems = MaxItems(maxFileBytes);
    const auto tooLarge = [&]() {
        *error = QStringLiteral("more than %1 bytes or %2 records, the most a start reads back; the file is kept "
                                "as it was")
                     .arg(maxFileBytes)
                     .arg(maxItems);
        return EWrite::TooLarge;
    };
    qint64 items = 0;
    for (const QSharedPointer<STHistoryInfo>& info : records)
        items += info ? 1 : 0;
    if (items > maxItems)
        return tooLarge();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return EWrite::Failed;
    }
    {
        // Indent 4, UTF-8 without a byte-order mark, no declaration: the layout the file has
        // always had, written by hand since the writer's own formatting differs in its start.
        QXmlStreamWriter writer(&file);
        writer.setCodec("UTF-8");
        bool any = false;
        for (const QSharedPointer<STHistoryInfo>& info : records) {
            if (!info)
                continue;
            if (!any)
                writer.writeStartElement(kRoot);
            any = true;
            CreateItemElement(writer, *info);
            // Stopped as soon as it is past the limit, so no huge file is written to no end.
            if (file.pos() > maxFileBytes) {
                file.cancelWriting();
                return tooLarge();
            }
        }
        if (any) {
            writer.writeCharacters(QStringLiteral("\n"));
            writer.writeEndElement();
        } else {
            writer.writeEmptyElement(kRoot);
        }
        writer.writeCharacters(QStringLiteral("\n"));
        if (file.pos() > maxFileBytes) {
            file.cancelWriting();
            return tooLarge();
        }
        // The write only fills Qt's buffer. commit() does not see an error of the flush it
        // makes itself (a full disk, a size limit) and would put a cut file in place.
        if (writer.hasError() || !file.flush()) {
            *error = file.errorString();
            file.cancelWriting();
            return EWrite::Failed;
        }
    }
    const qint64 size = file.size();
    if (!file.commit()) {
        *error = file.errorString();
        return EWrite::Failed;
    }
    // The next append goes in place when this file is still there, unchanged.
    Platform::FileStamp stamp;
    if (items > 0 && Platform::StampOfFile(path, &stamp) && stamp.size == size) {
        mark->stamp = stamp;
        mark->offset = size - kRootEnd.size();
        mark->items = items;
        mark->valid = true;
    }
    return EWrite::Written;
}
