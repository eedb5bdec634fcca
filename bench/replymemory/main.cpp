// bench_replymemory: the program's memory while the AI service answers its voice list badly.
// Each run starts the program (offscreen, a home and folder of its own) against a loopback
// server whose voice list is, by mode: "ordinary" (a short answer that is no list), "endless"
// (a body that never ends, no length), "200MB" (200 MB announced and sent) or "200MB-unannounced".
// A run ends when the program logs that the list was not refreshed; then its peak (VmHWM) and
// resident (VmRSS) memory are read. Prints every run and, per mode, the range and how far the
// peak lies above the ordinary runs' resident memory.
//
//   bench_replymemory [--runs N] [--program PATH]
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Counted from the moment the child has started; a run that reaches it is marked failed and its
// child is killed.
constexpr int kDeadlineMs = 180000;

// Returns bytes, or -1 when the process is gone or has no such line. The kernel writes the number
// in kB with the unit behind it, so only the first word is converted: "VmHWM:   51200 kB" gives
// 51200 * 1024 = 52428800.
qint64 StatusField(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon makes the whole name match, not just the start of a longer one.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// A file that does not exist yet reads as empty, so RunOnce can poll the log before the program
// has created it.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

STResponse ListAnswer(const QString& mode)
{
    const qint64 big = qint64(200) * 1000 * 1000;
    // 2^50 bytes cannot arrive before the deadline, so this body has no end as far as a run can
    // tell. The cast comes before the shift because a plain int is too narrow for it.
    if (mode == QLatin1String("endless"))
        return STResponse::Huge(qint64(1) << 50, "application/json", false);
    if (mode == QLatin1String("200MB"))
        return STResponse::Huge(big, "application/json", true);
    if (mode == QLatin1String("200MB-unannounced"))
        return STResponse::Huge(big, "application/json", false);
    return STResponse::Json("{}");
}

// Sizes are in bytes and stay -1 until read. An empty failure marks a run whose log line was seen
// while the program was still running.
struct STRun
{
    qint64 peak = -1;
    qint64 resident = -1;
    QString failure;
};

STRun RunOnce(const QString& program, const QString& mode)
{
    STRun run;
    CTestHttpServer server;
    if (!server.start()) {
        run.failure = QStringLiteral("no server");
        return run;
    }
    server.setRoute("GET", QStringLiteral("/api/tool/ip_info"),
                    STResponse::Json(R"({"code":0,"data":{"city":"Z","countryCode":"DE"}})"));
    // Both spellings of the path get the mode's answer, so the run does not depend on how the
    // program joins origin and path.
    server.setRoute("GET", QStringLiteral("//singers_list"), ListAnswer(mode));
    server.setRoute("GET", QStringLiteral("/singers_list"), ListAnswer(mode));

    QTemporaryDir folder;
    const QString app = folder.path() + QStringLiteral("/app");
    const QString home = folder.path() + QStringLiteral("/home");
    const QString runtime = folder.path() + QStringLiteral("/runtime");
    QDir().mkpath(app);
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile config(app + QStringLiteral("/ExeInfoCfg.ini"));
    // The fresh UUID gives each run a MUTEX_NAME no other run has.
    if (!config.open(QIODevice::WriteOnly)
        || config.write("[INFO]\nAPP_NAME=Cantora\nMUTEX_NAME=bench-" + QUuid::createUuid().toByteArray() + "\n")
               <= 0) {
        run.failure = QStringLiteral("no configuration");
        return run;
    }
    // Closing flushes the buffered text, which must be on disk before the program starts.
    config.close();
    // The copy keeps the file's permissions, so it can be executed. A copy that fails shows up
    // below as "did not start".
    QFile::copy(program, app + QStringLiteral("/Cantora"));
    QFile::link(QStringLiteral(CANTORA_BIN_DIR "/skin"), app + QStringLiteral("/skin"));

    // Starts empty, so the child inherits nothing from the caller's session, only what is inserted
    // here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name :
         {"CANTORA_AI_ORIGIN", "CANTORA_AI_SECOND_ORIGIN", "CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN",
          "CANTORA_UPDATE_ORIGIN", "CANTORA_CONFIG_ORIGIN", "CANTORA_UPLOAD_ORIGIN", "CANTORA_COMMUNITY_ORIGIN"})
        env.insert(QString::fromLatin1(name), server.origin());
    // Declared after the server and the folder, so it is destroyed before them: on an early return
    // too, no child outlives what it uses.
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(app + QStringLiteral("/Cantora"), {});
    if (!child.waitForStarted()) {
        run.failure = QStringLiteral("did not start");
        return run;
    }
    const QString log = app + QStringLiteral("/Log/Cantora.log");
    QElapsedTimer clock;
    clock.start();
    // No event loop runs here, so waitForFinished is both the 100 ms pause and what brings state()
    // up to date.
    while (!ReadAll(log).contains("voice list not refreshed") && child.state() == QProcess::Running
           && clock.elapsed() < kDeadlineMs)
        child.waitForFinished(100);
    // Tested before the deadline: a program that logged the line and then ended has no memory left
    // to read.
    if (child.state() != QProcess::Running) {
        run.failure = QStringLiteral("the program ended");
        return run;
    }
    if (clock.elapsed() >= kDeadlineMs) {
        run.failure = QStringLiteral("no answer logged in time");
    } else {
        // What the answer left behind is given back by then.
        child.waitForFinished(1000);
        // VmHWM is the highest value since the start, so reading it after the pause loses nothing,
        // while VmRSS shows what is still held.
        run.peak = StatusField(child.processId(), "VmHWM");
        run.resident = StatusField(child.processId(), "VmRSS");
    }
    child.kill();
    // Reaps the child before its folder is removed.
    child.waitForFinished(30000);
    return run;
}

double MiB(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString program = QStringLiteral(CANTORA_BIN_DIR "/Cantora");
    // An option counts only with a value after it, so a trailing "--runs" is ignored. A value that
    // is no number becomes 0 and is raised to 1 run.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--program") == 0)
            program = QString::fromLocal8Bit(argv[++i]);
    }
    // "ordinary" must stay first: modes.first() is the baseline below.
    const QStringList modes{QStringLiteral("ordinary"), QStringLiteral("endless"), QStringLiteral("200MB"),
                            QStringLiteral("200MB-unannounced")};
    std::map<QString, std::vector<STRun>> results;
    // Alternated, so a change of the machine's load falls on every mode alike.
    for (int r = 0; r < runs; ++r) {
        for (const QString& mode : modes) {
            const STRun run = RunOnce(program, mode);
            results[mode].push_back(run);
            if (run.failure.isEmpty())
                std::printf("run %d %-18s peak %7.1f MiB  resident %7.1f MiB\n", r + 1, qPrintable(mode), MiB(run.peak),
                            MiB(run.resident));
            else
                std::printf("run %d %-18s failed: %s\n", r + 1, qPrintable(mode), qPrintable(run.failure));
            std::fflush(stdout);
        }
    }
    // The highest resident figure of the ordinary runs, so the differences printed are the
    // smallest the runs support. Failed runs hold -1 and never raise it.
    qint64 restingMax = -1;
    for (const STRun& run : results[modes.first()])
        restingMax = std::max(restingMax, run.resident);
    std::printf("\nprogram %s, %d runs per mode; the voice list's cap is 32 MiB\n", qPrintable(program), runs);
    for (const QString& mode : modes) {
        qint64 low = -1;
        qint64 high = -1;
        for (const STRun& run : results[mode]) {
            if (!run.failure.isEmpty())
                continue;
            // A negative low means no peak yet. Peaks of 120, 110 and 130 MiB leave low at 110 and
            // high at 130.
            low = low < 0 ? run.peak : std::min(low, run.peak);
            high = std::max(high, run.peak);
        }
        if (high < 0) {
            std::printf("%-18s no run ended\n", qPrintable(mode));
            continue;
        }
        // With peaks of 150 to 160 MiB and a baseline of 140 this prints +10.0 to +20.0; a peak
        // below the baseline shows a minus.
        std::printf("%-18s peak %7.1f to %7.1f MiB, %+7.1f to %+7.1f MiB over the ordinary runs' resident memory "
                    "(at most %.1f MiB)\n",
                    qPrintable(mode), MiB(low), MiB(high), MiB(low - restingMax), MiB(high - restingMax),
                    MiB(restingMax));
    }
    // Failed runs show only in the printed lines, not in the exit status.
    return 0;
}
