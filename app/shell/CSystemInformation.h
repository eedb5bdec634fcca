#pragma once

#include <QPair>
#include <QString>

// What the tool services report about the machine, through the platform layer and Qt.
class CSystemInformation
{
public:
    // Physical cores and logical processors; (0, 0) when they cannot be read.
    static QPair<int, int> CpuCoreCounts();

    // The system's name, kernel and architecture joined with " , ", computed once per process;
    // "Computer OS: UnKnown" when the system does not name itself.
    static QString OsName();
    // OsName, the release number and the kernel version, joined with " , ".
    static QString OsVersionText();
};
