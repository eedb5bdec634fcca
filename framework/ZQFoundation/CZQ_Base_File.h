#pragma once

#include <QString>

// File helpers of the foundation library.
class CZQ_Base_File
{
public:
    // The dotted version text that ZQ_DEFINE_FILE_VERSION embedded in the binary at path
    // (see ZQFileVersion.h); empty when the file cannot be read or holds no marker.
    static QString GetFileVersion(const QString& path);
};
