#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

class QZipWriter;

// Writes a ZIP archive in one go through Qt's own ZIP writer: UTF-8 entry names, each entry
// deflated unless that would not make it smaller, stamped with the time it was added. The
// archive is built in memory and replaces any file at the path only when Commit() succeeds.
// No ZIP64: the contents together may not pass the cap given (1 GiB unless told otherwise).
class CZipWriter
{
public:
    static constexpr qint64 kDefaultMaxContentBytes = qint64(1) << 30;
    static constexpr int kMaxEntries = 0xFFFF;

    explicit CZipWriter(const QString& zipPath, qint64 maxContentBytes = kDefaultMaxContentBytes);
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    // False when the target cannot be written, and after any failure.
    bool IsOpen() const { return m_bOk; }
    // Room left under the cap for the contents of further entries.
    qint64 Room() const { return m_nMaxContentBytes - m_nContentBytes; }
    // Adds one entry; false (and the writer fails for good) for an empty name or one longer
    // than a ZIP name may be, past the cap or the entry count, or when the writer has failed.
    bool AddFile(const QString& name, const QByteArray& content);
    // Writes the directory and replaces the target; false when anything failed.
    bool Commit();
    // Drops everything; the target stays as it was.
    void Cancel();

private:
    QSaveFile m_file;
    QBuffer m_buffer;
    std::unique_ptr<QZipWriter> m_pZip;
    qint64 m_nMaxContentBytes = 0;
    qint64 m_nContentBytes = 0;
    int m_nEntries = 0;
    bool m_bOk = false;
};
