// bench_coverupload: what a cover upload costs the program in memory.
//
//   bench_coverupload [--mib N]
//
// Makes an N MiB file (20 by default, the largest song the program accepts), starts the
// stand-in program and sends the file through the AI service client as a cover upload, then
// prints the upload time and how far the process's peak resident memory rose above what it
// used before. The upload is streamed from disk, so the rise should stay far below the file
// size. The stand-in answers with a failure once it has read the whole upload, so no cover is
// transcoded and the figure is the upload's alone.
#include "CRequestNetworkData.h"
#include "IRequestCallBack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A field of /proc/self/status in KiB, -1 when missing.
long long StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets the peak start again from the current resident size.
bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class CWaiter : public IRequestCallBack
{
public:
    QEventLoop loop;
    qint64 error = -1;
    int OnCallBackData(int, qint64 e, const QString*) override
    {
        error = e;
        loop.quit();
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int mib = 20;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--mib"));
    if (at > 0 && at + 1 < args.size())
        mib = qBound(1, args[at + 1].toInt(), 60);

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/song.bin");
    {
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "bench_coverupload: cannot make the upload file\n");
            return 1;
        }
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < mib; ++i) {
            for (int j = 0; j < block.size(); ++j)
                block[j] = char((i * 131 + j * 7) & 0xff);
            if (file.write(block) != block.size()) {
                std::fprintf(stderr, "bench_coverupload: cannot write the upload file\n");
                return 1;
            }
        }
    }

    QProcess standIn;
    standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standIn.start(
        QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cover-fail"), QStringLiteral("1000")});
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (!output.contains('\n') && standIn.waitForReadyRead(int(deadline.remainingTime())))
        output += standIn.readAllStandardOutput();
    const int http = output.indexOf("http://");
    if (http < 0) {
        std::fprintf(stderr, "bench_coverupload: the stand-in did not start\n");
        return 1;
    }
    qputenv("CANTORA_AI_ORIGIN", output.mid(http, output.indexOf('\n', http) - http).trimmed());

    STTaskParam param;
    param.filePath = path;
    param.email = QStringLiteral("bench@example.com");
    param.singerId = 1;
    CRequestNetworkData* client = CRequestNetworkData::GetInstance();

    // A small upload first, so the network stack's one-time set-up is not counted.
    {
        QFile small(dir.path() + QStringLiteral("/small.bin"));
        if (!small.open(QIODevice::WriteOnly) || small.write(QByteArray(4096, 'x')) != 4096)
            return 1;
        small.close();
        STTaskParam warm = param;
        warm.filePath = small.fileName();
        CWaiter waiter;
        client->SendCoverRequest(warm, &waiter);
        waiter.loop.exec();
    }

    const long long before = StatusKiB("VmRSS");
    const bool reset = ResetPeak();
    QElapsedTimer timer;
    timer.start();
    CWaiter waiter;
    client->SendCoverRequest(param, &waiter);
    waiter.loop.exec();
    const qint64 ms = timer.elapsed();
    const long long peak = StatusKiB("VmHWM");

    std::printf("upload:              %d MiB, answered with error %lld after %lld ms (%.1f MiB/s)\n", mib,
                static_cast<long long>(waiter.error), static_cast<long long>(ms), ms > 0 ? mib * 1000.0 / ms : 0.0);
    std::printf("resident before:     %lld KiB\n", before);
    std::printf("peak during upload:  %lld KiB%s\n", peak, reset ? "" : " (peak since start: reset not allowed)");
    std::printf("peak rise:           %lld KiB (%.1f %% of the file)\n", peak - before,
                100.0 * double(peak - before) / (mib * 1024.0));
    standIn.kill();
    standIn.waitForFinished(5000);
    return 0;
}
