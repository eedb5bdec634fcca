#pragma once

#include <QString>

namespace Platform {

// The serial number of the disk the root file system lies on (a partition's is its disk's),
// as the device manager recorded it, else as the kernel reports it; empty when unknown.
QString SystemDiskSerialNumber();

// The same for the block device major:minor, looked up in a kernel block-device folder laid
// out like "/sys/dev/block" and a device-manager record folder laid out like "/run/udev/data"
// (tests lay out their own).
QString DiskSerialNumberOf(unsigned int major, unsigned int minor, const QString& blockDeviceDir,
                           const QString& deviceRecordDir);

} // namespace Platform
