// bench_catalogue: how long the voice catalogue takes to decode a large singer list, next to
// QJsonDocument::fromJson of the same bytes in the same run, and how much memory the decoded
// catalogue holds. The program reads no cache and sends nothing anywhere.
//
//   bench_catalogue [rounds per input, 41 by default; fewer for a run under a profiler]
//                   [shared|own: only that input, so a profile shows one of them]
#include "CSoundEffectConfigRW.h"
#include "platform/AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kVoices = 2000;
int g_rounds = 41;

QJsonObject MakeVoice(int id, const char* category, bool isNew)
{
    const char* const badges[] = {"Vip", "Free", "Null"};
    const QString name = QStringLiteral("Voice %1").arg(id);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("display_name"), name},
        {QStringLiteral("Name"), QJsonObject{{QStringLiteral("English"), name},
                                             {QStringLiteral("Deutsch"), QStringLiteral("Stimme %1").arg(id)},
                                             {QStringLiteral("Japanese"), QStringLiteral("\u58f0 %1").arg(id)}}},
        {QStringLiteral("description"),
         QStringLiteral("A warm voice for ballads and pop, number %1, as listed in %2.").arg(id).arg(QLatin1String(category))},
        {QStringLiteral("portrait"), QStringLiteral(" https://cdn.example.invalid/portraits/%1.png ").arg(id)},
        {QStringLiteral("audition"), QStringLiteral("https://cdn.example.invalid/previews/%1.mp3").arg(id)},
        {QStringLiteral("Labelflag"), QString::fromLatin1(badges[id % 3])},
        {QStringLiteral("is_new"), isNew},
        {QStringLiteral("IsShow"), true},
        {QStringLiteral("ImageDownloaded"), false},
    };
}

// A singer list shaped like the service's: 2,000 voices in "All", each also in one of four
// themed categories, the first tenth in "Hot"; names in three languages. Shared: a voice in
// several categories keeps its id, its other entries differing in their description and
// "is_new" (no entry repeats another verbatim). Not shared: every entry is a voice of its own.
QByteArray MakeCatalogue(bool shared)
{
    const char* const themed[] = {"Anime", "Celebrity", "Game", "Music"};
    QJsonArray all;
    QJsonArray hot;
    QJsonArray byTheme[4];
    int nextOwnId = 1000 + kVoices;
    for (int i = 0; i < kVoices; ++i) {
        const int id = 1000 + i;
        all.append(MakeVoice(id, "All", i % 17 == 0));
        byTheme[i % 4].append(MakeVoice(shared ? id : nextOwnId++, themed[i % 4], i % 13 == 0));
        if (i < kVoices / 10)
            hot.append(MakeVoice(shared ? id : nextOwnId++, "Hot", true));
    }
    QJsonObject categories{{QStringLiteral("All"), all}, {QStringLiteral("Hot"), hot}};
    for (int t = 0; t < 4; ++t)
        categories.insert(QLatin1String(themed[t]), byTheme[t]);
    const QJsonArray buttons{QStringLiteral("All"),          QStringLiteral("Hot"),  QStringLiteral("Anime"),
                             QStringLiteral("Celebrity"),    QStringLiteral("Game"), QStringLiteral("Music"),
                             QStringLiteral("Latin America")};
    const QJsonObject data{{QStringLiteral("data"), categories}, {QStringLiteral("list"), buttons}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// The calling thread's processor time: on a loaded machine the wall clock also counts the
// time other processes held the processor, which weighs on the two measurements unevenly.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Pages the calling thread touched for the first time (minor faults). Each is a trip into the
// kernel, dear on a virtual machine, that the processor time counts: memory freshly taken from
// the system weighs on both measurements, often more than the work itself.
long ThreadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The part of the thread's processor time spent in the kernel on its behalf.
double ThreadSystemMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

size_t HeapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

CSoundEffectConfigRW* FreshCatalogue()
{
    delete CSoundEffectConfigRW::GetInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return CSoundEffectConfigRW::GetInstance(nullptr);
}

bool MeasureOne(const QTemporaryDir& scratch, const QString& empty, bool shared)
{
    const QString withCache = scratch.filePath(shared ? QStringLiteral("shared") : QStringLiteral("own"));
    const QByteArray bytes = MakeCatalogue(shared);
    QDir().mkpath(withCache + QStringLiteral("/Config"));
    QFile cache(withCache + QStringLiteral("/Config/cardInfo.json"));
    if (!cache.open(QIODevice::WriteOnly) || cache.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_catalogue: cannot write the cache file\n");
        return false;
    }
    cache.close();
    Platform::SetExecutableDirOverride(empty);

    std::vector<double> bareMs;
    std::vector<double> fullMs;
    std::vector<double> bareCpuMs;
    std::vector<double> fullCpuMs;
    std::vector<double> bareFaults;
    std::vector<double> bareSysMs;
    std::vector<double> fullSysMs;
    std::vector<double> fullFaults;
    std::vector<double> warmBareCpuMs;
    std::vector<double> warmFullCpuMs;
    int categories = 0;
    int entries = 0;
    int cards = 0;
    for (int round = 0; round <= g_rounds; ++round) {
        // Both measurements start from the same tidy heap, after the last round's catalogue
        // has been freed.
        CSoundEffectConfigRW* catalogue = FreshCatalogue();
        malloc_trim(0);
        QElapsedTimer timer;
        timer.start();
        double cpuStart = ThreadCpuMs();
        long faultsStart = ThreadMinorFaults();
        double sysStart = ThreadSystemMs();
        bool parsed = false;
        {
            // Parsed and let go, as the catalogue's decode does with its document.
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            parsed = !document.isNull();
        }
        const double bare = timer.nsecsElapsed() / 1e6;
        const double bareCpu = ThreadCpuMs() - cpuStart;
        const long bareFault = ThreadMinorFaults() - faultsStart;
        const double bareSys = ThreadSystemMs() - sysStart;
        if (!parsed)
            return false;

        Platform::SetExecutableDirOverride(withCache);
        malloc_trim(0);
        timer.restart();
        cpuStart = ThreadCpuMs();
        faultsStart = ThreadMinorFaults();
        sysStart = ThreadSystemMs();
        // As at start-up: the cache file is read and decoded.
        catalogue->ReadLocalConfig();
        const double full = timer.nsecsElapsed() / 1e6;
        const double fullCpu = ThreadCpuMs() - cpuStart;
        const long fullFault = ThreadMinorFaults() - faultsStart;
        const double fullSys = ThreadSystemMs() - sysStart;
        Platform::SetExecutableDirOverride(empty);
        if (catalogue->GetSoundEffectList().size() != 7
            || catalogue->GetSoundEffectList().first()->cards.size() != kVoices)
            return false;
        categories = catalogue->GetSoundEffectList().size();
        entries = 0;
        for (int c = 0; c + 1 < categories; ++c)
            entries += catalogue->GetSoundEffectList().at(c)->cards.size();
        QSet<const STSoundEffectCardInfo*> distinct;
        for (int c = 0; c + 1 < categories; ++c) {
            for (const auto& card : catalogue->GetSoundEffectList().at(c)->cards)
                distinct.insert(card.data());
        }
        cards = distinct.size();

        // The same pair on a heap whose pages are still mapped from the catalogue just freed:
        // the work itself, without the first touch of fresh memory.
        catalogue = FreshCatalogue();
        cpuStart = ThreadCpuMs();
        {
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            parsed = !document.isNull();
        }
        const double warmBareCpu = ThreadCpuMs() - cpuStart;
        Platform::SetExecutableDirOverride(withCache);
        cpuStart = ThreadCpuMs();
        catalogue->ReadLocalConfig();
        const double warmFullCpu = ThreadCpuMs() - cpuStart;
        Platform::SetExecutableDirOverride(empty);
        if (!parsed || catalogue->GetSoundEffectList().size() != 7)
            return false;

        if (round > 0) { // the first round warms caches and loads code
            bareMs.push_back(bare);
            fullMs.push_back(full);
            bareCpuMs.push_back(bareCpu);
            fullCpuMs.push_back(fullCpu);
            bareFaults.push_back(bareFault);
            bareSysMs.push_back(bareSys);
            fullSysMs.push_back(fullSys);
            fullFaults.push_back(fullFault);
            warmBareCpuMs.push_back(warmBareCpu);
            warmFullCpuMs.push_back(warmFullCpu);
        }
    }

    CSoundEffectConfigRW* catalogue = FreshCatalogue();
    Platform::SetExecutableDirOverride(withCache);
    const size_t before = HeapInUse();
    catalogue->ReadLocalConfig();
    const size_t after = HeapInUse();
    const double heldKiB = (after > before ? after - before : 0) / 1024.0;

    const double bare = Median(bareMs);
    const double full = Median(fullMs);
    const auto [fullMin, fullMax] = std::minmax_element(fullMs.begin(), fullMs.end());
    const auto [bareMin, bareMax] = std::minmax_element(bareMs.begin(), bareMs.end());
    std::printf("\n%s: %d entries for %d cards, %d categories, %.1f KiB of JSON\n",
                shared ? "voices shared across categories" : "every entry a voice of its own", entries, cards,
                categories, bytes.size() / 1024.0);
    std::printf("bare QJsonDocument::fromJson   median %8.2f ms (range %.2f-%.2f)\n", bare, *bareMin, *bareMax);
    std::printf("catalogue read and full decode median %8.2f ms (range %.2f-%.2f)\n", full, *fullMin, *fullMax);
    std::printf("ratio full / bare               %8.2f (target <= 1.5)\n", full / bare);
    const auto [fullCpuMin, fullCpuMax] = std::minmax_element(fullCpuMs.begin(), fullCpuMs.end());
    const auto [bareCpuMin, bareCpuMax] = std::minmax_element(bareCpuMs.begin(), bareCpuMs.end());
    std::printf("processor time: bare median %.2f ms (%.2f-%.2f), full median %.2f ms (%.2f-%.2f), ratio %.2f\n",
                Median(bareCpuMs), *bareCpuMin, *bareCpuMax, Median(fullCpuMs), *fullCpuMin, *fullCpuMax,
                Median(fullCpuMs) / Median(bareCpuMs));
    std::printf("pages first touched: bare median %.0f, full median %.0f; of the processor time in the kernel: "
                "bare median %.1f ms, full median %.1f ms\n",
                Median(bareFaults), Median(fullFaults), Median(bareSysMs), Median(fullSysMs));
    const auto [warmBareMin, warmBareMax] = std::minmax_element(warmBareCpuMs.begin(), warmBareCpuMs.end());
    const auto [warmFullMin, warmFullMax] = std::minmax_element(warmFullCpuMs.begin(), warmFullCpuMs.end());
    std::printf("processor time, pages already mapped: bare median %.2f ms (%.2f-%.2f), full median %.2f ms "
                "(%.2f-%.2f), ratio %.2f\n",
                Median(warmBareCpuMs), *warmBareMin, *warmBareMax, Median(warmFullCpuMs), *warmFullMin,
                *warmFullMax, Median(warmFullCpuMs) / Median(warmBareCpuMs));
    std::printf("memory held by the catalogue    %8.1f KiB (%.2f KiB per card)\n", heldKiB, heldKiB / cards);
    Platform::SetExecutableDirOverride(empty);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // No cache beside the executable, no user settings, and a refresh that goes nowhere.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_catalogue: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    qputenv("CANTORA_AI_ORIGIN", "http://127.0.0.1:9");
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_rounds = std::max(1, std::atoi(argv[1]));
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (!only.isEmpty() && only != "shared" && only != "own") {
        std::fprintf(stderr, "usage: bench_catalogue [rounds] [shared|own]\n");
        return 2;
    }
    // The catalogue is made beside an empty folder, then pointed at the one with the cache.
    const QString empty = scratch.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    std::printf("catalogue: %d voices in \"All\", %d rounds per input (the first of %d dropped)\n", kVoices, g_rounds,
                g_rounds + 1);
    int failures = 0;
    for (const bool shared : {true, false}) {
        if (!only.isEmpty() && shared != (only == "shared"))
            continue;
        if (!MeasureOne(scratch, empty, shared))
            ++failures;
    }
    delete CSoundEffectConfigRW::GetInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failures == 0 ? 0 : 1;
}
