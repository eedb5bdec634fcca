#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>

// What the tool services report about the machine, read from /proc and through Qt.
class CSystemInformation
{
public:
    // Physical cores and logical processors from /proc/cpuinfo; (0, 0) when it cannot be read.
    static QPair<int, int> CpuCoreCounts();
    // Parses the text of /proc/cpuinfo (exposed for tests).
    static QPair<int, int> ParseCpuInfo(const QByteArray& text);

    // The system's name, kernel and architecture joined with " , ", computed once per process;
    // "Computer OS: UnKnown" when the system does not name itself.
    static QString OsName();
    // OsName, the release number and the kernel version, joined with " , ".
    static QString OsVersionText();
};
