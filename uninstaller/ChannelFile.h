#pragma once

#include <QString>
#include <functional>

// Where ReadChannelFile takes its times from; tests replace both, since a file's birth time
// cannot be set.
struct STChannelClock
{
    // Seconds since 1970.
    std::function<qint64()> now;
    // Seconds since 1970 at which the file at path came to be.
    std::function<qint64(const QString& path)> createdTime;
};

// The system clock, and a file's birth time (its last modification where the file system
// keeps no birth time).
STChannelClock SystemChannelClock();

// Channel files larger than this are not channel files.
constexpr qint64 kMaxChannelFileBytes = 4096;

// The channel of an installation: the content of the older of the install directory's files
// "custom" and "domain", without line breaks; empty when neither or both of the same age are
// there. Only regular files (not links) up to kMaxChannelFileBytes count.
QString ReadChannelFile(const QString& installDir);
QString ReadChannelFile(const QString& installDir, const STChannelClock& clock);
