#pragma once

#include <QString>

// The playing time of an audio file, read by MediaInfoLib, which is loaded at run time.
class CMediaInfoHelper
{
public:
    // Milliseconds of the first audio stream; 0 when it cannot be read.
    qint64 GetAudioDuration(const QString& path);

    // The library is looked for beside the executable first, then by the system's search.
    // Tests name a library that is not there to see the missing-library path.
    static void SetLibraryName(const QString& name);
    static QString LibraryName();
};
