#include "CHistoryInfoRW.h"

#include "CExeInfoConfig.h"
#include "CSingleton.h"
#include "LogFormat.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

// Our own file; anything this large is no history we wrote and is kept aside unread.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr int kExpiryDays = 7;
constexpr int kIndent = 4;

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

void AppendTextElement(QDomDocument& doc, QDomElement& item, const QString& tag, const QString& value)
{
    QDomElement element = doc.createElement(tag);
    element.appendChild(doc.createTextNode(XmlSafe(value)));
    item.appendChild(element);
}

void FillRecord(const QDomElement& item, STHistoryInfo& info)
{
    for (QDomNode node = item.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement child = node.toElement();
        if (child.isNull())
            continue;
        const QString tag = child.tagName();
        const QString text = child.text();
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

CHistoryInfoRW::CHistoryInfoRW(const QString& folder, QObject* parent)
    : QObject(parent)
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
        LogText("CHistoryInfoRW::MoveOldHistory", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CHistoryInfoRW::MoveOldHistory:history moved from %1 to %2").arg(oldPath, newPath));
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
    QDomDocument doc;
    switch (ReadDocument(doc)) {
    case EFileState::Missing: return false;
    case EFileState::Damaged:
        // Its bytes are kept; the list starts empty and the next write makes a new file.
        KeepDamagedAside();
        return false;
    case EFileState::Parsed: break;
    }

    m_listHistory.clear();
    const QDomElement root = doc.documentElement();
    if (root.tagName() != kRoot)
        return true;

    const QDate today = QDate::currentDate();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement item = node.toElement();
        if (item.isNull() || item.tagName() != kItem)
            continue;
        QSharedPointer<STHistoryInfo> info(new STHistoryInfo);
        FillRecord(item, *info);
        if (!IsExpired(*info, today))
            m_listHistory.append(info);
    }
    return true;
}

bool CHistoryInfoRW::AppendItem(const QSharedPointer<STHistoryInfo>& info)
{
    if (!info)
        return false;
    m_listHistory.prepend(info);
    if (m_bFileBehind)
        return SaveAll();

    QDomDocument doc;
    switch (ReadDocument(doc)) {
    case EFileState::Missing: return SaveAll();
    case EFileState::Damaged:
        // Keeping it aside first; SaveAll refuses to overwrite it while it cannot be.
        KeepDamagedAside();
        return SaveAll();
    case EFileState::Parsed: break;
    }

    QDomElement root = doc.documentElement();
    if (root.isNull()) {
        root = doc.createElement(kRoot);
        doc.appendChild(root);
    }
    // A document of another kind holds no records of ours; it is replaced at the next full save.
    if (root.tagName() != kRoot)
        return false;
    CreateItemElement(doc, root, *info);
    return WriteDocument(doc);
}

bool CHistoryInfoRW::SaveAll()
{
    QDomDocument doc;
    QDomElement root = doc.createElement(kRoot);
    doc.appendChild(root);
    for (const QSharedPointer<STHistoryInfo>& info : qAsConst(m_listHistory)) {
        if (info)
            CreateItemElement(doc, root, *info);
    }
    return WriteDocument(doc);
}

bool CHistoryInfoRW::RemoveItem(const QString& nodeId)
{
    for (int i = 0; i < m_listHistory.size(); ++i) {
        if (m_listHistory.at(i) && m_listHistory.at(i)->nodeid == nodeId) {
            m_listHistory.removeAt(i);
            break;
        }
    }
    if (m_bFileBehind)
        return SaveAll();

    QDomDocument doc;
    switch (ReadDocument(doc)) {
    case EFileState::Missing:
        // The file must not lose the records still listed, nor bring back the deleted one.
        return SaveAll();
    case EFileState::Damaged: KeepDamagedAside(); return SaveAll();
    case EFileState::Parsed: break;
    }

    QDomElement root = doc.documentElement();
    if (root.tagName() != kRoot)
        return true;
    // The file holds ids as written, with characters XML cannot carry replaced.
    const QString storedId = XmlSafe(nodeId);
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement item = node.toElement();
        if (item.isNull() || item.tagName() != kItem)
            continue;
        for (QDomNode field = item.firstChild(); !field.isNull(); field = field.nextSibling()) {
            const QDomElement element = field.toElement();
            if (!element.isNull() && element.tagName() == kNodeId && element.text() == storedId) {
                root.removeChild(item);
                return WriteDocument(doc);
            }
        }
    }
    return true;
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

void CHistoryInfoRW::CreateItemElement(QDomDocument& doc, QDomElement& root, const STHistoryInfo& info)
{
    if (root.isNull())
        return;
    QDomElement item = doc.createElement(kItem);
    AppendTextElement(doc, item, kNodeId, info.nodeid);
    AppendTextElement(doc, item, kNodeName, info.nodename);
    AppendTextElement(doc, item, kCardName, info.cardname);
    AppendTextElement(doc, item, kRecordStatus, QString::number(info.RecordStatus));
    AppendTextElement(doc, item, kCurTime, QString::number(info.curtime));
    AppendTextElement(doc, item, kEndTime, QString::number(info.endtime));
    AppendTextElement(doc, item, kFilePath, info.filepath);
    AppendTextElement(doc, item, kCardId, info.CardID);
    AppendTextElement(doc, item, kSingerId, QString::number(info.singerId));
    root.appendChild(item);
}

CHistoryInfoRW::EFileState CHistoryInfoRW::ReadDocument(QDomDocument& doc) const
{
    QFile file(m_strFilePath);
    if (!file.exists())
        return EFileState::Missing;
    // Unreadable counts as damaged: its bytes are kept aside rather than written over. Only a
    // regular file is opened, as a pipe in its place would block the open.
    if (!QFileInfo(m_strFilePath).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return EFileState::Damaged;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return EFileState::Damaged;
    file.close();
    // A file cut to nothing holds nothing worth keeping.
    if (bytes.isEmpty())
        return EFileState::Missing;

    // UTF-8 up to the first NUL byte.
    const QString text = QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    if (!doc.setContent(text))
        return EFileState::Damaged;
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

bool CHistoryInfoRW::WriteDocument(const QDomDocument& doc)
{
    if (m_bDamagedPending && !KeepDamagedAside()) {
        m_bFileBehind = true;
        return false;
    }
    // Indent 4, UTF-8 without a byte-order mark; a declaration only where the document has one.
    const QByteArray bytes = doc.toString(kIndent).toUtf8();
    QSaveFile file(m_strFilePath);
    bool ok = file.open(QIODevice::WriteOnly);
    // The write only fills Qt's buffer. commit() does not see an error of the flush it makes
    // itself (a full disk, a size limit) and would put a cut file in place, so flush first.
    if (ok && (file.write(bytes) != bytes.size() || !file.flush())) {
        file.cancelWriting();
        ok = false;
    }
    if (ok)
        ok = file.commit();
    m_bFileBehind = !ok;
    return ok;
}
