// bench_startup: how long the program takes to show its first window and how much memory it
// holds 5 s after its start, beside a bare QMainWindow program (bench_bare_window), once with
// Qt's defaults and once making the program's own choice of raster windows (no OpenGL). Each run
// starts a fresh virtual display (Xvfb), home and runtime folder; the first window mapped on
// the display, read from the X server, ends the time. The two programs take turns, so a
// loaded machine weighs on both alike. Against the loopback stand-in of the outside services,
// with the stand-in's singer list as the catalogue's cache, as tools/run starts the program, or
// with a full one.
// Every child runs in a process group of its own, which is ended whole after each run and when
// the bench itself is stopped, so nothing it started outlives it.
//
//   bench_startup [runs per program, 9 by default] [--full-catalogue]
//   bench_startup --instructions [--full-catalogue]
//       the machine instructions each program's main thread runs up to its first window
//       (callgrind, counted up to the call that maps it), once each: a figure the machine's
//       load does not change
//   --full-catalogue: the catalogue's cache holds a 2,000-voice singer list, written again
//       before every start of the program (each start replaces it with the stand-in's list)
#include "SingerList.h"
#include "SoundServer.h"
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
    int exitStatus = -1; // when the program ended before its window: its exit status
};

// The process groups of the children alive now, ended by the signal handler when the bench is
// stopped (Ctrl-C, a time limit): a program left behind would hold the single-instance name.
std::atomic<pid_t> g_liveGroups[4];
// The stand-in is a QProcess, in the bench's own group: ended by its pid.
std::atomic<pid_t> g_standIn{0};

void Track(pid_t group)
{
    for (std::atomic<pid_t>& slot : g_liveGroups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group))
            return;
    }
}

void Untrack(pid_t group)
{
    for (std::atomic<pid_t>& slot : g_liveGroups) {
        pid_t expected = group;
        slot.compare_exchange_strong(expected, 0);
    }
}

extern "C" void OnStopSignal(int signal)
{
    for (std::atomic<pid_t>& slot : g_liveGroups) {
        const pid_t group = slot.load();
        if (group > 0)
            kill(-group, SIGKILL);
    }
    if (const pid_t standIn = g_standIn.load(); standIn > 0)
        kill(standIn, SIGKILL);
    _exit(128 + signal);
}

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
    // A group of its own, so whatever the child starts ends with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    Track(pid);
    return pid;
}

bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Asks the child to end (the program ends its session in order and lets go of its name), gives
// it five seconds, then ends its whole group and reaps it. Returns the child's wait status.
int Stop(pid_t pid)
{
    if (pid <= 0)
        return -1;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 500 && !HasEnded(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The leader's group outlives it while a descendant is left: kill before reaping.
    kill(-pid, SIGKILL);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Untrack(pid);
    return status;
}

// The processes that run this very program file, but for the one given.
std::vector<pid_t> OthersRunning(const std::string& program, pid_t except)
{
    std::vector<pid_t> found;
    char wanted[4096];
    const std::string target = [&]() {
        char resolved[4096];
        return realpath(program.c_str(), resolved) ? std::string(resolved) : program;
    }();
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0 || pid == except)
            continue;
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t len = readlink(link.c_str(), wanted, sizeof wanted - 1);
        if (len <= 0)
            continue;
        wanted[len] = 0;
        if (target == wanted)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::string PidList(const std::vector<pid_t>& pids)
{
    std::string text;
    for (const pid_t pid : pids)
        text += (text.empty() ? "" : ", ") + std::to_string(pid);
    return text;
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

// One start of argv[0] on a fresh display and home. With memoryAfterMs 0 the run ends once the
// first window is mapped, without reading the memory.
STRun RunOnce(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              int deadlineMs = kWindowDeadlineMs, int memoryAfterMs = kMemoryAfterMs)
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

    // A session of its own: home and runtime folder. The single-instance name lives in the
    // runtime folder; a shared one would make a run fail whenever another bench or a test of
    // any build folder runs the program at the same time.
    QTemporaryDir home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::vector<std::string> env{"DISPLAY=" + display,
                                 "HOME=" + home.path().toStdString(),
                                 "XDG_RUNTIME_DIR=" + runtime.path().toStdString(),
                                 "PATH=/usr/bin:/bin",
                                 "QT_QPA_PLATFORM=xcb",
                                 "LANG=C.UTF-8"};
    if (const char* pulse = std::getenv("PULSE_SERVER"))
        env.push_back(std::string("PULSE_SERVER=") + pulse);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    const Clock::time_point start = Clock::now();
    const pid_t child = Spawn(argv, env);
    if (child < 0) {
        XCloseDisplay(x);
        Stop(xvfb);
        return run;
    }
    // The first window mapped on the display.
    const int fd = ConnectionNumber(x);
    bool ended = false;
    while (run.windowMs < 0) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && run.windowMs < 0)
                run.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (run.windowMs >= 0)
            break;
        const int left =
            deadlineMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (left <= 0 || (ended = HasEnded(child)))
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, std::min(left, 100));
    }
    if (run.windowMs >= 0 && memoryAfterMs > 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(memoryAfterMs));
        run.rssMiB = RssMiB(child);
    }
    const int status = Stop(child);
    if (ended && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    XCloseDisplay(x);
    Stop(xvfb);
    return run;
}

// Why a run of the program failed, in words.
void ReportFailure(const char* what, const STRun& run, const std::string& cantora)
{
    if (run.exitStatus == 255) {
        // main's -1: another copy holds the single-instance name.
        const std::vector<pid_t> others = OthersRunning(cantora, getpid());
        std::fprintf(stderr,
                     "bench_startup: %s ended before its window with -1: its single-instance name is held by "
                     "another running copy of the program (%s%s); end it and run again\n",
                     what, others.empty() ? "one built elsewhere with the same name" : "pid ", PidList(others).c_str());
    } else if (run.exitStatus >= 0) {
        std::fprintf(stderr, "bench_startup: %s ended before its window with status %d\n", what, run.exitStatus);
    } else {
        std::fprintf(stderr, "bench_startup: %s showed no window within the time allowed\n", what);
    }
}

// Callgrind's count of the instructions the main (GUI) thread runs up to its first call that
// maps a window: the work that stands between the start and the window. The dump is taken by
// that thread alone; helper threads are counted at the end, not here.
long long InstructionsToWindow(const std::vector<std::string>& program, const std::vector<std::string>& extraEnv,
                               const char* what, const std::string& cantora)
{
    QTemporaryDir work;
    const std::string out = work.path().toStdString() + "/callgrind.out";
    std::vector<std::string> argv{"/usr/bin/valgrind", "--tool=callgrind", "--separate-threads=yes",
                                  "--dump-before=xcb_map_window", "--callgrind-out-file=" + out};
    argv.insert(argv.end(), program.begin(), program.end());
    const STRun run = RunOnce(argv, extraEnv, 20 * kWindowDeadlineMs, 0);
    if (run.windowMs < 0) {
        ReportFailure(what, run, cantora);
        return -1;
    }
    // The first dump of thread 1, main's.
    QFile dump(QString::fromStdString(out + ".1-01"));
    if (!dump.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : dump.readAll().split('\n')) {
        if (line.startsWith("totals:"))
            return line.mid(7).trimmed().toLongLong();
    }
    return -1;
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

// A singer list as the catalogue's cache beside the program, written whole.
bool WriteCacheFile(const QByteArray& body)
{
    QDir().mkpath(QStringLiteral(CANTORA_BIN_DIR "/Config"));
    QSaveFile file(QStringLiteral(CANTORA_BIN_DIR "/Config/cardInfo.json"));
    return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.flush() && file.commit();
}

// The stand-in's singer list as that cache.
bool WriteCatalogueCache(const QString& origin)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(origin + QStringLiteral("/singers_list"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body =
        reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return !body.isEmpty() && WriteCacheFile(body);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool instructions = false;
    bool fullCatalogue = false;
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0) {
            instructions = true;
        } else if (std::strcmp(argv[i], "--full-catalogue") == 0) {
            fullCatalogue = true;
        } else if (std::atoi(argv[i]) > 0) {
            runs = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_startup [runs] [--full-catalogue] | --instructions [--full-catalogue]\n");
            return 2;
        }
    }

    struct sigaction stop = {};
    stop.sa_handler = &OnStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);

    const std::string bare = BENCH_BIN_DIR "/bench_bare_window";
    const std::string cantora = CANTORA_BIN_DIR "/Cantora";
    // A copy left running from this build folder holds the name every run would ask for.
    if (const std::vector<pid_t> others = OthersRunning(cantora, getpid()); !others.empty()) {
        std::fprintf(stderr,
                     "bench_startup: %s already runs (pid %s) and holds the single-instance name; end it and run "
                     "again\n",
                     cantora.c_str(), PidList(others).c_str());
        return 1;
    }

    // The sound client would look for the server in the run's own runtime folder.
    PinSoundServer(10000);
    STStandInProcess standin;
    const bool started = standin.start();
    g_standIn = pid_t(standin.process.processId());
    if (!started) {
        std::fprintf(stderr, "bench_startup: the stand-in did not start\n");
        return 1;
    }
    if (!WriteCatalogueCache(standin.origin)) {
        std::fprintf(stderr, "bench_startup: the stand-in's singer list could not be cached\n");
        return 1;
    }
    // With --full-catalogue, the list written as the cache before every start of the program
    // (each start's refresh replaces it with the stand-in's list).
    const QByteArray fullList = fullCatalogue ? BenchSingerList::MakeSingerList(true) : QByteArray();
    const auto prepareCache = [&fullList]() {
        if (!fullList.isEmpty() && !WriteCacheFile(fullList)) {
            std::fprintf(stderr, "bench_startup: the full singer list could not be cached\n");
            return false;
        }
        return true;
    };
    if (fullCatalogue)
        std::printf("catalogue cache: %d voices in \"All\", %.1f KiB\n", BenchSingerList::kVoices,
                    fullList.size() / 1024.0);
    const std::string origin = standin.origin.toStdString();
    std::vector<std::string> serviceEnv;
    for (const char* name : {"CANTORA_AI_ORIGIN", "CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN",
                             "CANTORA_UPDATE_ORIGIN", "CANTORA_CONFIG_ORIGIN", "CANTORA_UPLOAD_ORIGIN"})
        serviceEnv.push_back(std::string(name) + "=" + origin);
    serviceEnv.push_back("CANTORA_REACHABILITY_HOST=localhost");

    if (instructions) {
        std::printf("instructions to the first window (callgrind), load before: %s\n", Load().c_str());
        std::fflush(stdout);
        const long long b = InstructionsToWindow({bare}, {}, "the bare program", cantora);
        const long long r = InstructionsToWindow({bare, "--raster"}, {}, "the bare raster program", cantora);
        const long long c = prepareCache() ? InstructionsToWindow({cantora}, serviceEnv, "the program", cantora) : -1;
        if (b <= 0 || r <= 0 || c <= 0) {
            std::fprintf(stderr, "bench_startup: no instruction count (bare %lld, bare raster %lld, program %lld)\n", b,
                         r, c);
            return 1;
        }
        std::printf("main thread to the first window: bare %lld, bare raster %lld, program %lld instructions; "
                    "ratio %.2f (to the raster peer %.2f)\n",
                    b, r, c, double(c) / double(b), double(c) / double(r));
        return 0;
    }

    std::vector<double> bareMs, bareMiB, rasterMs, rasterMiB, appMs, appMiB;
    std::printf("start-up: %d runs per program, alternated; load before: %s\n", runs, Load().c_str());
    for (int i = 0; i < runs; ++i) {
        const STRun b = RunOnce({bare}, {});
        if (!prepareCache())
            return 1;
        const STRun c = RunOnce({cantora}, serviceEnv);
        const STRun r = RunOnce({bare, "--raster"}, {});
        if (b.windowMs < 0 || c.windowMs < 0 || r.windowMs < 0 || b.rssMiB < 0 || c.rssMiB < 0 || r.rssMiB < 0) {
            std::fprintf(stderr, "bench_startup: run %d failed (bare %.0f ms, program %.0f ms, bare raster %.0f ms)\n",
                         i + 1, b.windowMs, c.windowMs, r.windowMs);
            if (b.windowMs < 0)
                ReportFailure("the bare program", b, cantora);
            if (c.windowMs < 0)
                ReportFailure("the program", c, cantora);
            if (r.windowMs < 0)
                ReportFailure("the bare raster program", r, cantora);
            return 1;
        }
        std::printf("  run %d: bare %6.1f ms %6.1f MiB   program %6.1f ms %6.1f MiB   bare raster %6.1f ms %6.1f MiB\n",
                    i + 1, b.windowMs, b.rssMiB, c.windowMs, c.rssMiB, r.windowMs, r.rssMiB);
        std::fflush(stdout);
        bareMs.push_back(b.windowMs);
        bareMiB.push_back(b.rssMiB);
        rasterMs.push_back(r.windowMs);
        rasterMiB.push_back(r.rssMiB);
        appMs.push_back(c.windowMs);
        appMiB.push_back(c.rssMiB);
    }
    const auto range = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::make_pair(*lo, *hi);
    };
    std::printf("first window  bare median %7.1f ms (%.1f-%.1f), program median %7.1f ms (%.1f-%.1f)\n", Median(bareMs),
                range(bareMs).first, range(bareMs).second, Median(appMs), range(appMs).first, range(appMs).second);
    std::printf("RSS after 5 s bare median %7.1f MiB (%.1f-%.1f), program median %7.1f MiB (%.1f-%.1f)\n",
                Median(bareMiB), range(bareMiB).first, range(bareMiB).second, Median(appMiB), range(appMiB).first,
                range(appMiB).second);
    std::printf("ratio first window %.2f (target <= 1.25), ratio RSS %.2f (target <= 1.15)\n",
                Median(appMs) / Median(bareMs), Median(appMiB) / Median(bareMiB));
    std::printf("bare raster   first window median %7.1f ms (%.1f-%.1f), RSS median %7.1f MiB (%.1f-%.1f)\n",
                Median(rasterMs), range(rasterMs).first, range(rasterMs).second, Median(rasterMiB),
                range(rasterMiB).first, range(rasterMiB).second);
    std::printf("against the bare raster program (no OpenGL either): ratio first window %.2f, ratio RSS %.2f\n",
                Median(appMs) / Median(rasterMs), Median(appMiB) / Median(rasterMiB));
    std::printf("load after: %s\n", Load().c_str());
    return 0;
}
