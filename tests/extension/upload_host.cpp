// A small host of the upload client, for what only a separate process can show: a request
// that cannot connect, an application that quits with a request in flight, and the memory
// a large upload takes. The service's origin comes from CANTORA_UPLOAD_ORIGIN.
//
//   upload_host sync-upload <file>      uploads a small file, then <file>; prints result=N and the
//                                       peak resident memory around the second upload
//   upload_host async-upload <file>     prints callback=N for each callback, then exits
//   upload_host sync-query              prints result=N
//   upload_host async-query             prints callback=N for each callback, then exits
//   upload_host quit-in-flight <file>   starts an upload, prints "started", quits on a line on stdin
#include "Upload/CUploadFileInterFace.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Peak resident set size of this process in KiB, from the kernel.
long VmHWM()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void Print(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString dddd = QStringLiteral("host");
    const QString dir = QStringLiteral("Cantora");

    if (mode == "sync-upload") {
        // A first small upload sets up the network stack, whose memory is not the file's.
        QFile small(file + QStringLiteral(".warm-up"));
        if (!small.open(QIODevice::WriteOnly) || small.write("w") != 1)
            return 3;
        small.close();
        std::printf("warm_up=%d\n", CUploadFileInterFace::UploadFile(dddd, small.fileName(), dir, 0));
        std::printf("vmhwm_before=%ld\n", VmHWM());
        const int result = CUploadFileInterFace::UploadFile(dddd, file, dir, 0);
        std::printf("vmhwm_after=%ld\nresult=%d\n", VmHWM(), result);
        return 0;
    }
    if (mode == "sync-query") {
        QString text = QStringLiteral("unchanged");
        std::printf("result=%d\n", CUploadFileInterFace::SendQuery(text, dddd, dir, 0));
        return 0;
    }
    if (mode == "async-upload" || mode == "async-query") {
        const auto done = [](int result) {
            std::printf("callback=%d\n", result);
            std::fflush(stdout);
            // Later events still run, so a second callback would show.
            QTimer::singleShot(0, qApp, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
        };
        const int sent =
            mode == "async-upload"
                ? CUploadFileInterFace::UploadFile(dddd, file, dir, 0, done)
                : CUploadFileInterFace::SendQuery(dddd, dir, 0, [done](int r, const QString&) { done(r); });
        std::printf("sent=%d\n", sent);
        if (sent != 0)
            return 0;
        return app.exec();
    }
    if (mode == "quit-in-flight") {
        const int sent = CUploadFileInterFace::UploadFile(dddd, file, dir, 0, [](int result) {
            std::printf("callback=%d\n", result);
            std::fflush(stdout);
        });
        std::printf("sent=%d\n", sent);
        Print("started\n");
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        const int code = app.exec();
        Print("loop ended\n");
        return code;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
