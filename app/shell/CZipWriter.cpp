#include "CZipWriter.h"

#include <private/qzipwriter_p.h>

namespace {

constexpr int kMaxNameBytes = 0xFFFF;

} // namespace

CZipWriter::CZipWriter(const QString& zipPath, qint64 maxContentBytes)
    : m_file(zipPath)
    , m_nMaxContentBytes(maxContentBytes)
{
    // The target is opened at once, so an unwritable place fails before any input is read.
    m_bOk = m_file.open(QIODevice::WriteOnly) && m_buffer.open(QIODevice::WriteOnly);
    if (!m_bOk)
        return;
    // The Qt writer closes its device when it is done, which a QSaveFile refuses; it writes into
    // memory and the save file takes the finished archive.
    m_pZip = std::make_unique<QZipWriter>(&m_buffer);
    m_pZip->setCompressionPolicy(QZipWriter::AutoCompress);
    m_pZip->setCreationPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    m_bOk = m_pZip->status() == QZipWriter::NoError;
}

CZipWriter::~CZipWriter()
{
    if (m_bOk)
        Cancel();
}

bool CZipWriter::AddFile(const QString& name, const QByteArray& content)
{
    if (!m_bOk)
        return false;
    const int nameBytes = name.toUtf8().size();
    if (nameBytes == 0 || nameBytes > kMaxNameBytes || m_nEntries >= kMaxEntries || content.size() > Room()) {
        Cancel();
        return false;
    }
    m_pZip->addFile(name, content);
    if (m_pZip->status() != QZipWriter::NoError) {
        Cancel();
        return false;
    }
    m_nContentBytes += content.size();
    ++m_nEntries;
    return true;
}

bool CZipWriter::Commit()
{
    if (!m_bOk) {
        Cancel();
        return false;
    }
    m_pZip->close();
    const bool built = m_pZip->status() == QZipWriter::NoError;
    m_pZip.reset();
    const QByteArray archive = m_buffer.data();
    m_buffer.close();
    m_buffer.setData(QByteArray());
    // QSaveFile::commit() does not check its own final flush, so a full disk would still put a
    // cut archive in place: flush first and give up on failure.
    if (!built || archive.isEmpty() || m_file.write(archive) != archive.size() || !m_file.flush()) {
        Cancel();
        return false;
    }
    m_bOk = false; // one archive per writer
    return m_file.commit();
}

void CZipWriter::Cancel()
{
    m_bOk = false;
    m_pZip.reset();
    m_buffer.close();
    m_buffer.setData(QByteArray());
    m_file.cancelWriting();
}
