// bench_startup: how long the program takes to show its first window and how much memory it
// holds 5 s after its start, beside a bare QMainWindow program (bench_bare_window). Each run
// starts a fresh virtual display (Xvfb) and a fresh home folder; the first window mapped on
// the display, read from the X server, ends the time. The two programs take turns, so a
// loaded machine weighs on both alike. Against the loopback stand-in of the outside services,
// with the stand-in's singer list as the catalogue's cache, as tools/run starts the program.
//
//   bench_startup [runs per program, 9 by default]
#include "StandInProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMemoryAfterMs = 5000;
constexpr int kWindowDeadlineMs = 60000;

struct STRun
{
    double windowMs = -1;
    double rssMiB = -1;
};

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet children: their output would mix with the figures.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// The child's resident set in MiB, from the kernel's own count.
double RssMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// A fresh Xvfb; returns its pid and display name, or -1.
pid_t StartDisplay(std::string* display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                            {"PATH=/usr/bin:/bin"}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        Stop(pid);
        return -1;
    }
    *display = ":" + number;
    return pid;
}

STRun RunOnce(const std::string& program, const std::vector<std::string>& extraEnv)
{
    STRun run;
    std::string display;
    const pid_t xvfb = StartDisplay(&display);
    if (xvfb < 0)
        return run;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) {
        Stop(xvfb);
        return run;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);

    QTemporaryDir home;
    std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + home.path().toStdString(),
                                 "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8"};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    if (const char* pulse = std::getenv("PULSE_SERVER"))
        env.push_back(std::string("PULSE_SERVER=") + pulse);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    const Clock::time_point start = Clock::now();
    const pid_t child = Spawn({program}, env);
    if (child < 0) {
        XCloseDisplay(x);
        Stop(xvfb);
        return run;
    }
    // The first window mapped on the display.
    const int fd = ConnectionNumber(x);
    while (run.windowMs < 0) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && run.windowMs < 0)
                run.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (run.windowMs >= 0)
            break;
        const int left = kWindowDeadlineMs
                         - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (left <= 0 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, std::min(left, 100));
    }
    if (run.windowMs >= 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kMemoryAfterMs));
        run.rssMiB = RssMiB(child);
    }
    Stop(child);
    XCloseDisplay(x);
    Stop(xvfb);
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string("?");
}

// The singer list of the stand-in as the catalogue's cache beside the program, written whole.
bool WriteCatalogueCache(const QString& origin)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(origin + QStringLiteral("/singers_list"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                                            : QByteArray();
    delete reply;
    if (body.isEmpty())
        return false;
    QDir().mkpath(QStringLiteral(CANTORA_BIN_DIR "/Config"));
    QSaveFile file(QStringLiteral(CANTORA_BIN_DIR "/Config/cardInfo.json"));
    return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.flush() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    STStandInProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "bench_startup: the stand-in did not start\n");
        return 1;
    }
    if (!WriteCatalogueCache(standin.origin)) {
        std::fprintf(stderr, "bench_startup: the stand-in's singer list could not be cached\n");
        return 1;
    }
    const std::string origin = standin.origin.toStdString();
    std::vector<std::string> serviceEnv;
    for (const char* name : {"CANTORA_AI_ORIGIN", "CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN",
                             "CANTORA_UPDATE_ORIGIN", "CANTORA_CONFIG_ORIGIN", "CANTORA_UPLOAD_ORIGIN"})
        serviceEnv.push_back(std::string(name) + "=" + origin);
    serviceEnv.push_back("CANTORA_REACHABILITY_HOST=localhost");

    const std::string bare = BENCH_BIN_DIR "/bench_bare_window";
    const std::string cantora = CANTORA_BIN_DIR "/Cantora";
    std::vector<double> bareMs, bareMiB, appMs, appMiB;
    std::printf("start-up: %d runs per program, alternated; load before: %s\n", runs, Load().c_str());
    for (int i = 0; i < runs; ++i) {
        const STRun b = RunOnce(bare, {});
        const STRun c = RunOnce(cantora, serviceEnv);
        if (b.windowMs < 0 || c.windowMs < 0 || b.rssMiB < 0 || c.rssMiB < 0) {
            std::fprintf(stderr, "bench_startup: run %d failed (bare %.0f ms, program %.0f ms)\n", i + 1, b.windowMs,
                         c.windowMs);
            return 1;
        }
        std::printf("  run %d: bare %6.1f ms %6.1f MiB   program %6.1f ms %6.1f MiB\n", i + 1, b.windowMs, b.rssMiB,
                    c.windowMs, c.rssMiB);
        std::fflush(stdout);
        bareMs.push_back(b.windowMs);
        bareMiB.push_back(b.rssMiB);
        appMs.push_back(c.windowMs);
        appMiB.push_back(c.rssMiB);
    }
    const auto range = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::make_pair(*lo, *hi);
    };
    std::printf("first window  bare median %7.1f ms (%.1f-%.1f), program median %7.1f ms (%.1f-%.1f)\n",
                Median(bareMs), range(bareMs).first, range(bareMs).second, Median(appMs), range(appMs).first,
                range(appMs).second);
    std::printf("RSS after 5 s bare median %7.1f MiB (%.1f-%.1f), program median %7.1f MiB (%.1f-%.1f)\n",
                Median(bareMiB), range(bareMiB).first, range(bareMiB).second, Median(appMiB), range(appMiB).first,
                range(appMiB).second);
    std::printf("ratio first window %.2f (target <= 1.25), ratio RSS %.2f (target <= 1.15)\n",
                Median(appMs) / Median(bareMs), Median(appMiB) / Median(bareMiB));
    std::printf("load after: %s\n", Load().c_str());
    return 0;
}
