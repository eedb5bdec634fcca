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
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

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

void SetField(STHistoryInfo& info, QStringRef tag, const QString& text)
{
    if (tag == kNodeId)
        info.nodeid = text;
    else if (tag == kNodeName)
        info.nodename = text;
    else if (tag == kCardName)
        info.cardname = text;
    else if (tag == kRecordStatus)
        info.RecordStatus = text.toInt(nullptr, 10);
    else if (tag == kCurTime)
        info.curtime = text.toLongLong(nullptr, 10);
    else if (tag == kEndTime)
        info.endtime = text.toLongLong(nullptr, 10);
    else if (tag == kFilePath)
        info.filepath = text;
    else if (tag == kCardId)
        info.CardID = text;
    else if (tag == kSingerId)
        info.singerId = text.toInt(nullptr, 10);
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

// An unfinished job made on day D is loaded on days D to D+6 and dropped from D+7 on.
bool IsExpired(const STHistoryInfo& info, const QDate& today)
{
    if (info.RecordStatus == STATUS_DONE)
        return false;
    const qint64 created = info.nodeid.split(QLatin1Char('_')).first().toLongLong(nullptr, 10);
    return QDateTime::fromMSecsSinceEpoch(created).date().addDays(kExpiryDays) <= today;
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
    // Not handed out any more from here on; a later GetInstance makes and loads a new store.
    CSingleton<CHistoryInfoRW>::Forget(this);
}

QString CHistoryInfoRW::DefaultFolder()
{
    const QString brand = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::APP_BRAND);
    return QDir::homePath() + QStringLiteral("/AppData/Local/%1Set/").arg(FolderNamePart(brand));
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
    return &m_listHistory;
}

bool CHistoryInfoRW::SaveHistory()
{
    return SaveAll();
}

bool CHistoryInfoRW::HasRunningJob() const
{
    for (const QSharedPointer<STHistoryInfo>& info : m_listHistory) {
        if (info && info->RecordStatus > STATUS_DONE && info->RecordStatus < STATUS_FAILED)
            return true;
    }
    return false;
}

bool CHistoryInfoRW::AddHistory(const QSharedPointer<STHistoryInfo>& info)
{
    return AppendItem(info);
}

bool CHistoryInfoRW::DeleteHistory(const QString& nodeId)
{
    return RemoveItem(nodeId);
}

bool CHistoryInfoRW::UpdateHistory(const QString& nodeId, const QSharedPointer<STHistoryInfo>& info)
{
    return UpdateItem(nodeId, info);
}

void CHistoryInfoRW::KeepFinishedOnly()
{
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
    HistoryList records;
    switch (ReadRecords(&records)) {
    case EFileState::Missing: return false;
    case EFileState::Damaged:
        // Its bytes are kept; the list starts empty and the next write makes a new file.
        KeepDamagedAside();
        return false;
    case EFileState::Parsed: break;
    }

    m_listHistory.clear();
    m_appended.clear();
    const QDate today = QDate::currentDate();
    for (const QSharedPointer<STHistoryInfo>& info : qAsConst(records)) {
        if (!IsExpired(*info, today))
            m_listHistory.append(info);
    }
    return true;
}

bool CHistoryInfoRW::AppendItem(const QSharedPointer<STHistoryInfo>& info)
{
    if (!info)
        return false;
    // The list is the truth: the file is written from it, never read back and patched.
    m_listHistory.prepend(info);
    m_appended.insert(info.data(), qMakePair(info.toWeakRef(), ++m_nAppendCount));
    return WriteList(false);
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
    std::sort(appended.begin(), appended.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : qAsConst(appended))
        ordered.append(entry.second);
    return ordered;
}

CHistoryInfoRW::EFileState CHistoryInfoRW::ReadRecords(HistoryList* records) const
{
    QFile file(m_strFilePath);
    if (!file.exists())
        return EFileState::Missing;
    // Unreadable counts as damaged: its bytes are kept aside rather than written over. Only a
    // regular file is opened, as a pipe in its place would block the open.
    if (!QFileInfo(m_strFilePath).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > m_nMaxFileBytes)
        return EFileState::Damaged;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() > m_nMaxFileBytes)
        return EFileState::Damaged;
    file.close();
    // A file cut to nothing holds nothing worth keeping.
    if (bytes.isEmpty())
        return EFileState::Missing;

    // UTF-8 up to the first NUL byte. The reader keeps its own stack of open elements, so
    // nesting costs no recursion; the depth limit refuses what no writer of ours made.
    QXmlStreamReader reader(
        QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size())))));
    bool ours = false;
    int depth = 0;
    QSharedPointer<STHistoryInfo> item;
    QString fieldName;
    QString text;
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
                fieldName = reader.name().toString();
                text.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (item && depth == 3) {
                SetField(*item, QStringRef(&fieldName), text);
            } else if (item && depth == 2) {
                records->append(item);
                item.reset();
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // A field's value is all the text inside it, as the document model gives it.
            if (item && depth >= 3)
                text += reader.text();
            break;
        default: break;
        }
    }
    if (reader.hasError()) {
        records->clear();
        return EFileState::Damaged;
    }
    return EFileState::Parsed;
}

bool CHistoryInfoRW::KeepDamagedAside()
{
    if (!QFileInfo::exists(m_strFilePath) && !QFileInfo(m_strFilePath).isSymLink()) {
        m_bDamagedPending = false;
        return true;
    }
    const QString base = m_strFilePath + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000) {
            m_bDamagedPending = true;
            return false;
        }
        target = base + QStringLiteral("-%1").arg(n);
    }
    // Neither replaces an existing target, so an earlier kept file stays; the copy serves
    // where the rename cannot be made.
    if (QFile::rename(m_strFilePath, target) || QFile::copy(m_strFilePath, target)) {
        m_bDamagedPending = false;
        LogText("CHistoryInfoRW::KeepDamagedAside", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("history file unreadable, kept as ") + target);
        return true;
    }
    m_bDamagedPending = true;
    return false;
}

bool CHistoryInfoRW::WriteList(bool full)
{
    if (m_bDamagedPending && !KeepDamagedAside())
        return false;
    QSaveFile file(m_strFilePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // Indent 4, UTF-8 without a byte-order mark, no declaration: the layout the file has
        // always had, written by hand since the writer's own formatting differs in its start.
        QXmlStreamWriter writer(&file);
        writer.setCodec("UTF-8");
        const HistoryList records = full ? m_listHistory : FileOrder();
        bool any = false;
        for (const QSharedPointer<STHistoryInfo>& info : records) {
            if (!info)
                continue;
            if (!any)
                writer.writeStartElement(kRoot);
            any = true;
            CreateItemElement(writer, *info);
        }
        if (any) {
            writer.writeCharacters(QStringLiteral("\n"));
            writer.writeEndElement();
        } else {
            writer.writeEmptyElement(kRoot);
        }
        writer.writeCharacters(QStringLiteral("\n"));
        // The write only fills Qt's buffer. commit() does not see an error of the flush it
        // makes itself (a full disk, a size limit) and would put a cut file in place.
        if (writer.hasError() || !file.flush()) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit())
        return false;
    if (full)
        m_appended.clear();
    return true;
}
