// bench_history: how long the history view takes to rebuild 1,000 finished rows (InitData,
// laid out, painted), next to a QListWidget of 1,000 items holding bare widget trees of the
// same form under the same style sheet, in the same run; and the memory one row holds.
// Runs on the offscreen platform under a temporary HOME; sends nothing anywhere.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryView.h"
#include "ZQApplicationInfo.h"
#include "ui_CHistoryWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kRows = 1000;
constexpr int kRounds = 7;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

size_t HeapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The baseline: the same number of items, each a bare tree built from the row's form.
void FillBaseline(QListWidget* list)
{
    list->clear();
    for (int i = 0; i < kRows; ++i) {
        auto* item = new QListWidgetItem();
        item->setSizeHint(QSize(300, 56));
        auto* tree = new QFrame();
        Ui::CHistoryWidget form;
        form.setupUi(tree);
        form.file_name->setText(QStringLiteral("Anna_Song %1").arg(i));
        form.play_time->setText(QStringLiteral("00:00/03:05"));
        form.stackedWidget->setCurrentIndex(0);
        list->addItem(item);
        list->setItemWidget(item, tree);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);

    const QString skin = QStringLiteral(CANTORA_SOURCE_DIR "/resources/bin/skin");
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->InitSkin(false, skin);
    info->addQss(QStringLiteral("History.qss"), true);
    info->InitSkin(true, skin);

    CHistoryInfoRW::HistoryList* records = CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    for (int i = 0; i < kRows; ++i) {
        auto job = QSharedPointer<STHistoryInfo>::create();
        job->nodename = QStringLiteral("Song %1").arg(i);
        job->cardname = QStringLiteral("Anna");
        job->CardID = QStringLiteral("Anna");
        job->filepath = home.path() + QStringLiteral("/Anna_Song %1.mp3").arg(i);
        job->endtime = 185000;
        job->RecordStatus = STATUS_DONE;
        records->append(job);
    }

    CHistoryView view;
    view.resize(846, 112);
    view.show();
    QListWidget baseline;
    baseline.resize(846, 112);
    baseline.show();
    FlushDeletes();

    std::vector<double> viewMs;
    std::vector<double> baseMs;
    size_t rowBytes = 0;
    size_t baseBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Both start empty, so each round measures a build, not a teardown.
        view.StopAll();
        baseline.clear();
        FlushDeletes();

        const size_t beforeView = HeapInUse();
        QElapsedTimer clock;
        clock.start();
        view.InitData();
        view.ListView()->ListWidget()->doItemsLayout();
        view.grab();
        viewMs.push_back(clock.nsecsElapsed() / 1e6);
        rowBytes = (HeapInUse() - beforeView) / kRows;

        const size_t beforeBase = HeapInUse();
        clock.restart();
        FillBaseline(&baseline);
        baseline.doItemsLayout();
        baseline.grab();
        baseMs.push_back(clock.nsecsElapsed() / 1e6);
        baseBytes = (HeapInUse() - beforeBase) / kRows;
    }

    const double viewMedian = Median(viewMs);
    const double baseMedian = Median(baseMs);
    std::printf("history view, %d done rows rebuilt (InitData, laid out, painted): %.1f ms (median of %d)\n", kRows,
                viewMedian, kRounds);
    std::printf("QListWidget, %d bare trees of the same form and sheet:            %.1f ms (median of %d)\n", kRows,
                baseMedian, kRounds);
    std::printf("ratio (target at most 2): %.2f\n", viewMedian / baseMedian);
    std::printf("memory per row: %zu bytes (bare tree: %zu bytes)\n", rowBytes, baseBytes);
    view.StopAll();
    FlushDeletes();
    return 0;
}
