#pragma once

// Records what one of this process's output streams plays (other programs may
// play into the same server meanwhile), or all that a sink plays, as 16 kHz mono,
// with parec on the sound server the process uses (PULSE_SERVER included).
//
// The server hands a recorder only what its sink can no longer take back, so
// sound that the sink drops (a stream closed before its sound was played) is
// never recorded: what was recorded is what was heard.

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>

class CMonitorRecording
{
public:
    static constexpr int kRate = 16000;
    static constexpr int kWindowMs = 10;

    // The index of this process's newest playback stream, or -1. A stream closed
    // just before may still be listed; indices only grow.
    static int OwnStream()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10000))
            return -1;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        int index = -1;
        int newest = -1;
        for (const QString& raw : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Sink Input #")))
                index = line.mid(12).toInt();
            else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid))
                newest = qMax(newest, index);
        }
        return newest;
    }

    // `latencyMs` 0 leaves the recorder at the server's default, which asks the
    // sink for no lower latency than it has: the play-out is then the one a user
    // gets. A small value lowers the sink's latency for as long as it records.
    bool Start(int stream, int latencyMs = 0)
    {
        return Launch({QStringLiteral("--monitor-stream=%1").arg(stream)}, latencyMs);
    }
    // Everything a source records (a sink's monitor: all that the sink plays), at
    // the server's default latency.
    bool StartSource(const QString& source) { return Launch({QStringLiteral("--device=%1").arg(source)}, 0); }
    ~CMonitorRecording()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 RecordedMs() const { return qint64(m_pcm.size()) / 2 * 1000 / kRate; }
    // Milliseconds of the recording that hold sound (10 ms windows above a floor).
    qint64 LoudMs() const
    {
        const int window = kRate * kWindowMs / 1000;
        const auto* samples = reinterpret_cast<const qint16*>(m_pcm.constData());
        const int count = m_pcm.size() / 2;
        qint64 loud = 0;
        for (int start = 0; start + window <= count; start += window) {
            double energy = 0.0;
            for (int i = start; i < start + window; ++i)
                energy += double(samples[i]) * samples[i];
            if (std::sqrt(energy / window) > 500.0)
                loud += kWindowMs;
        }
        return loud;
    }

private:
    bool Launch(QStringList args, int latencyMs)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_pcm.append(m_process.readAllStandardOutput()); });
        args << QStringLiteral("--raw") << QStringLiteral("--format=s16le") << QStringLiteral("--rate=%1").arg(kRate)
             << QStringLiteral("--channels=1");
        if (latencyMs > 0)
            args << QStringLiteral("--latency-msec=%1").arg(latencyMs);
        m_process.start(QStringLiteral("parec"), args);
        return m_process.waitForStarted(10000);
    }

    QProcess m_process;
    QByteArray m_pcm;
};
