/*
 * Finds a disk's serial number from a device's major and minor numbers; SystemDiskSerialNumber
 * passes those of the file system at "/". DiskSerialNumberOf tries the device manager's record of
 * the device, then that of its whole disk, then two serial files in the disk's kernel folder, and
 * stops at the first non-empty answer. A failed read counts as empty text, so it just leads on to
 * the next source.
 */
#include "platform/DiskSerial.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr qint64 kMaxRecordBytes = 64 * 1024;

QString ReadSmallText(const QString& path)
{
    QByteArray bytes;
    if (!Platform::ReadSmallRegularFile(path, kMaxRecordBytes, &bytes))
        return QString();
    return QString::fromUtf8(bytes);
}

// The device manager's record of a block device names its serial as "E:ID_SERIAL_SHORT=…".
QString SerialFromRecord(const QString& recordDir, unsigned int major, unsigned int minor)
{
    const QString record = ReadSmallText(QStringLiteral("%1/b%2:%3").arg(recordDir).arg(major).arg(minor));
    QString serial;
    const QStringList lines = record.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("E:ID_SERIAL_SHORT=")))
            return line.mid(18).trimmed();
        // The first full serial is only a fallback: the search goes on, since a short one further
        // down wins.
        if (line.startsWith(QLatin1String("E:ID_SERIAL=")) && serial.isEmpty())
            serial = line.mid(12).trimmed();
    }
    return serial;
}

} // namespace

namespace Platform {

QString DiskSerialNumberOf(unsigned int major, unsigned int minor, const QString& blockDeviceDir,
                           const QString& deviceRecordDir)
{
    QString serial = SerialFromRecord(deviceRecordDir, major, minor);
    // A partition's serial is its disk's: the kernel's folder of a partition lies in its disk's.
    const QString device = QStringLiteral("%1/%2:%3").arg(blockDeviceDir).arg(major).arg(minor);
    QString disk = device;
    // The numbered entry is a link into the device tree, so ".." must be resolved by the kernel,
    // not by tidying the text, to reach the disk.
    if (QFile::exists(device + QStringLiteral("/partition")))
        disk = device + QStringLiteral("/..");
    if (serial.isEmpty()) {
        // For partition 8:1 the disk's dev file may read "8:0", which leads to the record b8:0.
        const QStringList parts = ReadSmallText(disk + QStringLiteral("/dev")).trimmed().split(QLatin1Char(':'));
        if (parts.size() == 2)
            serial = SerialFromRecord(deviceRecordDir, parts[0].toUInt(), parts[1].toUInt());
    }
    if (serial.isEmpty())
        serial = ReadSmallText(disk + QStringLiteral("/device/serial"));
    if (serial.isEmpty())
        serial = ReadSmallText(disk + QStringLiteral("/serial"));
    return serial.trimmed();
}

QString SystemDiskSerialNumber()
{
    struct stat st;
    if (::stat("/", &st) != 0)
        return QString();
    return DiskSerialNumberOf(::major(st.st_dev), ::minor(st.st_dev), QStringLiteral("/sys/dev/block"),
                              QStringLiteral("/run/udev/data"));
}

} // namespace Platform
