// bench_history: what opening the AI-cover page's history costs with 10 and with 1,000 finished
// covers in the store (CHistoryView::InitData, laid out, painted), in the same run, and per
// stored cover; next to it a QListWidget holding bare widget trees of the row's form for every
// cover (what building every row costs), under the same style sheet: the sheet's
// "CHistoryWidget ..." type selectors are rewritten for the bare trees, which are QFrames named
// "CHistoryWidget", so the same rules reach the same widgets (the bench checks that they do).
// Then the expanded list of 1,000 and of 5,000 done covers, in the least window's panel and in the
// usual one, taken from its top to its end by single wheel notches (the event loop run after each,
// as between two inputs) and by the bar's handle dragged to the end in one step: the time per
// step, the row placements of the list's layouts, the rows made and the time to take them down as
// the page is left. BENCH_SCROLL_ONLY=1 opens the page once and skips the peer.
// Runs on the offscreen platform under a temporary HOME; sends nothing anywhere.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "ZQApplicationInfo.h"
#include "ui_CHistoryWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kFew = 10;
constexpr int kMany = 1000;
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

void FillStore(int count, const QString& folder)
{
    CHistoryInfoRW::HistoryList* records = CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList();
    records->clear();
    for (int i = 0; i < count; ++i) {
        auto job = QSharedPointer<STHistoryInfo>::create();
        job->nodename = QStringLiteral("Song %1").arg(i);
        job->cardname = QStringLiteral("Anna");
        job->CardID = QStringLiteral("Anna");
        job->filepath = folder + QStringLiteral("/Anna_Song %1.mp3").arg(i);
        job->endtime = 185000;
        job->RecordStatus = STATUS_DONE;
        records->append(job);
    }
}

// Counts what the list's layouts cost: every row widget the list places is one call here, and
// every zero timer the list runs is (mostly) its delayed whole-list layout.
class CCountingDelegate : public CTableItemStyleDelegate
{
public:
    using CTableItemStyleDelegate::CTableItemStyleDelegate;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        ++placements;
        CTableItemStyleDelegate::updateEditorGeometry(editor, option, index);
    }
    mutable long placements = 0;
};

class CTimerCounter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        return QObject::eventFilter(watched, event);
    }
    long timers = 0;
};

struct STScroll
{
    std::vector<double> stepMs;
    double totalMs = 0;
    long placements = 0;
    long timers = 0;
    int rowsMade = 0;
    bool reachedEnd = false;
    double leaveMs = 0; // the page left (every row taken down) after the scroll
};

// Lets the event loop run as it does between two inputs: posted events, the zero timers (the
// list's delayed layout among them) and the paint they ask for.
void RunLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The page opened with `covers` done covers, expanded to a panel `height` px high, then taken
// from the top to the end of the list: by single wheel notches over the list, the loop run after
// each, or by the bar's handle dragged to its end in one step.
STScroll ScrollToTheEnd(CHistoryView* view, int covers, int height, bool wheel, const QString& folder)
{
    FillStore(covers, folder);
    view->StopAll();
    FlushDeletes();
    view->InitData();
    view->SetScrollLock(0);
    view->setMaximumHeight(QWIDGETSIZE_MAX);
    view->resize(1136, height);
    QListWidget* list = view->ListView()->ListWidget();
    auto* delegate = new CCountingDelegate(list);
    QAbstractItemDelegate* before = list->itemDelegate();
    list->setItemDelegate(delegate);
    CTimerCounter counter;
    list->installEventFilter(&counter);
    for (int i = 0; i < 20; ++i)
        RunLoop();
    QScrollBar* bar = list->verticalScrollBar();
    STScroll result;
    delegate->placements = 0;
    counter.timers = 0;
    QElapsedTimer total;
    total.start();
    if (wheel) {
        // One notch is 120 eighths of a degree, as a mouse wheel sends it.
        for (int notch = 0; notch <= covers && bar->value() < bar->maximum(); ++notch) {
            QElapsedTimer step;
            step.start();
            const QPoint at(list->viewport()->width() / 2, list->viewport()->height() / 2);
            QWheelEvent turn(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list->viewport(), &turn);
            RunLoop();
            result.stepMs.push_back(step.nsecsElapsed() / 1e6);
        }
    } else {
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum());
        bar->setSliderDown(false);
        RunLoop();
        result.stepMs.push_back(total.nsecsElapsed() / 1e6);
    }
    result.totalMs = total.nsecsElapsed() / 1e6;
    result.placements = delegate->placements;
    result.timers = counter.timers;
    result.rowsMade = view->ListView()->Rows().size();
    const QModelIndex lastIndex = list->model()->index(covers - 1, 0);
    result.reachedEnd = bar->value() == bar->maximum() && list->viewport()->rect().contains(list->visualRect(lastIndex))
                        && list->itemWidget(list->item(covers - 1));
    list->removeEventFilter(&counter);
    list->setItemDelegate(before);
    delete delegate;
    QElapsedTimer leave;
    leave.start();
    view->StopAll();
    FlushDeletes();
    result.leaveMs = leave.nsecsElapsed() / 1e6;
    view->setMaximumHeight(112);
    view->resize(846, 112);
    return result;
}

// One opening of the page's history: rebuilt from the store, laid out and painted.
double OpenOnce(CHistoryView* view)
{
    view->StopAll();
    FlushDeletes();
    QElapsedTimer clock;
    clock.start();
    view->InitData();
    const double a = clock.nsecsElapsed() / 1e6;
    view->ListView()->ListWidget()->doItemsLayout();
    const double b = clock.nsecsElapsed() / 1e6;
    view->grab();
    if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
        std::printf("  init %.1f layout %.1f grab %.1f\n", a, b - a, clock.nsecsElapsed() / 1e6 - b);
    return clock.nsecsElapsed() / 1e6;
}

// The peer: a bare tree of the row's form for every item.
void FillPeer(QListWidget* list, int count)
{
    list->clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem();
        item->setSizeHint(QSize(300, 56));
        auto* tree = new QFrame();
        Ui::CHistoryWidget form;
        form.setupUi(tree);
        form.file_name->setText(QStringLiteral("Anna_Song %1").arg(i));
        form.play_time->setText(QStringLiteral("00:00/03:05"));
        form.stackedWidget->setCurrentIndex(0);
        form.stackedWidget_2->setCurrentIndex(0);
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

    CHistoryView view;
    view.resize(846, 112);
    view.show();
    QListWidget peer;
    peer.resize(846, 112);
    // The rows' rules, for trees whose root is a QFrame named "CHistoryWidget".
    QString sheet = info->GetStyleSheet();
    sheet.replace(QRegularExpression(QStringLiteral("(?<![#\\w])CHistoryWidget\\b")),
                  QStringLiteral("QFrame#CHistoryWidget"));
    peer.setStyleSheet(sheet);
    peer.show();
    FlushDeletes();

    const bool scrollOnly = qEnvironmentVariableIsSet("BENCH_SCROLL_ONLY");
    std::vector<double> fewMs;
    std::vector<double> manyMs;
    size_t manyBytes = 0;
    for (int round = 0; round < (scrollOnly ? 1 : kRounds); ++round) {
        // Alternating, so a change of the machine's load reaches both alike.
        FillStore(kFew, home.path());
        fewMs.push_back(OpenOnce(&view));
        FillStore(kMany, home.path());
        view.StopAll();
        FlushDeletes();
        const size_t before = HeapInUse();
        manyMs.push_back(OpenOnce(&view));
        manyBytes = HeapInUse() - before;
    }
    const int rowsMade = view.ListView()->Rows().size();

    std::vector<double> peerMs;
    for (int round = 0; round < (scrollOnly ? 1 : kRounds); ++round) {
        peer.clear();
        FlushDeletes();
        QElapsedTimer clock;
        clock.start();
        FillPeer(&peer, kMany);
        peer.doItemsLayout();
        peer.grab();
        peerMs.push_back(clock.nsecsElapsed() / 1e6);
    }

    // The peer is honest only if the sheet reaches its trees as it reaches the rows.
    auto* rowName = view.ListView()->Rows().isEmpty()
                        ? nullptr
                        : view.ListView()->Rows().first()->findChild<QLabel*>(QStringLiteral("file_name"));
    auto* peerName = peer.itemWidget(peer.item(0))->findChild<QLabel*>(QStringLiteral("file_name"));
    const bool styledAlike =
        rowName && peerName && rowName->font().pixelSize() == peerName->font().pixelSize()
        && rowName->palette().color(QPalette::WindowText) == peerName->palette().color(QPalette::WindowText);

    const double few = Median(fewMs);
    const double many = Median(manyMs);
    const double peerMedian = Median(peerMs);
    std::printf("opening the history, %4d done covers: %7.1f ms (median of %d, range %.1f-%.1f), %.3f ms per cover\n",
                kFew, few, int(fewMs.size()), *std::min_element(fewMs.begin(), fewMs.end()),
                *std::max_element(fewMs.begin(), fewMs.end()), few / kFew);
    std::printf("opening the history, %4d done covers: %7.1f ms (median of %d, range %.1f-%.1f), %.3f ms per cover\n",
                kMany, many, int(manyMs.size()), *std::min_element(manyMs.begin(), manyMs.end()),
                *std::max_element(manyMs.begin(), manyMs.end()), many / kMany);
    std::printf("  row widgets made for %d covers: %d; heap held: %zu bytes per cover\n", kMany, rowsMade,
                manyBytes / kMany);
    std::printf("ratio %d / %d covers (target at most 2): %.2f\n", kMany, kFew, many / few);
    std::printf("peer, QListWidget of %d bare row trees under the same sheet (%s): %.1f ms (median of %d, range "
                "%.1f-%.1f), %.3f ms per row\n",
                kMany, styledAlike ? "styled like the rows" : "NOT styled like the rows", peerMedian,
                int(peerMs.size()), *std::min_element(peerMs.begin(), peerMs.end()),
                *std::max_element(peerMs.begin(), peerMs.end()), peerMedian / kMany);

    // Scrolling the expanded list to its end, in the least window's panel and in the usual one.
    bool allReached = true;
    for (bool wheel : {true, false}) {
        for (int covers : {1000, 5000}) {
            for (int height : {502, 692}) {
                const STScroll run = ScrollToTheEnd(&view, covers, height, wheel, home.path());
                allReached = allReached && run.reachedEnd;
                const auto [low, high] = std::minmax_element(run.stepMs.begin(), run.stepMs.end());
                std::printf("%s to the end, %4d done covers, %d px panel: %s%8.1f ms in all, %zu %s, per step median "
                            "%.2f ms, range %.2f-%.2f ms; %ld row placements, %ld list timers; %d rows made, "
                            "taken down in %.1f ms\n",
                            wheel ? "wheel" : "bar  ", covers, height, run.reachedEnd ? "" : "END NOT REACHED, ",
                            run.totalMs, run.stepMs.size(), wheel ? "notches" : "step", Median(run.stepMs), *low, *high,
                            run.placements, run.timers, run.rowsMade, run.leaveMs);
            }
        }
    }
    view.StopAll();
    FlushDeletes();
    return styledAlike && allReached ? 0 : 2;
}
