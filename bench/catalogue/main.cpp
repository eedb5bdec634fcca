// bench_catalogue: how long the voice catalogue takes to read and decode a large singer list
// from its cache file, next to a bare QJsonDocument::fromJson of the same file read the same way
// in the same run (wall clock and processor time, medians of the rounds, the two sides in
// alternate order, each on a heap handed back to the system), and how much memory the decoded
// catalogue holds. The program reads no cache of its own and sends nothing anywhere.
//
//   bench_catalogue [rounds per input, 41 by default; fewer for a run under a profiler]
//                   [shared|own: only that input, so a profile shows one of them]
#include "CSoundEffectConfigRW.h"
#include "SingerList.h"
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

using BenchSingerList::kVoices;
int g_rounds = 41;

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

// What any program pays to have the cache parsed: the file read whole, the bytes parsed, and
// the document and the bytes let go, as the catalogue lets go of both once it has read them.
// Not inlined, so a profiler can be pointed at either side by name.
__attribute__((noinline)) bool BareDecode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return !document.isNull();
}

// The catalogue's start-up work: its cache read and decoded.
__attribute__((noinline)) void CatalogueDecode(CSoundEffectConfigRW* catalogue)
{
    catalogue->ReadLocalConfig();
}

// The file read alone, to tell it apart from the decode in both sides.
__attribute__((noinline)) bool ReadOnly(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
}

struct STSample
{
    double wallMs = 0;
    double cpuMs = 0;
    double faults = 0;
};

struct STSide
{
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> faults;
    void Add(const STSample& sample)
    {
        wallMs.push_back(sample.wallMs);
        cpuMs.push_back(sample.cpuMs);
        faults.push_back(sample.faults);
    }
};

template <class Work>
STSample Measure(Work work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuMs();
    const long faultsStart = ThreadMinorFaults();
    work();
    STSample sample;
    sample.wallMs = timer.nsecsElapsed() / 1e6;
    sample.cpuMs = ThreadCpuMs() - cpuStart;
    sample.faults = ThreadMinorFaults() - faultsStart;
    return sample;
}

void PrintRange(const char* label, const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%s median %.2f (%.2f-%.2f)", label, Median(values), *low, *high);
}

void PrintPair(const char* what, const STSide& bare, const STSide& full)
{
    std::printf("%s\n  wall ms:      ", what);
    PrintRange("bare", bare.wallMs);
    PrintRange(", catalogue", full.wallMs);
    std::printf(", ratio %.2f\n  processor ms: ", Median(full.wallMs) / Median(bare.wallMs));
    PrintRange("bare", bare.cpuMs);
    PrintRange(", catalogue", full.cpuMs);
    std::printf(", ratio %.2f\n  pages first touched: bare median %.0f, catalogue median %.0f\n",
                Median(full.cpuMs) / Median(bare.cpuMs), Median(bare.faults), Median(full.faults));
}

bool MeasureOne(const QTemporaryDir& scratch, const QString& empty, bool shared)
{
    const QString withCache = scratch.filePath(shared ? QStringLiteral("shared") : QStringLiteral("own"));
    const QString cachePath = withCache + QStringLiteral("/Config/cardInfo.json");
    QByteArray bytes = BenchSingerList::MakeSingerList(shared);
    QDir().mkpath(withCache + QStringLiteral("/Config"));
    QFile cache(cachePath);
    if (!cache.open(QIODevice::WriteOnly) || cache.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_catalogue: cannot write the cache file\n");
        return false;
    }
    cache.close();
    const double jsonKiB = bytes.size() / 1024.0;
    // Both sides read the same file; the generated bytes are not kept around to favour either.
    bytes = QByteArray();
    Platform::SetExecutableDirOverride(empty);

    STSide bareCold;
    STSide fullCold;
    STSide bareWarm;
    STSide fullWarm;
    STSide readCold;
    int categories = 0;
    int entries = 0;
    int cards = 0;
    bool parsed = true;
    CSoundEffectConfigRW* catalogue = nullptr;
    // Each side alone: the last side's catalogue freed and the heap handed back to the system,
    // so both start from the same allocator state and touch fresh pages, as at start-up.
    const auto runBare = [&](bool trim) {
        catalogue = FreshCatalogue();
        if (trim)
            malloc_trim(0);
        return Measure([&] { parsed = BareDecode(cachePath) && parsed; });
    };
    const auto runFull = [&](bool trim) {
        catalogue = FreshCatalogue();
        Platform::SetExecutableDirOverride(withCache);
        if (trim)
            malloc_trim(0);
        const STSample sample = Measure([&] { CatalogueDecode(catalogue); });
        Platform::SetExecutableDirOverride(empty);
        parsed = parsed && catalogue->GetSoundEffectList().size() == 7
                 && catalogue->GetSoundEffectList().first()->cards.size() == kVoices;
        return sample;
    };
    // The order alternates from round to round, so neither side always runs on what the other
    // just left.
    const auto runPair = [&](bool bareFirst, bool trim, STSample* bare, STSample* full) {
        if (bareFirst)
            *bare = runBare(trim);
        *full = runFull(trim);
        if (!bareFirst)
            *bare = runBare(trim);
    };
    for (int round = 0; round <= g_rounds; ++round) {
        const bool bareFirst = round % 2 == 0;
        STSample bare;
        STSample full;
        runPair(bareFirst, true, &bare, &full);
        if (!parsed)
            return false;
        // The same pair again without handing memory back first: each side on pages the runs
        // before it let go, so that few are touched for the first time.
        STSample bareAgain;
        STSample fullAgain;
        runPair(bareFirst, false, &bareAgain, &fullAgain);
        catalogue = FreshCatalogue();
        malloc_trim(0);
        const STSample read = Measure([&] { parsed = ReadOnly(cachePath) && parsed; });
        if (!parsed)
            return false;
        if (round > 0) { // the first round warms caches and loads code
            bareCold.Add(bare);
            fullCold.Add(full);
            bareWarm.Add(bareAgain);
            fullWarm.Add(fullAgain);
            readCold.Add(read);
        }
    }

    catalogue = FreshCatalogue();
    Platform::SetExecutableDirOverride(withCache);
    const size_t before = HeapInUse();
    catalogue->ReadLocalConfig();
    const size_t after = HeapInUse();
    const double heldKiB = (after > before ? after - before : 0) / 1024.0;
    categories = catalogue->GetSoundEffectList().size();
    QSet<const STSoundEffectCardInfo*> distinct;
    for (int c = 0; c + 1 < categories; ++c) {
        entries += catalogue->GetSoundEffectList().at(c)->cards.size();
        for (const auto& card : catalogue->GetSoundEffectList().at(c)->cards)
            distinct.insert(card.data());
    }
    cards = distinct.size();

    std::printf("\n%s: %d entries for %d cards, %d categories, %.1f KiB of JSON\n",
                shared ? "voices shared across categories" : "every entry a voice of its own", entries, cards,
                categories, jsonKiB);
    PrintPair("file read and decoded on a heap handed back to the system (as at start-up; target <= 1.5):", bareCold,
              fullCold);
    PrintPair("again, on pages the runs before let go:", bareWarm, fullWarm);
    std::printf("of both sides, the file read alone: ");
    PrintRange("wall ms", readCold.wallMs);
    PrintRange(", processor ms", readCold.cpuMs);
    std::printf("; without it, processor ratio %.2f\n",
                (Median(fullCold.cpuMs) - Median(readCold.cpuMs)) / (Median(bareCold.cpuMs) - Median(readCold.cpuMs)));
    std::printf("memory held by the catalogue: %.1f KiB (%.2f KiB per card)\n", heldKiB, heldKiB / cards);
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
    // The allocator as a program meets it at start: blocks of 128 KiB and more (the cache's
    // bytes) mapped of their own and handed back when freed. Left to itself, glibc raises that
    // bound after the first such block is freed, and from the second round on would serve the
    // bytes from memory an earlier round let go. Freed memory is otherwise kept until the bench
    // hands it back with malloc_trim, so the second pair of a round finds pages mapped.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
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
