// Saves a large history over and over until it is killed, printing one line per finished
// save. tst_historystore kills it at a random moment and checks the file it leaves.
//
//   history_saver <folder> <records> [append]
//   history_saver <folder> load
//
// The list alternates between <records> and <records> + 1 entries, so any whole file holds one
// of those two counts. With "append", the list is saved once and then one new record after
// another is appended, so a whole file holds <records> plus at least the printed appends.
// With "load" it only opens the history, which repairs a cut file, prints how many records it
// holds and ends.

#include "CHistoryInfoRW.h"

#include <QCoreApplication>
#include <QSharedPointer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(2) == QLatin1String("load")) {
        CHistoryInfoRW store(args.at(1));
        std::printf("loaded %d\n", int(store.GetHistoryList()->size()));
        return 0;
    }
    bool ok = false;
    const int records = args.size() >= 3 ? args.at(2).toInt(&ok) : 0;
    const bool appends = args.size() == 4 && args.at(3) == QLatin1String("append");
    if (!ok || records <= 0 || args.size() > 4 || (args.size() == 4 && !appends)) {
        std::fprintf(stderr, "usage: history_saver <folder> <records> [append] | <folder> load\n");
        return 2;
    }

    CHistoryInfoRW store(args.at(1));
    CHistoryInfoRW::HistoryList* list = store.GetHistoryList();
    list->clear();
    for (int i = 0; i < records; ++i) {
        QSharedPointer<STHistoryInfo> info(new STHistoryInfo);
        info->nodename = QStringLiteral("job %1 with a name long enough to make the file large").arg(i);
        info->cardname = QStringLiteral("Voice");
        info->CardID = QStringLiteral("voice");
        info->filepath = QStringLiteral("/home/user/Music/Welbrix Cantora/AI Cover/Voice_job %1.mp3").arg(i);
        info->endtime = 180000 + i;
        info->singerId = i;
        list->append(info);
    }
    if (appends) {
        if (!store.SaveHistory()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        for (unsigned long n = 0;; ++n) {
            QSharedPointer<STHistoryInfo> info(new STHistoryInfo);
            info->nodename = QStringLiteral("appended job %1").arg(n);
            info->filepath = QStringLiteral("/home/user/Music/song %1.mp3").arg(n);
            info->RecordStatus = STATUS_WAITING;
            if (!store.AddHistory(info)) {
                std::fprintf(stderr, "append failed\n");
                return 1;
            }
            std::printf("appended %lu\n", n);
            std::fflush(stdout);
        }
    }

    const QSharedPointer<STHistoryInfo> extra(new STHistoryInfo);
    extra->nodename = QStringLiteral("the extra job");

    for (unsigned long n = 0;; ++n) {
        if (n % 2)
            list->append(extra);
        else
            list->removeAll(extra);
        if (!store.SaveHistory()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        std::printf("saved %lu\n", n);
        std::fflush(stdout);
    }
}
