// bench_playback: what the playback engine costs, beside ffmpeg and ffplay.
//
//   bench_playback [--seconds N] [--only bench.mp3|bench.flac|bench48.mp3|bench48.flac]
//
// Makes a 3-minute MP3 and FLAC at 44.1 kHz and at 48 kHz, then prints for each:
//  (1) demux + decode + resample throughput in multiples of real time, the engine
//      (its threads, into a sink that takes everything at once) beside
//      "ffmpeg -threads 1 -i FILE -f s16le -", as a ratio of wall time and one of
//      CPU time (the engine's wall-time lead comes from its second thread), the
//      CPU also net of start-up (both programs on a half-second file);
//  (2) CPU seconds per minute of real-time playback into the default (null) sink,
//      the engine beside "ffplay -nodisp -autoexit", as a ratio;
//  (3) peak resident memory of each process;
//  (4) context switches per second of playback, the engine beside ffplay.
// Then the idle player: CPU and context switches over N seconds with nothing open,
// and with a file open and paused (both should be 0 wake-ups of the engine).
// Every run is a child process measured with wait4(), so the figures compare alike.
#include "CMelvane.h"
#include "DvoAudioDevice.h"
#include "DvoDemuxThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/ProcessExit.h"
#include <cstdlib>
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
    bool IsDrained() override { return true; }
    std::atomic<int64_t> m_bytes{0};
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
        // Coarse, so that this thread's own polling costs next to nothing.
        while (engine.GetState() != CMelvane::EN_FINISHED)
            QThread::msleep(2);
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

// Child: the player kept for `seconds` with nothing open, or (with a file) paused
// one second into it. Prints the CPU seconds and context switches of the window.
int IdleMode(int argc, char** argv, const char* file, int seconds)
{
    QCoreApplication app(argc, argv);
    CMelvane* player = CMelvane::GetInstance();
    if (file) {
        player->SetCurFile(QString::fromLocal8Bit(file), true);
        if (!player->Play())
            return 2;
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        app.exec();
        player->SetPause(true);
    }
    // Settle, then measure the window alone.
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.exec();
    struct rusage before
    {};
    getrusage(RUSAGE_SELF, &before);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    struct rusage after
    {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.6f %ld\n", CpuSeconds(after) - CpuSeconds(before),
                (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw));
    std::fflush(stdout);
    delete player;
    Platform::EndProcess(0);
}

void ReportIdle(const std::string& self, const QString& file, int seconds)
{
    std::printf("\n== The idle player (%d s windows)\n", seconds);
    const char* labels[] = {"nothing open", "paused"};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args{self, "--idle", std::to_string(seconds)};
        if (i == 1)
            args.push_back(file.toStdString());
        const STRun run = RunChild(args, true);
        double cpu = 0.0;
        long switches = 0;
        if (!run.ok || std::sscanf(run.output.c_str(), "%lf %ld", &cpu, &switches) != 2) {
            std::printf("  %-13s run failed\n", labels[i]);
            continue;
        }
        std::printf("  %-13s CPU %.4f s per minute, %.1f context switches per second (target 0)\n", labels[i],
                    cpu * 60.0 / seconds, double(switches) / seconds);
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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* name, const QString& file, const QString& shortFile, int seconds, const std::string& self)
{
    const std::string path = file.toStdString();
    const double mediaSeconds = 180.0;
    std::printf("\n== %s (%s, %.0f s)\n", name, QFileInfo(file).fileName().toUtf8().constData(), mediaSeconds);

    // (1) Throughput. Best of three each, to keep cache and scheduler noise out.
    // CPU: median of three, and the same programs on a half-second file of the same
    // kind, whose CPU is start-up and teardown (loading libraries, opening the
    // input): on a loaded machine that part alone can weigh as much as decoding.
    const auto ffmpegArgs = [](const std::string& input) {
        return std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1",
                                        "-i",     input,          "-f",        "s16le", "-"};
    };
    STRun engine, ffmpeg;
    double engineInside = 1e9;
    std::vector<double> engineCpu, ffmpegCpu, engineStartCpu, ffmpegStartCpu;
    for (int i = 0; i < 3; ++i) {
        STRun e = RunChild({self, "--decode", path}, true);
        STRun f = RunChild(ffmpegArgs(path), false);
        STRun es = RunChild({self, "--decode", shortFile.toStdString()}, true);
        STRun fs = RunChild(ffmpegArgs(shortFile.toStdString()), false);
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
        engineStartCpu.push_back(es.cpuSeconds);
        ffmpegStartCpu.push_back(fs.cpuSeconds);
    }
    std::sort(engineCpu.begin(), engineCpu.end());
    std::sort(ffmpegCpu.begin(), ffmpegCpu.end());
    const double engineX = mediaSeconds / engine.wallSeconds;
    const double ffmpegX = mediaSeconds / ffmpeg.wallSeconds;
    std::printf("  (1) throughput   engine %7.1fx real time (process %.3f s wall, %.3f s CPU; pipeline %.3f s)\n",
                engineX, engine.wallSeconds, engine.cpuSeconds, engineInside);
    std::printf("                   ffmpeg %7.1fx real time (process %.3f s wall, %.3f s CPU)\n", ffmpegX,
                ffmpeg.wallSeconds, ffmpeg.cpuSeconds);
    std::printf("                   ratio engine/ffmpeg %.2f (target >= 0.90)\n", engineX / ffmpegX);
    const double engineMedian = Median(engineCpu);
    const double ffmpegMedian = Median(ffmpegCpu);
    std::printf("                   CPU ratio engine/ffmpeg %.2f (median CPU seconds for the same file, engine "
                "%.3f-%.3f, ffmpeg %.3f-%.3f; target <= 1.00)\n",
                ffmpegMedian > 0.0 ? engineMedian / ffmpegMedian : 0.0, engineCpu.front(), engineCpu.back(),
                ffmpegCpu.front(), ffmpegCpu.back());
    const double engineNet = engineMedian - Median(engineStartCpu);
    const double ffmpegNet = ffmpegMedian - Median(ffmpegStartCpu);
    // On a loaded machine start-up varies as much as the whole run: then no net figure.
    if (engineNet > 0.0 && ffmpegNet > 0.0)
        std::printf("                   start-up alone engine %.3f s, ffmpeg %.3f s CPU; net of it, CPU ratio %.2f\n",
                    Median(engineStartCpu), Median(ffmpegStartCpu), engineNet / ffmpegNet);
    else
        std::printf("                   start-up alone engine %.3f s, ffmpeg %.3f s CPU; no net ratio (start-up "
                    "varied more than the decoding weighs)\n",
                    Median(engineStartCpu), Median(ffmpegStartCpu));
    std::printf("                   context switches engine %ld, ffmpeg %ld\n", engine.contextSwitches,
                ffmpeg.contextSwitches);

    // (2) Playback CPU in real time into the sink.
    const std::string secs = std::to_string(seconds);
    STRun play = RunChild({self, "--play", path, secs}, false);
    STRun ffplay =
        RunChild({"ffplay", "-hide_banner", "-loglevel", "error", "-nodisp", "-autoexit", "-t", secs, path}, false);
    if (!play.ok || !ffplay.ok) {
        std::printf("  playback: run failed (engine %d, ffplay %d)\n", play.ok, ffplay.ok);
    } else {
        const double enginePerMin = play.cpuSeconds * 60.0 / seconds;
        const double ffplayPerMin = ffplay.cpuSeconds * 60.0 / seconds;
        std::printf("  (2) playback CPU engine %6.3f s per minute  (%d s played, %.2f s wall)\n", enginePerMin, seconds,
                    play.wallSeconds);
        std::printf("                   ffplay %6.3f s per minute  (%d s played, %.2f s wall)\n", ffplayPerMin, seconds,
                    ffplay.wallSeconds);
        std::printf("                   ratio engine/ffplay %.2f (target <= 0.75)\n", enginePerMin / ffplayPerMin);
    }

    // (3) Peak memory.
    std::printf("  (3) peak RSS     engine decode %6.1f MiB, ffmpeg %6.1f MiB\n", engine.maxRssKiB / 1024.0,
                ffmpeg.maxRssKiB / 1024.0);
    if (play.ok && ffplay.ok) {
        std::printf("                   engine play   %6.1f MiB, ffplay %6.1f MiB\n", play.maxRssKiB / 1024.0,
                    ffplay.maxRssKiB / 1024.0);
        // (4) Context switches while playing.
        const double engineCs = double(play.contextSwitches) / play.wallSeconds;
        const double ffplayCs = double(ffplay.contextSwitches) / ffplay.wallSeconds;
        std::printf("  (4) context switches engine %.0f/s, ffplay %.0f/s, ratio %.2f\n", engineCs, ffplayCs,
                    ffplayCs > 0.0 ? engineCs / ffplayCs : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--decode")
        return DecodeMode(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--idle")
        return IdleMode(argc, argv, argc >= 4 ? argv[3] : nullptr, std::max(1, std::atoi(argv[2])));
    if (argc >= 4 && std::string(argv[1]) == "--play")
        return PlayMode(argc, argv, argv[2], std::max(1, std::atoi(argv[3])));

    int seconds = 30;
    std::string only; // one case by its file name (bench.mp3, bench48.flac ...)
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(5, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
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
    };
    const STCase cases[] = {
        {"MP3 192 kb/s 44.1 kHz stereo", "bench.mp3", 44100, "-c:a libmp3lame -b:a 192k"},
        {"FLAC 44.1 kHz stereo", "bench.flac", 44100, "-c:a flac"},
        {"MP3 192 kb/s 48 kHz stereo", "bench48.mp3", 48000, "-c:a libmp3lame -b:a 192k"},
        {"FLAC 48 kHz stereo", "bench48.flac", 48000, "-c:a flac"},
    };
    std::printf("bench_playback: making 3-minute MP3 and FLAC files at 44.1 and 48 kHz...\n");
    std::fflush(stdout);
    const auto shortName = [](const STCase& c) { return QStringLiteral("short-") + QLatin1String(c.file); };
    for (const STCase& c : cases) {
        if (!only.empty() && only != c.file && c.file != cases[0].file)
            continue;
        if (!MakeFile(dir.filePath(QLatin1String(c.file)), c.rate, c.codec)
            || !MakeFile(dir.filePath(shortName(c)), c.rate, c.codec, "0.5")) {
            std::fprintf(stderr, "bench_playback: ffmpeg could not make the test files\n");
            return 1;
        }
    }
    for (const STCase& c : cases) {
        if (only.empty() || only == c.file)
            Report(c.name, dir.filePath(QLatin1String(c.file)), dir.filePath(shortName(c)), seconds, self);
    }
    ReportIdle(self, dir.filePath(QLatin1String(cases[0].file)), 5);
    return 0;
}
