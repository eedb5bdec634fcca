#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSaveFile>
#include <QString>
#include <QVector>

// Writes a ZIP archive (deflated or stored entries, UTF-8 names) in one go: the archive
// replaces any file at the path only when Commit() succeeds.
class CZipWriter
{
public:
    explicit CZipWriter(const QString& zipPath);

    bool IsOpen() const { return m_bOk; }
    // Adds one entry; false (and the writer fails for good) when it cannot be written.
    bool AddFile(const QString& name, const QByteArray& content, const QDateTime& modified);
    // Writes the directory and replaces the target; false when anything failed.
    bool Commit();
    // Drops everything; the target stays as it was.
    void Cancel();

    static quint32 Crc32(const QByteArray& data);

private:
    struct STEntry
    {
        QByteArray name;
        quint16 method = 0;
        quint16 time = 0;
        quint16 date = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };

    bool Write(const QByteArray& bytes);

    QSaveFile m_file;
    QVector<STEntry> m_entries;
    quint64 m_nOffset = 0;
    bool m_bOk = false;
};
