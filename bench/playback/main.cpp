// bench_playback: what the playback engine costs, beside ffmpeg and ffplay.
//
//   bench_playback [--seconds N] [--runs N] [--only bench.mp3|bench.flac|bench48.mp3|bench48.flac]
//                  [--seeks N] [--seek-end-only] [--idle-only] [--idle-seconds N]
//
// Makes a 3-minute MP3 and FLAC at 44.1 kHz and at 48 kHz, and a 30-minute copy of
// each (the song ten times over), then prints for each:
//  (1) on the 30-minute copy, whose decoding outweighs start-up:
//      demux + decode + resample throughput in multiples of real time, the engine
//      (its threads, into a sink that takes everything at once) beside
//      "ffmpeg -threads 1 -i FILE -f s16le -", as a ratio of wall time and one of
//      CPU time (the engine's wall-time lead comes from its second thread), the
//      CPU also net of start-up (both programs on a half-second file);
//  (2) CPU seconds per minute of real-time playback into the default (null) sink,
//      the engine beside "ffplay -nodisp -autoexit", as a ratio;
//  (3) peak resident memory of each process;
//  (4) context switches per second of playback, the engine beside ffplay.
// Then the idle player: CPU and context switches of each thread over --idle-seconds
// (10) with nothing open, with a file open and paused, and after a close (all should
// be 0; on a sound server shared with other programs, Qt's sound client thread also
// wakes for the server's news of their streams).
// Last, for each 3-minute file, --seeks (100) seeks into the last 150 ms, one player
// per file, each made while the file plays, then as many each made right after the
// end before (the output idle meanwhile): how long after each the end came, as the
// player reports it (the sound left and the output's play-out).
// Every run is a child process measured with wait4(), so the figures compare alike;
// the engine and its peer alternate, --runs times (3 unless given), and the ratios
// are given as the median and the range of the per-run ratios.
#include "CMelvane.h"
#include "DvoAudioDevice.h"
#include "DvoDemuxThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstdio>

#include "platform/ProcessExit.h"
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes everything at once and holds nothing: the engine runs as fast as it can.
class CInstantSink : public Dvo::DvoAudioDevice
{
public:
    bool Open(int, int) override { return true; }
    void Close() override {}
    void Shutdown() override {}
    void Clear() override {}
    int64_t GetNoPlayMs() override { return 0; }
    int GetFree() override { return INT_MAX / 2; }
    bool Write(const char* data, int length) override
    {
        if (!data || length <= 0)
            return false;
        m_bytes += length;
        return true;
    }
    void SetPause(bool) override {}
    void Drain() override {}
    bool IsDrained() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drained = true;
        m_drainedCond.notify_all();
        return true;
    }
    // Until the engine asked whether everything written was played: its input ended.
    void WaitDrained()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_drainedCond.wait(lock, [this] { return m_drained; });
    }
    std::atomic<int64_t> m_bytes{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_drainedCond;
    bool m_drained = false;
};

struct STRun
{
    bool ok = false;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    long maxRssKiB = 0;
    long contextSwitches = 0;
    std::string output;
};

// Runs argv with stdout captured (or thrown away) and measures it with wait4().
STRun RunChild(const std::vector<std::string>& args, bool captureOutput)
{
    STRun run;
    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe(pipeFds) != 0)
        return run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(captureOutput ? pipeFds[1] : devNull, STDOUT_FILENO);
        // Errors stay visible: a failed run should say why.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (captureOutput) {
        close(pipeFds[1]);
        char buffer[256];
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
            run.output.append(buffer, size_t(n));
        close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage
    {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallSeconds = timer.nsecsElapsed() / 1e9;
    run.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.maxRssKiB = usage.ru_maxrss;
    run.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Child: decode FILE through the engine's threads as fast as possible.
int DecodeMode(const char* file)
{
    CInstantSink sink;
    QElapsedTimer timer;
    timer.start();
    double seconds = 0.0;
    int64_t bytes = 0;
    {
        Dvo::DvoDemuxThread engine(nullptr, &sink);
        if (!engine.Open(file, 1))
            return 2;
        // This thread sleeps until the input has ended, so that it costs nothing
        // the peer does not pay (polling every 2 ms was 450 wake-ups on 30 minutes
        // of FLAC); the finish follows within a pass of the engine's loops.
        sink.WaitDrained();
        while (engine.GetState() != CMelvane::EN_FINISHED)
            QThread::msleep(1);
        seconds = timer.nsecsElapsed() / 1e9;
        bytes = sink.m_bytes;
    }
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(bytes));
    return 0;
}

// Child: play FILE in real time into the default output for `seconds`.
int PlayMode(int argc, char** argv, const char* file, int seconds)
{
    QCoreApplication app(argc, argv);
    CMelvane* player = CMelvane::GetInstance();
    player->SetCurFile(QString::fromLocal8Bit(file), true);
    if (!player->Play()) {
        std::fprintf(stderr, "bench_playback: the engine did not start playing %s\n", file);
        return 2;
    }
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    const qint64 position = player->GetCurPlayTime();
    const bool played = position > (seconds - 2) * 1000;
    delete player;
    if (!played)
        std::fprintf(stderr, "bench_playback: after %d s the position was only %lld ms\n", seconds,
                     static_cast<long long>(position));
    // As the program does: the audio engine's own teardown at exit can abort on a late event.
    Platform::EndProcess(rc == 0 && played ? 0 : 3);
}

double CpuSeconds(const struct rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Child: `count` seeks into the last 150 ms of FILE, each followed until the
// player reports the end. `whilePlaying`: each is made while the file plays (a
// seek to its middle first, and half a second of it played); else each follows
// the end of the one before, the output idle since. Prints one line per seek:
// milliseconds from the seek to the end, and the sound that was left.
int SeekEndMode(int argc, char** argv, const char* file, int count, bool whilePlaying)
{
    QCoreApplication app(argc, argv);
    CMelvane* player = CMelvane::GetInstance();
    player->SetCurFile(QString::fromLocal8Bit(file), true);
    if (!player->Play()) {
        std::fprintf(stderr, "bench_playback: the engine did not start playing %s\n", file);
        return 2;
    }
    const qint64 total = player->GetFileTime();
    std::srand(unsigned(QDateTime::currentMSecsSinceEpoch()));
    int rc = 0;
    // Polls the player until `done`, for at most 20 s.
    const auto waitFor = [&rc](const auto& done, const char* what, qint64 target) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 20000) {
                std::fprintf(stderr, "bench_playback: %s 20 s after a seek to %lld ms\n", what,
                             static_cast<long long>(target));
                rc = 3;
                return;
            }
            QThread::msleep(2);
        }
    };
    for (int i = 0; i < count && rc == 0; ++i) {
        if (whilePlaying) {
            const qint64 middle = total / 2;
            player->Seek(middle);
            if (player->GetPlayState() != CMelvane::EN_PLAYING)
                player->SetPause(false);
            waitFor([&] { return player->GetCurPlayTime() >= middle + 500; }, "not playing", middle);
            if (rc != 0)
                break;
        }
        const qint64 target = total - 150 + std::rand() % 150;
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        player->Seek(target);
        if (player->GetPlayState() != CMelvane::EN_PLAYING)
            player->SetPause(false);
        waitFor([&] { return player->GetPlayState() == CMelvane::EN_FINISHED; }, "no end", target);
        std::printf("%lld %lld\n", static_cast<long long>(sinceSeek.elapsed()), static_cast<long long>(total - target));
    }
    delete player;
    Platform::EndProcess(rc);
}

void ReportSeekEnd(const char* name, const std::string& self, const QString& file, int count, bool whilePlaying)
{
    const STRun run = RunChild(
        {self, whilePlaying ? "--seek-end-playing" : "--seek-end", file.toStdString(), std::to_string(count)}, true);
    std::vector<double> ends;
    std::vector<double> late; // beyond what was left
    size_t at = 0;
    while (at < run.output.size()) {
        const size_t eol = run.output.find('\n', at);
        const std::string line = run.output.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? run.output.size() : eol + 1;
        long long ms = 0;
        long long left = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &ms, &left) == 2) {
            ends.push_back(double(ms));
            late.push_back(double(ms - left));
        }
    }
    if (ends.empty()) {
        std::printf("  %s: seek-end: no result\n", name);
        return;
    }
    std::vector<double> sorted = ends;
    std::sort(sorted.begin(), sorted.end());
    std::sort(late.begin(), late.end());
    const auto pct = [&sorted](double p) {
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    };
    const long over = long(std::count_if(ends.begin(), ends.end(), [](double v) { return v > 1000.0; }));
    std::printf(
        "  %s, %s: %zu seeks into the last 150 ms%s: end after min %.0f, median %.0f, p90 %.0f, p99 %.0f, max %.0f ms; "
        "over 1 s: %ld; beyond the sound left: median %.0f, max %.0f ms\n",
        name, whilePlaying ? "each while playing" : "each after the end before", ends.size(),
        run.ok ? "" : " (the child failed)", sorted.front(), pct(0.5), pct(0.9), pct(0.99), sorted.back(), over,
        late[late.size() / 2], late.back());
}

// Context switches of each thread of this process so far, by thread id, with its name.
struct STThreadSwitches
{
    std::string name;
    long switches = 0;
};

std::map<std::string, STThreadSwitches> ThreadSwitches()
{
    std::map<std::string, STThreadSwitches> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        STThreadSwitches t;
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            t.name = comm.readAll().trimmed().toStdString();
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        threads[tid.toStdString()] = t;
    }
    return threads;
}

// Child: the player kept for `seconds` with nothing open, or paused one second
// into FILE, or closed after playing one second of it. Prints the CPU seconds of
// the window, then one line per thread: its context switches in the window and
// its name. The main thread's count includes the one wake-up that ends the window.
int IdleMode(int argc, char** argv, const char* file, bool close, int seconds)
{
    QCoreApplication app(argc, argv);
    CMelvane* player = CMelvane::GetInstance();
    if (file) {
        player->SetCurFile(QString::fromLocal8Bit(file), true);
        if (!player->Play())
            return 2;
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        app.exec();
        if (close)
            player->CloseFile();
        else
            player->SetPause(true);
    }
    // Settle, then measure the window alone.
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.exec();
    struct rusage before
    {};
    getrusage(RUSAGE_SELF, &before);
    const auto switchesBefore = ThreadSwitches();
    const std::string mainThread = std::to_string(getpid());
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const auto switchesAfter = ThreadSwitches();
    struct rusage after
    {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.6f\n", CpuSeconds(after) - CpuSeconds(before));
    for (const auto& [tid, t] : switchesAfter) {
        const auto was = switchesBefore.find(tid);
        const long delta = t.switches - (was == switchesBefore.end() ? 0 : was->second.switches);
        std::printf("%ld %s%s\n", delta, tid == mainThread ? "main:" : "", t.name.c_str());
    }
    std::fflush(stdout);
    delete player;
    Platform::EndProcess(0);
}

void ReportIdle(const std::string& self, const QString& file, int seconds)
{
    std::printf("\n== The idle player (%d s windows; context switches per thread, the main thread's net of the "
                "one wake-up that ends the window)\n",
                seconds);
    const char* labels[] = {"nothing open", "paused", "closed"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args{self, i == 2 ? "--idle-closed" : "--idle", std::to_string(seconds)};
        if (i > 0)
            args.push_back(file.toStdString());
        const STRun run = RunChild(args, true);
        double cpu = 0.0;
        if (!run.ok || std::sscanf(run.output.c_str(), "%lf", &cpu) != 1) {
            std::printf("  %-13s run failed\n", labels[i]);
            continue;
        }
        long total = 0;
        std::string perThread;
        size_t at = run.output.find('\n');
        while (at != std::string::npos && at + 1 < run.output.size()) {
            const size_t eol = run.output.find('\n', at + 1);
            const std::string line =
                run.output.substr(at + 1, eol == std::string::npos ? std::string::npos : eol - at - 1);
            at = eol;
            long n = 0;
            char name[64] = {};
            if (std::sscanf(line.c_str(), "%ld %63[^\n]", &n, name) != 2)
                continue;
            if (std::string(name).rfind("main:", 0) == 0)
                n = std::max(0L, n - 1);
            total += n;
            if (n > 0)
                perThread += " " + std::string(name) + " " + std::to_string(n) + ";";
        }
        std::printf("  %-13s CPU %.4f s per minute, %.1f context switches per second (target 0)%s%s\n", labels[i],
                    cpu * 60.0 / seconds, double(total) / seconds,
                    perThread.empty() ? "" : ", by thread:", perThread.c_str());
    }
}

bool MakeFile(const QString& path, int rate, const char* codecArgs, const char* seconds = "180")
{
    // A chord over pink noise, so the encoders see something like music.
    const std::string r = std::to_string(rate);
    const std::string d = seconds;
    const std::string cmd =
        std::string("ffmpeg -hide_banner -loglevel error -y ") + "-f lavfi -i \"sine=f=220:d=" + d + ":r=" + r
        + ",volume=0.3\" " + "-f lavfi -i \"sine=f=277:d=" + d + ":r=" + r + ",volume=0.2\" "
        + "-f lavfi -i \"anoisesrc=d=" + d + ":c=pink:a=0.05:r=" + r + "\" "
        + "-filter_complex \"[0:a][1:a][2:a]amix=inputs=3,aformat=channel_layouts=stereo:sample_rates=" + r + "\" "
        + codecArgs + " \"" + path.toStdString() + "\"";
    return std::system(cmd.c_str()) == 0 && QFileInfo(path).size() > 0;
}

// The decode figures use the song this many times over.
constexpr int kLongCopies = 10;

bool MakeLongCopy(const QString& path, const QString& longPath, const char* codecArgs)
{
    const std::string cmd = std::string("ffmpeg -hide_banner -loglevel error -y -stream_loop ")
                            + std::to_string(kLongCopies - 1) + " -i \"" + path.toStdString() + "\" " + codecArgs
                            + " \"" + longPath.toStdString() + "\"";
    return std::system(cmd.c_str()) == 0 && QFileInfo(longPath).size() > 0;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round of a comparison: the engine first in even rounds, its peer first in odd ones.
template <class A, class B>
void InTurn(int round, const A& engine, const B& peer)
{
    if (round % 2 == 0) {
        engine();
        peer();
    } else {
        peer();
        engine();
    }
}

struct STRange
{
    double low = 0.0;
    double median = 0.0;
    double high = 0.0;
};

STRange RangeOf(std::vector<double> values)
{
    STRange r;
    if (values.empty())
        return r;
    std::sort(values.begin(), values.end());
    r.low = values.front();
    r.high = values.back();
    r.median = Median(values);
    return r;
}

void Report(const char* name, const QString& file, const QString& longFile, const QString& shortFile, int seconds,
            int runs, const std::string& self)
{
    const std::string path = file.toStdString();
    const std::string longPath = longFile.toStdString();
    const double mediaSeconds = 180.0 * kLongCopies;
    std::printf("\n== %s (%s, 180 s), %d runs each, the engine and its peer alternating\n", name,
                QFileInfo(file).fileName().toUtf8().constData(), runs);

    // (1) Throughput and decode CPU. Each run has the engine and ffmpeg back to back,
    // in alternating order, so a change of load weighs on both; the ratio of each
    // pair is one sample. Decoding runs on the song ten times over (30 minutes):
    // either program decodes three minutes in a fifth of a second, less than its
    // start-up (loading some 150 libraries), which would otherwise make the figure.
    // Also the same programs on a half-second file of the same kind, whose CPU is
    // start-up and teardown alone.
    // ffmpeg does the same work: demux, decode, convert to interleaved 16-bit, and
    // hands the bytes on (to /dev/null); it runs no spectrum and no clock.
    const auto ffmpegArgs = [](const std::string& input) {
        return std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1",
                                        "-i",     input,          "-f",        "s16le", "-"};
    };
    STRun engine, ffmpeg;
    double engineInside = 1e9;
    std::vector<double> engineCpu, ffmpegCpu, cpuRatio, netRatio, engineStartCpu, ffmpegStartCpu;
    std::vector<double> engineSwitches, ffmpegSwitches;
    for (int i = 0; i < runs; ++i) {
        STRun e, f, es, fs;
        const auto runEngine = [&] {
            e = RunChild({self, "--decode", longPath}, true);
            es = RunChild({self, "--decode", shortFile.toStdString()}, true);
        };
        const auto runFfmpeg = [&] {
            f = RunChild(ffmpegArgs(longPath), false);
            fs = RunChild(ffmpegArgs(shortFile.toStdString()), false);
        };
        InTurn(i, runEngine, runFfmpeg);
        if (!e.ok || !f.ok || !es.ok || !fs.ok) {
            std::printf("  throughput: run failed (engine %d, ffmpeg %d, start-up %d %d)\n", e.ok, f.ok, es.ok, fs.ok);
            return;
        }
        if (!engine.ok || e.wallSeconds < engine.wallSeconds)
            engine = e;
        if (!ffmpeg.ok || f.wallSeconds < ffmpeg.wallSeconds)
            ffmpeg = f;
        engineInside = std::min(engineInside, std::atof(e.output.c_str()));
        engineCpu.push_back(e.cpuSeconds);
        ffmpegCpu.push_back(f.cpuSeconds);
        if (f.cpuSeconds > 0.0)
            cpuRatio.push_back(e.cpuSeconds / f.cpuSeconds);
        if (f.cpuSeconds - fs.cpuSeconds > 0.0 && e.cpuSeconds - es.cpuSeconds > 0.0)
            netRatio.push_back((e.cpuSeconds - es.cpuSeconds) / (f.cpuSeconds - fs.cpuSeconds));
        engineStartCpu.push_back(es.cpuSeconds);
        ffmpegStartCpu.push_back(fs.cpuSeconds);
        engineSwitches.push_back(double(e.contextSwitches));
        ffmpegSwitches.push_back(double(f.contextSwitches));
    }
    const double engineX = mediaSeconds / engine.wallSeconds;
    const double ffmpegX = mediaSeconds / ffmpeg.wallSeconds;
    std::printf("  (1) decoding %.0f minutes\n", mediaSeconds / 60.0);
    std::printf("      throughput   engine %7.1fx real time (best process %.3f s wall, %.3f s CPU; pipeline %.3f s)\n",
                engineX, engine.wallSeconds, engine.cpuSeconds, engineInside);
    std::printf("                   ffmpeg %7.1fx real time (best process %.3f s wall, %.3f s CPU)\n", ffmpegX,
                ffmpeg.wallSeconds, ffmpeg.cpuSeconds);
    std::printf("                   ratio engine/ffmpeg %.2f (target >= 0.90)\n", engineX / ffmpegX);
    const STRange ratio = RangeOf(cpuRatio);
    const STRange eCpu = RangeOf(engineCpu);
    const STRange fCpu = RangeOf(ffmpegCpu);
    std::printf("                   decode CPU ratio engine/ffmpeg median %.2f, range %.2f-%.2f (target <= 1.00); "
                "CPU s engine %.3f-%.3f, ffmpeg %.3f-%.3f\n",
                ratio.median, ratio.low, ratio.high, eCpu.low, eCpu.high, fCpu.low, fCpu.high);
    const STRange net = RangeOf(netRatio);
    std::printf("                   start-up alone (median) engine %.3f s, ffmpeg %.3f s CPU; net of it, CPU ratio "
                "median %.2f, range %.2f-%.2f (%zu of %d runs had a net figure)\n",
                Median(engineStartCpu), Median(ffmpegStartCpu), net.median, net.low, net.high, netRatio.size(), runs);
    std::printf("                   context switches (median) engine %.0f, ffmpeg %.0f\n", Median(engineSwitches),
                Median(ffmpegSwitches));

    // (2) Playback CPU in real time into the sink, alternating as above. ffplay
    // decodes, converts only when the output wants another format, and feeds SDL's
    // audio thread; with -nodisp it draws nothing but still wakes every 10 ms for
    // events. The engine also computes its spectrum only for a listener (none here).
    const std::string secs = std::to_string(seconds);
    std::vector<double> enginePerMin, ffplayPerMin, playRatio, engineCs, ffplayCs, engineRss, ffplayRss;
    for (int i = 0; i < runs; ++i) {
        STRun play, ffplay;
        const auto runEngine = [&] { play = RunChild({self, "--play", path, secs}, false); };
        const auto runFfplay = [&] {
            ffplay = RunChild(
                {"ffplay", "-hide_banner", "-loglevel", "error", "-nodisp", "-autoexit", "-t", secs, path}, false);
        };
        InTurn(i, runEngine, runFfplay);
        if (!play.ok || !ffplay.ok) {
            std::printf("  playback: run %d failed (engine %d, ffplay %d)\n", i + 1, play.ok, ffplay.ok);
            continue;
        }
        enginePerMin.push_back(play.cpuSeconds * 60.0 / seconds);
        ffplayPerMin.push_back(ffplay.cpuSeconds * 60.0 / seconds);
        playRatio.push_back(play.cpuSeconds / ffplay.cpuSeconds);
        engineCs.push_back(double(play.contextSwitches) / play.wallSeconds);
        ffplayCs.push_back(double(ffplay.contextSwitches) / ffplay.wallSeconds);
        engineRss.push_back(play.maxRssKiB / 1024.0);
        ffplayRss.push_back(ffplay.maxRssKiB / 1024.0);
    }
    if (!playRatio.empty()) {
        const STRange e = RangeOf(enginePerMin);
        const STRange f = RangeOf(ffplayPerMin);
        const STRange r = RangeOf(playRatio);
        std::printf("  (2) playback CPU engine %6.3f s per minute (range %.3f-%.3f; %d s played per run)\n", e.median,
                    e.low, e.high, seconds);
        std::printf("                   ffplay %6.3f s per minute (range %.3f-%.3f)\n", f.median, f.low, f.high);
        std::printf("                   ratio engine/ffplay median %.2f, range %.2f-%.2f over %zu runs (target <= "
                    "0.75)\n",
                    r.median, r.low, r.high, playRatio.size());
    }

    // (3) Peak memory.
    std::printf("  (3) peak RSS     engine decode %6.1f MiB, ffmpeg %6.1f MiB\n", engine.maxRssKiB / 1024.0,
                ffmpeg.maxRssKiB / 1024.0);
    if (!playRatio.empty()) {
        std::printf("                   engine play   %6.1f MiB, ffplay %6.1f MiB (medians)\n", Median(engineRss),
                    Median(ffplayRss));
        // (4) Context switches while playing.
        const double e = Median(engineCs);
        const double f = Median(ffplayCs);
        std::printf("  (4) context switches engine %.0f/s, ffplay %.0f/s (medians), ratio %.2f\n", e, f,
                    f > 0.0 ? e / f : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--decode")
        return DecodeMode(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--idle")
        return IdleMode(argc, argv, argc >= 4 ? argv[3] : nullptr, false, std::max(1, std::atoi(argv[2])));
    if (argc >= 4 && std::string(argv[1]) == "--idle-closed")
        return IdleMode(argc, argv, argv[3], true, std::max(1, std::atoi(argv[2])));
    if (argc >= 4 && std::string(argv[1]) == "--play")
        return PlayMode(argc, argv, argv[2], std::max(1, std::atoi(argv[3])));
    if (argc >= 4 && std::string(argv[1]) == "--seek-end")
        return SeekEndMode(argc, argv, argv[2], std::max(1, std::atoi(argv[3])), false);
    if (argc >= 4 && std::string(argv[1]) == "--seek-end-playing")
        return SeekEndMode(argc, argv, argv[2], std::max(1, std::atoi(argv[3])), true);

    // The figures come one case at a time; show them as they come, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int seconds = 30;
    int runs = 3;
    std::string only; // one case by its file name (bench.mp3, bench48.flac ...)
    int seeks = 100;
    int idleSeconds = 10;
    bool seekEndOnly = false;
    bool idleOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seek-end-only")
            seekEndOnly = true;
        if (std::string(argv[i]) == "--idle-only")
            idleOnly = true;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--idle-seconds")
            idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--seeks")
            seeks = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(5, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    char selfPath[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", selfPath, sizeof(selfPath) - 1);
    if (n <= 0) {
        std::fprintf(stderr, "bench_playback: cannot find its own executable\n");
        return 1;
    }
    const std::string self(selfPath, size_t(n));

    if (std::system(MELVANE_NULL_SINK_SCRIPT) != 0) {
        std::fprintf(stderr, "bench_playback: no audio output; playback figures need a running sink\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    struct STCase
    {
        const char* name;
        const char* file;
        int rate;
        const char* codec;
        const char* loopCodec; // how the long copy is written (MP3 frames copy as they are)
    };
    const STCase cases[] = {
        {"MP3 192 kb/s 44.1 kHz stereo", "bench.mp3", 44100, "-c:a libmp3lame -b:a 192k", "-c copy"},
        {"FLAC 44.1 kHz stereo", "bench.flac", 44100, "-c:a flac", "-c:a flac"},
        {"MP3 192 kb/s 48 kHz stereo", "bench48.mp3", 48000, "-c:a libmp3lame -b:a 192k", "-c copy"},
        {"FLAC 48 kHz stereo", "bench48.flac", 48000, "-c:a flac", "-c:a flac"},
    };
    std::printf("bench_playback: making 3-minute MP3 and FLAC files at 44.1 and 48 kHz, and 30-minute copies...\n");
    std::fflush(stdout);
    const auto shortName = [](const STCase& c) { return QStringLiteral("short-") + QLatin1String(c.file); };
    const auto longName = [](const STCase& c) { return QStringLiteral("long-") + QLatin1String(c.file); };
    for (const STCase& c : cases) {
        if (!only.empty() && only != c.file && c.file != cases[0].file)
            continue;
        if (!MakeFile(dir.filePath(QLatin1String(c.file)), c.rate, c.codec)
            || !MakeFile(dir.filePath(shortName(c)), c.rate, c.codec, "0.5")
            || !MakeLongCopy(dir.filePath(QLatin1String(c.file)), dir.filePath(longName(c)), c.loopCodec)) {
            std::fprintf(stderr, "bench_playback: ffmpeg could not make the test files\n");
            return 1;
        }
    }
    if (idleOnly) {
        ReportIdle(self, dir.filePath(QLatin1String(cases[0].file)), idleSeconds);
        return 0;
    }
    if (!seekEndOnly) {
        for (const STCase& c : cases) {
            if (only.empty() || only == c.file)
                Report(c.name, dir.filePath(QLatin1String(c.file)), dir.filePath(longName(c)),
                       dir.filePath(shortName(c)), seconds, runs, self);
        }
        ReportIdle(self, dir.filePath(QLatin1String(cases[0].file)), idleSeconds);
    }
    std::printf("Seeks into the last 150 ms, one player per file (end: from the seek to the reported end):\n");
    for (const STCase& c : cases) {
        if (only.empty() || only == c.file) {
            ReportSeekEnd(c.name, self, dir.filePath(QLatin1String(c.file)), seeks, true);
            ReportSeekEnd(c.name, self, dir.filePath(QLatin1String(c.file)), seeks, false);
        }
    }
    return 0;
}
