#include "CZipWriter.h"

#include <QtEndian>

#include <array>

namespace {

constexpr quint16 kVersion = 20; // 2.0: deflate
constexpr quint16 kFlagUtf8Names = 0x0800;
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
constexpr quint64 kMaxOffset = 0xFFFFFFFFu; // no ZIP64 here
constexpr int kMaxEntries = 0xFFFF;

std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

void Put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void DosTime(const QDateTime& when, quint16* time, quint16* date)
{
    QDateTime t = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    const QDate d = t.date();
    if (d.year() < 1980) {
        *time = 0;
        *date = (1 << 5) | 1; // 1980-01-01
        return;
    }
    const int year = qMin(d.year(), 2107) - 1980;
    const QTime tm = t.time();
    *time = quint16((tm.hour() << 11) | (tm.minute() << 5) | (tm.second() / 2));
    *date = quint16((year << 9) | (d.month() << 5) | d.day());
}

// qCompress gives a 4-byte length and a zlib stream (2-byte header, raw deflate data,
// 4-byte Adler-32); ZIP wants the raw deflate data alone.
QByteArray RawDeflate(const QByteArray& data)
{
    const QByteArray wrapped = qCompress(data, 6);
    if (wrapped.size() < 4 + 2 + 4)
        return QByteArray();
    return wrapped.mid(6, wrapped.size() - 10);
}

} // namespace

quint32 CZipWriter::Crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = MakeCrcTable();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

CZipWriter::CZipWriter(const QString& zipPath)
    : m_file(zipPath)
{
    m_bOk = m_file.open(QIODevice::WriteOnly);
}

bool CZipWriter::Write(const QByteArray& bytes)
{
    if (!m_bOk)
        return false;
    if (m_nOffset + quint64(bytes.size()) > kMaxOffset || m_file.write(bytes) != bytes.size()) {
        m_bOk = false;
        return false;
    }
    m_nOffset += quint64(bytes.size());
    return true;
}

bool CZipWriter::AddFile(const QString& name, const QByteArray& content, const QDateTime& modified)
{
    if (!m_bOk)
        return false;
    STEntry entry;
    entry.name = name.toUtf8();
    if (entry.name.isEmpty() || entry.name.size() > 0xFFFF || m_entries.size() >= kMaxEntries) {
        m_bOk = false;
        return false;
    }
    QByteArray stored = RawDeflate(content);
    entry.method = kMethodDeflated;
    if (stored.isEmpty() || stored.size() >= content.size()) {
        stored = content;
        entry.method = kMethodStored;
    }
    DosTime(modified, &entry.time, &entry.date);
    entry.crc = Crc32(content);
    entry.compressedSize = quint32(stored.size());
    entry.size = quint32(content.size());
    entry.offset = quint32(m_nOffset);

    QByteArray header;
    Put32(header, 0x04034b50);
    Put16(header, kVersion);
    Put16(header, kFlagUtf8Names);
    Put16(header, entry.method);
    Put16(header, entry.time);
    Put16(header, entry.date);
    Put32(header, entry.crc);
    Put32(header, entry.compressedSize);
    Put32(header, entry.size);
    Put16(header, quint16(entry.name.size()));
    Put16(header, 0);
    header.append(entry.name);
    if (!Write(header) || !Write(stored))
        return false;
    m_entries.append(entry);
    return true;
}

bool CZipWriter::Commit()
{
    if (!m_bOk) {
        Cancel();
        return false;
    }
    const quint64 directoryOffset = m_nOffset;
    QByteArray directory;
    for (const STEntry& entry : qAsConst(m_entries)) {
        Put32(directory, 0x02014b50);
        Put16(directory, quint16((3 << 8) | kVersion)); // made on Unix
        Put16(directory, kVersion);
        Put16(directory, kFlagUtf8Names);
        Put16(directory, entry.method);
        Put16(directory, entry.time);
        Put16(directory, entry.date);
        Put32(directory, entry.crc);
        Put32(directory, entry.compressedSize);
        Put32(directory, entry.size);
        Put16(directory, quint16(entry.name.size()));
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, quint32(0100644) << 16);
        Put32(directory, entry.offset);
        directory.append(entry.name);
    }
    QByteArray end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, quint16(m_entries.size()));
    Put16(end, quint16(m_entries.size()));
    Put32(end, quint32(directory.size()));
    Put32(end, quint32(directoryOffset));
    Put16(end, 0);
    if (!Write(directory) || !Write(end)) {
        Cancel();
        return false;
    }
    m_bOk = false; // one archive per writer
    return m_file.commit();
}

void CZipWriter::Cancel()
{
    m_bOk = false;
    m_file.cancelWriting();
}
