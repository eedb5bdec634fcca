// bench_historystore: the history store on a long history. Writes a history of N records
// (100,000 unless given) under a temporary folder, then per round: reads the file bare with
// QXmlStreamReader (every token, nothing kept), loads it with the store, and appends one record
// to the loaded store. Prints each figure's median and range over the rounds, and the peak
// memory of the process. Sends nothing anywhere.
#include "CHistoryInfoRW.h"
#include "LongHistory.h"
#include "STHistoryInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 5;

struct STFigures
{
    std::vector<double> values;
    void Add(double ms) { values.push_back(ms); }
    void Print(const char* name) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-34s median %9.1f ms   range %9.1f .. %9.1f ms\n", name, sorted[sorted.size() / 2],
                    sorted.front(), sorted.back());
    }
};

double BareRead(const QString& path, qint64* tokens)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader reader(&file);
    qint64 count = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        ++count;
    }
    *tokens = reader.hasError() ? -1 : count;
    return timer.nsecsElapsed() / 1e6;
}

qint64 PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    if (!dir.isValid() || records <= 0)
        return 1;

    if (!WriteLongHistory(dir.path(), records))
        return 2;
    const QString path = dir.filePath(QStringLiteral("history.xml"));
    const QByteArray original = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    std::printf("history of %d records, %lld bytes\n", records, static_cast<long long>(original.size()));

    STFigures bare;
    STFigures load;
    STFigures append;
    STFigures save;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Synced, so the append's own sync does not pay for this copy's pages.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(original) != original.size()
                || !file.flush() || ::fdatasync(file.handle()) != 0)
                return 3;
        }
        qint64 tokens = 0;
        bare.Add(BareRead(path, &tokens));
        if (tokens < 0)
            return 4;

        QElapsedTimer timer;
        timer.start();
        // The store reads on a thread of its own; the list is there once it is asked for.
        CHistoryInfoRW store(dir.path());
        const int loaded = store.GetHistoryList()->size();
        load.Add(timer.nsecsElapsed() / 1e6);
        if (loaded != records)
            return 5;

        QSharedPointer<STHistoryInfo> info(new STHistoryInfo);
        info->nodename = QStringLiteral("one more");
        info->RecordStatus = STATUS_WAITING;
        timer.restart();
        if (!store.AddHistory(info))
            return 6;
        append.Add(timer.nsecsElapsed() / 1e6);

        timer.restart();
        if (!store.SaveHistory())
            return 7;
        save.Add(timer.nsecsElapsed() / 1e6);
    }
    std::printf("%d rounds each\n", kRounds);
    bare.Print("bare QXmlStreamReader read");
    load.Print("store load");
    append.Print("store append (one record)");
    save.Print("store full save");
    std::printf("load / bare read (medians)          %.2f\n", [&] {
        std::vector<double> a = load.values, b = bare.values;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a[a.size() / 2] / b[b.size() / 2];
    }());
    std::printf("peak memory                          %lld KiB\n", static_cast<long long>(PeakKiB()));
    return 0;
}
