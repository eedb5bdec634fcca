// bench_catalogue: how long the voice catalogue takes to decode a large singer list, next to
// QJsonDocument::fromJson of the same bytes in the same run, and how much memory the decoded
// catalogue holds. The program reads no cache and sends nothing anywhere.
#include "CSoundEffectConfigRW.h"
#include "platform/AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kVoices = 2000;
constexpr int kRounds = 41;

// A singer list shaped like the service's: every voice in "All", each also in one of four
// themed categories, the first tenth in "Hot"; names in three languages.
QByteArray MakeCatalogue()
{
    const char* const themed[] = {"Anime", "Celebrity", "Game", "Music"};
    const char* const badges[] = {"Vip", "Free", "Null"};
    QJsonArray all;
    QJsonArray hot;
    QJsonArray byTheme[4];
    for (int i = 0; i < kVoices; ++i) {
        const QString name = QStringLiteral("Voice %1").arg(i + 1);
        const QJsonObject voice{
            {QStringLiteral("id"), 1000 + i},
            {QStringLiteral("display_name"), name},
            {QStringLiteral("Name"), QJsonObject{{QStringLiteral("English"), name},
                                                 {QStringLiteral("Deutsch"), QStringLiteral("Stimme %1").arg(i + 1)},
                                                 {QStringLiteral("Japanese"), QStringLiteral("\u58f0 %1").arg(i + 1)}}},
            {QStringLiteral("description"), QStringLiteral("A warm voice for ballads and pop, number %1.").arg(i)},
            {QStringLiteral("portrait"),
             QStringLiteral(" https://cdn.example.invalid/portraits/%1.png ").arg(1000 + i)},
            {QStringLiteral("audition"), QStringLiteral("https://cdn.example.invalid/previews/%1.mp3").arg(1000 + i)},
            {QStringLiteral("Labelflag"), QString::fromLatin1(badges[i % 3])},
            {QStringLiteral("is_new"), i % 17 == 0},
            {QStringLiteral("IsShow"), true},
            {QStringLiteral("ImageDownloaded"), false},
        };
        all.append(voice);
        byTheme[i % 4].append(voice);
        if (i < kVoices / 10)
            hot.append(voice);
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
    // The catalogue is made beside an empty folder, then pointed at the one with the cache.
    const QString empty = scratch.filePath(QStringLiteral("empty"));
    const QString withCache = scratch.filePath(QStringLiteral("app"));
    const QByteArray bytes = MakeCatalogue();
    QDir().mkpath(empty);
    QDir().mkpath(withCache + QStringLiteral("/Config"));
    QFile cache(withCache + QStringLiteral("/Config/cardInfo.json"));
    if (!cache.open(QIODevice::WriteOnly) || cache.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_catalogue: cannot write the cache file\n");
        return 1;
    }
    cache.close();
    Platform::SetExecutableDirOverride(empty);

    std::vector<double> bareMs;
    std::vector<double> fullMs;
    int categories = 0;
    for (int round = 0; round <= kRounds; ++round) {
        // Both measurements start from the same tidy heap, after the last round's catalogue
        // has been freed.
        CSoundEffectConfigRW* catalogue = FreshCatalogue();
        malloc_trim(0);
        QElapsedTimer timer;
        timer.start();
        bool parsed = false;
        {
            // Parsed and let go, as the catalogue's decode does with its document.
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            parsed = !document.isNull();
        }
        const double bare = timer.nsecsElapsed() / 1e6;
        if (!parsed)
            return 1;

        Platform::SetExecutableDirOverride(withCache);
        malloc_trim(0);
        timer.restart();
        // As at start-up: the cache file is read and decoded.
        catalogue->ReadLocalConfig();
        const double full = timer.nsecsElapsed() / 1e6;
        Platform::SetExecutableDirOverride(empty);
        if (catalogue->GetSoundEffectList().size() != 7
            || catalogue->GetSoundEffectList().first()->cards.size() != kVoices)
            return 1;
        categories = catalogue->GetSoundEffectList().size();
        if (round > 0) { // the first round warms caches and loads code
            bareMs.push_back(bare);
            fullMs.push_back(full);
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
    std::printf("catalogue: %d voices, %d categories, %.1f KiB of JSON\n", kVoices, categories, bytes.size() / 1024.0);
    std::printf("bare QJsonDocument::fromJson   median %8.2f ms over %d rounds\n", bare, kRounds);
    std::printf("catalogue read and full decode median %8.2f ms over %d rounds\n", full, kRounds);
    std::printf("ratio full / bare               %8.2f (target <= 2)\n", full / bare);
    // The fastest rounds are the least disturbed by other work on the machine.
    std::printf("ratio of the fastest rounds     %8.2f (%.2f ms / %.2f ms)\n",
                *std::min_element(fullMs.begin(), fullMs.end()) / *std::min_element(bareMs.begin(), bareMs.end()),
                *std::min_element(fullMs.begin(), fullMs.end()), *std::min_element(bareMs.begin(), bareMs.end()));
    std::printf("memory held by the catalogue    %8.1f KiB (%.2f KiB per voice)\n", heldKiB, heldKiB / kVoices);
    delete CSoundEffectConfigRW::GetInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
