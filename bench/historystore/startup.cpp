// bench_historystart: how long the real program takes to show its main window with an empty
// history and with a long one (100,000 records unless given), measured in one run, the two
// cases alternating. Needs an X display (run it under xvfb-run); the window counts as shown
// when the X server maps a top-level window at least 1000 pixels wide. Every start gets a
// fresh temporary HOME and runtime folder; outside services point at a closed local port,
// so nothing is sent anywhere. Usage: bench_historystart <path of Cantora> [records] [rounds]
#include "LongHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <sys/select.h>
#include <vector>

namespace {

const QString kHistoryFolder = QStringLiteral("AppData/Local/welbrixSet");

// Milliseconds from the start to the main window's map; -1 when it never came.
double StartOnce(Display* display, const QString& program, const QByteArray& history)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    if (!home.isValid() || !runtime.isValid())
        return -1;
    if (!history.isEmpty()) {
        QDir(home.path()).mkpath(kHistoryFolder);
        QFile file(home.filePath(kHistoryFolder + QStringLiteral("/history.xml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(history) != history.size())
            return -1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* var : {"CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN", "CANTORA_AI_ORIGIN"})
        env.insert(QString::fromLatin1(var), QStringLiteral("http://127.0.0.1:9"));

    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True); // drop what came before this start

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted(30000))
        return -1;

    double shown = -1;
    const int fd = ConnectionNumber(display);
    while (shown < 0 && timer.elapsed() < 120000 && process.state() == QProcess::Running) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width >= 1000) {
                shown = timer.nsecsElapsed() / 1e6;
                break;
            }
        }
        if (shown >= 0)
            break;
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{0, 20000};
        select(fd + 1, &read, nullptr, nullptr, &wait);
    }
    process.kill();
    process.waitForFinished(30000);
    return shown;
}

void Print(const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-28s median %8.1f ms   range %8.1f .. %8.1f ms   (%zu starts)\n", name, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path of Cantora> [records] [rounds]\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int records = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;
    const int rounds = argc > 3 ? QByteArray(argv[3]).toInt() : 5;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }

    QByteArray history;
    {
        QTemporaryDir dir;
        if (!dir.isValid() || !WriteLongHistory(dir.path(), records))
            return 3;
        QFile file(dir.filePath(QStringLiteral("history.xml")));
        if (!file.open(QIODevice::ReadOnly))
            return 3;
        history = file.readAll();
    }
    std::printf("history of %d records, %lld bytes\n", records, static_cast<long long>(history.size()));

    std::vector<double> empty;
    std::vector<double> full;
    for (int round = 0; round < rounds; ++round) {
        const double a = StartOnce(display, program, QByteArray());
        const double b = StartOnce(display, program, history);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "round %d: the window did not show\n", round);
            return 4;
        }
        empty.push_back(a);
        full.push_back(b);
    }
    Print("empty history", empty);
    Print("long history", full);
    std::sort(empty.begin(), empty.end());
    std::sort(full.begin(), full.end());
    std::printf("long / empty (medians)       %.2f\n", full[full.size() / 2] / empty[empty.size() / 2]);
    XCloseDisplay(display);
    return 0;
}
