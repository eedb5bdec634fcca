#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Names the machine's sound server in PULSE_SERVER, once, for tests that move HOME and the
// runtime folder, where the sound client would otherwise look for it. False when no server
// answers (tools/audio-null-sink starts one).
inline bool PinSoundServer(int waitMs)
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!info.waitForFinished(waitMs) || info.exitCode() != 0)
        return false;
    for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Server String: "))
            qputenv("PULSE_SERVER", line.mid(int(qstrlen("Server String: "))).trimmed());
    }
    return true;
}
