/*
 * Supplies media to the tests: fixture paths are joined to a directory fixed at build time, and
 * the ramp WAV is written header first, then one second of frames at a time, which keeps memory
 * small for long files. A failed write returns false and can leave a partial file.
 */
#include "CTestMedia.h"

#include <QFile>
#include <QtEndian>

#include <vector>

QString CTestMedia::Fixture(const QString& name)
{
    return QStringLiteral(MELVANE_FIXTURES_DIR "/") + name;
}

bool CTestMedia::WriteTimeRampWav(const QString& path, int sampleRate, int channels, int seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 frames = quint32(sampleRate) * quint32(seconds);
    const quint32 dataBytes = frames * quint32(channels) * 2;
    QByteArray header;
    auto u32 = [&header](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&le), 4);
    };
    auto u16 = [&header](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&le), 2);
    };
    header.append("RIFF");
    // 36 is the header after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // chunk's head.
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * quint32(channels) * 2);
    u16(quint16(channels * 2));
    u16(16);
    header.append("data");
    u32(dataBytes);
    if (file.write(header) != header.size())
        return false;
    std::vector<qint16> block;
    for (quint32 start = 0; start < frames; start += quint32(sampleRate)) {
        const quint32 count = qMin<quint32>(quint32(sampleRate), frames - start);
        block.assign(size_t(count) * size_t(channels), 0);
        // At 8000 Hz frame 4000 holds 500. Times above 32767 ms do not fit the sample and wrap.
        for (quint32 i = 0; i < count; ++i)
            block[size_t(i) * size_t(channels)] = qToLittleEndian(qint16(qint64(start + i) * 1000 / sampleRate));
        const qint64 bytes = qint64(block.size() * sizeof(qint16));
        if (file.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes)
            return false;
    }
    // Buffered bytes may fail only here.
    return file.flush();
}
