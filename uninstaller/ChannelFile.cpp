/*
 * Works out an installation's channel from two small files in its directory. Each file gets a
 * time, with a value just ahead of now standing in for one that is missing or unsuitable, and the
 * one with the earlier time is read. The text is then reduced to a single line.
 */
#include "ChannelFile.h"

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

STChannelClock SystemChannelClock()
{
    STChannelClock clock;
    clock.now = [] { return QDateTime::currentSecsSinceEpoch(); };
    clock.createdTime = [](const QString& path) {
        const QFileInfo info(path);
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth.toSecsSinceEpoch() : info.lastModified().toSecsSinceEpoch();
    };
    return clock;
}

QString ReadChannelFile(const QString& installDir)
{
    return ReadChannelFile(installDir, SystemChannelClock());
}

QString ReadChannelFile(const QString& installDir, const STChannelClock& clock)
{
    if (installDir.isEmpty() || !clock.now || !clock.createdTime)
        return QString();

    // Ten seconds ahead, so a file that is there is always older than one that is not.
    const qint64 now = clock.now() + 10;
    const QString customPath = installDir + QStringLiteral("/custom");
    const QString domainPath = installDir + QStringLiteral("/domain");
    auto timeOf = [&](const QString& path) {
        return Platform::IsSmallRegularFile(path, kMaxChannelFileBytes) ? clock.createdTime(path) : now;
    };
    const qint64 customTime = timeOf(customPath);
    const qint64 domainTime = timeOf(domainPath);

    QString chosen;
    // With a clock at 1000, an absent file counts as 1010, so a "custom" made at 400 wins over a
    // missing "domain". Two absent files tie at 1010 and end in the last branch.
    if (customTime < domainTime) {
        chosen = customPath;
    } else if (domainTime < customTime) {
        chosen = domainPath;
    } else {
        qDebug() << "customCreatedTimeT == domainCreatedTimeT" << now;
        return QString();
    }

    QByteArray bytes;
    if (!Platform::ReadSmallRegularFile(chosen, kMaxChannelFileBytes, &bytes))
        return QString();
    // Content ends at the first NUL byte, so "abc\0def" gives "abc".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString channel = QString::fromUtf8(bytes);
    channel.remove(QLatin1Char('\r'));
    channel.remove(QLatin1Char('\n'));
    qDebug() << chosen << channel;
    return channel;
}
