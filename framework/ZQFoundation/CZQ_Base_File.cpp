#include "CZQ_Base_File.h"

#include "platform/FileProbe.h"

#include <QByteArray>
#include <QFile>

namespace {

// Built from two pieces so that this reader's own binary does not hold the whole marker.
QByteArray Marker()
{
    return QByteArray("ZQ-FILE-") + QByteArray("VERSION:");
}

constexpr qint64 kBlockSize = 1024 * 1024;
constexpr int kMaxVersionLength = 32;
// Binaries are big but bounded; a huge file is not scanned to its end.
constexpr qint64 kMaxScanBytes = qint64(1024) * 1024 * 1024;

bool IsVersionText(const QByteArray& text)
{
    if (text.isEmpty() || !(text.at(0) >= '0' && text.at(0) <= '9'))
        return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.'
                        || c == '-' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QString CZQ_Base_File::GetFileVersion(const QString& path)
{
    // Any path a host passes: a pipe or device there must not block the caller.
    QFile file;
    if (!Platform::OpenRegularFileForReading(file, path))
        return QString();

    const QByteArray marker = Marker();
    // A marker and its version may straddle two blocks: keep enough of the previous block.
    const int keep = marker.size() + kMaxVersionLength + 1;
    QByteArray buffer;
    qint64 scanned = 0;

    while (scanned < kMaxScanBytes) {
        const QByteArray block = file.read(kBlockSize);
        const bool atEnd = block.isEmpty();
        scanned += block.size();
        buffer += block;

        int from = 0;
        for (;;) {
            const int hit = buffer.indexOf(marker, from);
            if (hit < 0)
                break;
            from = hit + 1;
            const int start = hit + marker.size();
            const int windowEnd = qMin(buffer.size(), start + kMaxVersionLength + 1);
            int nul = -1;
            for (int i = start; i < windowEnd; ++i) {
                if (buffer.at(i) == '\0') {
                    nul = i;
                    break;
                }
            }
            if (nul < 0)
                continue; // cut off here: the kept tail sees it again with the next block
            const QByteArray text = buffer.mid(start, nul - start);
            if (IsVersionText(text))
                return QString::fromLatin1(text);
        }

        if (atEnd)
            break;
        if (buffer.size() > keep)
            buffer = buffer.right(keep);
    }
    return QString();
}
