#pragma once

#include <QByteArray>
#include <QPair>

namespace Platform {

// Physical cores and logical processors of this machine, as the kernel lists them; (0, 0)
// when the list cannot be read.
QPair<int, int> CpuCoreCounts();

// Physical cores and logical processors in the kernel's processor list text: one block per
// logical processor, a core a distinct (physical id, core id) pair; a list without core ids
// counts one core per processor.
QPair<int, int> ParseCpuInfo(const QByteArray& text);

} // namespace Platform
