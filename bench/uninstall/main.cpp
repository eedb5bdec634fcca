// bench_uninstall: how long the installer's uninstall program takes to remove 100,000 listed
// files (100 folders of 1,000), next to "rm -rf" of a copy of the same tree, in the same run.
// Each round lays out both trees afresh under a temporary folder (not timed), then times the
// two removals. Prints every round and the median; removes nothing outside its folder.
// Usage: bench_uninstall [ROUNDS] (3 by default).
//        bench_uninstall --deep LEVELS [ROUNDS]: one listed folder LEVELS deep instead, the
//        uninstall program run under a limit of 1,024 descriptors; prints its time and its peak
//        memory (the largest resident size of a child so far) beside "rm -rf" of a copy.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The program lays out two matching data trees, removes one with the uninstall program and the
// other with "rm -rf", and checks after each removal that the folder is really gone. Both modes
// follow the same path: build under a fresh temporary folder, flush to disk, time the removals
// through Run, collect the milliseconds and print medians. Any failed step ends the program with
// exit code 1, so a median is printed only when every round succeeded.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kDefaultRounds = 3;

// Returns true only if every byte was written and the close succeeded; a short write counts as
// failure.
bool WriteSmallFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // Close comes first in the condition so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// The data tree under root; its list lines (relative) appended to lines when given.
bool LayOut(const QString& root, QByteArray* lines)
{
    for (int d = 0; d < kFolders; ++d) {
        // Zero padding gives names of equal length: d = 7 and f = 42 make data/d007/f0042.bin.
        const QString folder = QStringLiteral("data/d%1").arg(d, 3, 10, QLatin1Char('0'));
        // mkpath also creates root itself when it is absent, which the flat run relies on for the
        // copy.
        if (!QDir().mkpath(root + QLatin1Char('/') + folder))
            return false;
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const QString relative = folder + QStringLiteral("/f%1.bin").arg(f, 4, 10, QLatin1Char('0'));
            if (!WriteSmallFile(QFile::encodeName(root + QLatin1Char('/') + relative), "sixteen bytes...\n"))
                return false;
            if (lines)
                *lines += QFile::encodeName(relative) + '\n';
        }
    }
    return true;
}

// A chain of folders "d" levels deep under root/name, made on descriptors, with a file at the
// bottom.
bool LayOutDeep(const QString& root, int levels)
{
    // The root must already exist, since this open does not create it; the deep run makes both
    // roots beforehand.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* name = "deep";
    // Runs levels + 1 times: the first pass makes "deep", the others one "d" each, so levels = 2
    // gives deep/d/d. Each step is relative to the parent's descriptor, so the depth is not bound
    // by the path length limit, and at most two descriptors are open at once. A failure leaves fd
    // at -1, which ends the loop with the parent already closed.
    for (int i = 0; fd >= 0 && i <= levels; ++i) {
        const int next = ::mkdirat(fd, name, 0755) == 0 ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        name = "d";
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    return file >= 0 && ::close(file) == 0;
}

// Covers children that have ended and been waited for, and gives the largest one, not a sum, so
// the value can't fall between rounds. Linux reports ru_maxrss in KiB; -1 means the call failed.
long PeakChildKiB()
{
    struct rusage usage;
    return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : -1;
}

// Takes a copy, so the caller's round order survives the sort. The list must not be empty; an even
// count yields the upper middle value, e.g. the third of four.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The time includes starting the process. *ms is left untouched if the program can't be started; a
// crash or a non-zero exit code returns false although *ms has been set.
bool Run(const QString& program, const QStringList& arguments, double* ms)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // -1 turns off the default 30-second timeout, which a slow removal could exceed.
    if (!process.waitForFinished(-1))
        return false;
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // bench_uninstall [ROUNDS] | --deep LEVELS [ROUNDS]
    const bool deep = argc > 2 && QByteArray(argv[1]) == "--deep";
    const int levels = deep ? std::max(1, QByteArray(argv[2]).toInt()) : 0;
    const int roundsArg = deep ? 3 : 1;
    // Text that is not a number converts to 0 and is raised to 1, so it gives one round, not the
    // default. At least one round also keeps Median's input non-empty.
    const int kRounds = argc > roundsArg ? std::max(1, QByteArray(argv[roundsArg]).toInt()) : kDefaultRounds;
    if (deep) {
        std::printf("bench_uninstall: one listed folder %d levels deep, under 1,024 descriptors, %d rounds\n", levels,
                    kRounds);
        std::vector<double> times;
        std::vector<double> rmTimes;
        for (int round = 1; round <= kRounds; ++round) {
            QTemporaryDir scratch;
            const QString install = scratch.path() + QStringLiteral("/install");
            const QString copy = scratch.path() + QStringLiteral("/copy");
            // The list starts with the absolute install folder, followed by relative entries,
            // folders ending in a slash. Only the top of the chain is named, none of the levels
            // below it.
            const QByteArray list = QFile::encodeName(install) + "\ndeep/\nUninstaller/\n";
            // The order matters: mkpath must make both roots before LayOutDeep opens them.
            // QFile::copy carries the permissions over, so the copied program stays executable.
            if (!scratch.isValid() || !QDir().mkpath(install + QStringLiteral("/Uninstaller")) || !QDir().mkpath(copy)
                || !LayOutDeep(install, levels) || !LayOutDeep(copy, levels)
                || !QFile::copy(QStringLiteral(REMOVER_PATH), install + QStringLiteral("/Uninstaller/unins000.exe"))
                || !WriteSmallFile(QFile::encodeName(install + QStringLiteral("/Uninstaller/installed.txt")), list)) {
                std::fprintf(stderr, "could not lay out the trees\n");
                return 1;
            }
            ::sync();
            double ms = 0;
            double rmMs = 0;
            // prlimit sets both the soft and the hard limit, then runs the program in its own
            // place; its brief startup is part of the measured time.
            if (!Run(QStringLiteral("prlimit"),
                     {QStringLiteral("--nofile=1024:1024"), QStringLiteral("--"),
                      install + QStringLiteral("/Uninstaller/unins000.exe"), QStringLiteral("/VERYSILENT")},
                     &ms)
                || QFileInfo::exists(install)) {
                std::fprintf(stderr, "the uninstall program failed\n");
                return 1;
            }
            // Read before this round's rm runs, so that rm can't raise the figure; from the second
            // round on, earlier rm runs are included.
            const long peak = PeakChildKiB();
            if (!Run(QStringLiteral("rm"), {QStringLiteral("-rf"), copy}, &rmMs) || QFileInfo::exists(copy)) {
                std::fprintf(stderr, "rm -rf failed\n");
                return 1;
            }
            times.push_back(ms);
            rmTimes.push_back(rmMs);
            std::printf("round %d: unins000.exe %.0f ms, peak memory of a child so far %ld KiB; rm -rf %.0f ms\n",
                        round, ms, peak, rmMs);
        }
        std::printf("median: unins000.exe %.0f ms, rm -rf %.0f ms (target: well under 30 s and 64 MB)\n", Median(times),
                    Median(rmTimes));
        return 0;
    }
    std::vector<double> remover;
    std::vector<double> rmrf;
    std::printf("bench_uninstall: %d listed files (%d folders of %d), %d rounds\n", kFolders * kFilesPerFolder,
                kFolders, kFilesPerFolder, kRounds);
    for (int round = 1; round <= kRounds; ++round) {
        QTemporaryDir scratch;
        if (!scratch.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        const QString install = scratch.path() + QStringLiteral("/install");
        const QString copy = scratch.path() + QStringLiteral("/copy");
        // LayOut appends its 100,000 file lines after this root line, so the list can be written
        // only once the install tree is complete.
        QByteArray list = QFile::encodeName(install) + '\n';
        if (!QDir().mkpath(install + QStringLiteral("/Uninstaller")) || !LayOut(install, &list)
            || !LayOut(copy, nullptr)
            || !QFile::copy(QStringLiteral(REMOVER_PATH), install + QStringLiteral("/Uninstaller/unins000.exe"))) {
            std::fprintf(stderr, "could not lay out the trees\n");
            return 1;
        }
        list += "Uninstaller/\n";
        if (!WriteSmallFile(QFile::encodeName(install + QStringLiteral("/Uninstaller/installed.txt")), list)) {
            std::fprintf(stderr, "could not write the list\n");
            return 1;
        }
        ::sync();

        // The sync just before waits for the layout's pending writes, which would otherwise
        // compete with the timed removals.
        double removerMs = 0;
        double rmrfMs = 0;
        // A zero exit code is not enough: the install folder must be gone too, including the
        // program's own file and its list.
        if (!Run(install + QStringLiteral("/Uninstaller/unins000.exe"), {QStringLiteral("/VERYSILENT")}, &removerMs)
            || QFileInfo::exists(install)) {
            std::fprintf(stderr, "the uninstall program failed\n");
            return 1;
        }
        if (!Run(QStringLiteral("rm"), {QStringLiteral("-rf"), copy}, &rmrfMs) || QFileInfo::exists(copy)) {
            std::fprintf(stderr, "rm -rf failed\n");
            return 1;
        }
        remover.push_back(removerMs);
        rmrf.push_back(rmrfMs);
        std::printf("round %d: unins000.exe %.0f ms, rm -rf %.0f ms, ratio %.2f\n", round, removerMs, rmrfMs,
                    removerMs / rmrfMs);
    }
    // The ratio is taken between the two medians, so it can differ from the median of the ratios
    // printed per round.
    std::printf("median: unins000.exe %.0f ms, rm -rf %.0f ms, ratio %.2f (target: at most 2)\n", Median(remover),
                Median(rmrf), Median(remover) / Median(rmrf));
    return 0;
}
