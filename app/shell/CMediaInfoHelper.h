#pragma once

#include <QString>

// The playing time of an audio file, read by MediaInfoLib, which is loaded at run time.
class CMediaInfoHelper
{
public:
    // The library is looked for by libraryName beside the executable first, then by the
    // system's search; tests name one that is not there to see the missing-library path.
    explicit CMediaInfoHelper(QString libraryName = QStringLiteral("mediainfo"));

    // Milliseconds of the first audio stream; 0 when it cannot be read.
    qint64 GetAudioDuration(const QString& path);

private:
    QString m_libraryName;
};
