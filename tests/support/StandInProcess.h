#pragma once

// The real stand-in (build/bin/cantora-standin) as a child process on a free loopback port,
// for end-to-end tests; it is ended (SIGTERM) when the object goes.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

struct STStandInProcess
{
    QProcess process;
    QByteArray output;
    QString origin;
    int waitMs = 60000;

    ~STStandInProcess()
    {
        // Ended as a user ends it, so it can stop its children and remove its files.
        process.terminate();
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished(waitMs);
        }
    }

    // Starts it with these switches and reads the origin it prints; false when it did not come up.
    bool start(const QStringList& extra = QStringList())
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra);
        if (!process.waitForStarted(waitMs))
            return false;
        const QDeadlineTimer deadline(waitMs);
        while (!output.contains('\n') && process.waitForReadyRead(int(deadline.remainingTime())))
            output += process.readAllStandardOutput();
        const int at = output.indexOf("http://");
        if (at < 0)
            return false;
        origin = QString::fromLatin1(output.mid(at, output.indexOf('\n', at) - at).trimmed());
        return true;
    }
};
