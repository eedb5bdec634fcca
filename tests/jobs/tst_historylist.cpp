// The history list and view: the scheduler runs one job at a time and stops ticking when
// nothing needs it; loading keeps the store's order; job names stay unique; the view shows its
// empty or list page. Also the row's simulated progress.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryProxyModel.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CProgressBar.h"
#include "CRequestNetworkData.h"
#include "DialogAnswerer.h"
#include "HistoryRig.h"
#include "STSoundEffectCardInfo.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

constexpr int kWaitMs = 20000;

struct STStates
{
    int a = 0;
    int b = 0;
};

// A wheel turn as the window system delivers it: one the receiver leaves unaccepted goes on to
// its parents (a synthesized one would stop at the receiver).
void SendWheel(QWidget* receiver, QWheelEvent* event)
{
    QSpontaneKeyEvent::setSpontaneous(event);
    QApplication::instance()->notify(receiver, event);
}

bool Running(int state)
{
    return state >= 2 && state <= STATUS_QUEUE_POS;
}

// What the first whole item place on screen shows when that is not its own record's row (another
// record's row, or none); empty when every whole item on screen shows its own.
// Notes whether a paint event of the widget covered all of it.
class CWholePaintSpy : public QObject
{
public:
    explicit CWholePaintSpy(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint
            && (QRegion(m_widget->rect()) - static_cast<QPaintEvent*>(event)->region()).isEmpty())
            whole = true;
        return false;
    }
    bool whole = false;

private:
    QWidget* m_widget;
};

QString RowOutOfPlace(const QListWidget* widget, const CHistoryInfoRW::HistoryList& records)
{
    for (int y = 28; y < widget->viewport()->height() - 28; y += 56) {
        const QModelIndex item = widget->indexAt(QPoint(100, y));
        if (!item.isValid())
            return QStringLiteral("no item at %1 px").arg(y);
        QWidget* under = widget->viewport()->childAt(100, y);
        while (under && !qobject_cast<CHistoryWidget*>(under))
            under = under->parentWidget();
        auto* row = qobject_cast<CHistoryWidget*>(under);
        if (!row || row->GetData() != records.at(item.row()))
            return QStringLiteral("item %1 shows %2")
                .arg(item.row())
                .arg(row && row->GetData() ? row->GetData()->nodename : QStringLiteral("no row"));
    }
    return QString();
}

// Opens the list with `covers` finished covers as the store reads them back (their files play no
// part here), collapsed and then expanded, as the page does.
void OpenExpanded(CHistoryRig& rig, int covers)
{
    for (int i = 0; i < covers; ++i) {
        auto cover = QSharedPointer<STHistoryInfo>::create();
        cover->nodename = QStringLiteral("Song %1").arg(i, 4, 10, QLatin1Char('0'));
        cover->cardname = QStringLiteral("Anna");
        cover->filepath = rig.folder().path(QStringLiteral("home/Music/%1.mp3").arg(cover->nodename));
        cover->endtime = 185000;
        cover->RecordStatus = STATUS_DONE;
        rig.store()->GetHistoryList()->append(cover);
    }
    rig.view()->InitData();
    rig.view()->SetScrollLock(0);
    rig.view()->setMaximumHeight(QWIDGETSIZE_MAX);
}

// Scrolls the list to its end by the bar or by the wheel, then checks that the last cover is
// on screen, whole, and that every record on screen shows on its own row.
void ScrollToTheEndAndCheck(CHistoryRig& rig, int covers, bool wheel)
{
    QListWidget* widget = rig.list()->ListWidget();
    QScrollBar* bar = widget->verticalScrollBar();
    if (!wheel) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        // Turns over the first visible row's name, each of many notches (the list takes at
        // most a page a turn), until the list stops.
        for (int turn = 0, last = -1; turn <= covers && bar->value() != last; ++turn) {
            last = bar->value();
            auto* row = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->itemAt(20, 20)));
            QVERIFY(row);
            auto* name = Part<QLabel>(row, "file_name");
            const QPoint at(5, name->height() / 2);
            QWheelEvent turnDown(at, name->mapToGlobal(at), QPoint(), QPoint(0, -120 * 40), Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
            SendWheel(name, &turnDown);
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());

    const QRect viewport = widget->viewport()->rect();
    const QModelIndex lastIndex = widget->model()->index(covers - 1, 0);
    QVERIFY2(viewport.contains(widget->visualRect(lastIndex)),
             qPrintable(QStringLiteral("last item at %1 of a %2 px viewport")
                            .arg(widget->visualRect(lastIndex).y())
                            .arg(viewport.height())));
    auto* lastRow = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->item(covers - 1)));
    QVERIFY(lastRow);
    QVERIFY(lastRow->isVisible());
    QVERIFY(viewport.contains(lastRow->geometry()));
    QCOMPARE(lastRow->GetData(), rig.store()->GetHistoryList()->last());
    QVERIFY(Part<QLabel>(lastRow, "file_name")
                ->text()
                .endsWith(QStringLiteral("Song %1").arg(covers - 1, 4, 10, QLatin1Char('0'))));
    const QString outOfPlace = RowOutOfPlace(widget, *rig.store()->GetHistoryList());
    QVERIFY2(outOfPlace.isEmpty(), qPrintable(outOfPlace));
}

} // namespace

class TestHistoryList : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        CRequestNetworkData::SetWatchMsForTesting(60000);
    }

    void cleanupTestCase()
    {
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void init()
    {
        m_server.stop();
        QVERIFY(m_server.start());
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json(R"({"message":"Success"})"));
    }

    // ---- progress --------------------------------------------------------------------------

    void progressArithmetic_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("bar");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // The sums are made in double and kept as float, so they land just off the round
        // numbers: about 50 % after 50 s, 88 % after about 126 s, then the bar stands at 99.
        QTest::newRow("cover, 50 s") << int(STATUS_COVER) << 251 << 50 << 49.99 << 50.01;
        QTest::newRow("cover, 126 s") << int(STATUS_COVER) << 632 << 88 << 88.1 << 88.3;
        QTest::newRow("cover, stands") << int(STATUS_COVER) << 2000 << 99 << 99.99 << 100.0;
        QTest::newRow("enqueue stops below 88") << int(STATUS_ENQUEUE) << 2000 << 87 << 87.99 << 88.0;
        QTest::newRow("position stops below 99") << int(STATUS_QUEUE_POS) << 2000 << 98 << 98.99 << 99.0;
        QTest::newRow("failed never moves") << int(STATUS_FAILED) << 500 << 0 << 0.0 << 0.0;
    }

    void progressArithmetic()
    {
        QFETCH(int, state);
        QFETCH(int, ticks);
        QFETCH(int, bar);
        QFETCH(double, low);
        QFETCH(double, high);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget row;
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"));
        row.SetData(job);
        job->RecordStatus = state;
        auto* progressBar = Part<CProgressBar>(&row, "progressBar");
        int last = progressBar->value();
        bool monotonic = true;
        for (int i = 0; i < ticks; ++i) {
            row.TimeUpdateData();
            monotonic = monotonic && progressBar->value() >= last;
            last = progressBar->value();
        }
        QVERIFY(monotonic);
        QCOMPARE(progressBar->value(), bar);
        QVERIFY2(row.GetProgress() >= low && row.GetProgress() <= high, qPrintable(QString::number(row.GetProgress())));
        QCOMPARE(job->RecordStatus, state);
        if (state != STATUS_FAILED)
            QCOMPARE(Part<QLabel>(&row, "label")->text(), QStringLiteral("%1%").arg(bar));
    }

    // A failed row on the progress page never reaches the hour limit, however late it is.
    void failedRowIgnoresTheHour()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget row;
        row.SetData(rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_FAILED));
        const QDateTime later = QDateTime::currentDateTime().addSecs(7200);
        rig.timing().clock = [later]() { return later; };
        row.TimeUpdateData();
        QCOMPARE(row.GetTaskState(), int(STATUS_FAILED));
        QCOMPARE(rig.events(), QStringList());
        QCOMPARE(Part<QLabel>(&row, "label")->text(), QString());
    }

    // A language change sets the status text again and keeps what the row shows.
    void languageChangeKeepsTexts()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget row;
        row.SetData(rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_FAILED));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&row, &change);
        QCOMPARE(Part<QLabel>(&row, "file_name")->text(), QString("Anna_Song"));
        QCOMPARE(Part<QLabel>(&row, "play_time")->text(), QString("00:00/00:03"));
        QCOMPARE(Part<QPushButton>(&row, "progress")->text(), QString("Try Again"));
    }

    // ---- scheduler -------------------------------------------------------------------------

    // A second job waits until the first has finally failed, then starts on the next tick.
    void jobsRunOneAtATime()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::Status(500).withDelay(100));
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* first = rig.addJob(QStringLiteral("First"));
        CHistoryWidget* second = rig.addJob(QStringLiteral("Second"));
        QList<STStates> seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&]() {
            seen << STStates{first->GetTaskState(), second->GetTaskState()};
        });
        watch.start(5);
        QTRY_COMPARE_WITH_TIMEOUT(second->GetTaskState(), int(STATUS_FAILED), kWaitMs);
        watch.stop();
        for (const STStates& states : seen)
            QVERIFY2(!(Running(states.a) && Running(states.b)), "two jobs ran at once");
        // The first job's four uploads all come before the second's first.
        const QList<STRecordedRequest> requests = m_server.requests();
        QStringList order;
        for (const STRecordedRequest& request : requests) {
            if (request.path == QLatin1String("/client/cover"))
                order << request.part("file")->fileName;
        }
        QCOMPARE(order.size(), 8);
        const QStringList firstFour = order.mid(0, 4);
        const QStringList lastFour = order.mid(4);
        QCOMPARE(QSet<QString>(firstFour.begin(), firstFour.end()).size(), 1);
        QCOMPARE(QSet<QString>(lastFour.begin(), lastFour.end()).size(), 1);
        QVERIFY(order.first() != order.at(4));
        QVERIFY(QFileInfo(first->GetData()->filepath).fileName() == order.first());
    }

    void tickStops()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryListView* list = rig.list();
        // All done: the first tick stops the timer.
        QSharedPointer<STHistoryInfo> done = rig.makeJob(QStringLiteral("Done"), QStringLiteral("Anna"), STATUS_DONE);
        rig.store()->AddHistory(done);
        list->AddItem(0, done);
        QVERIFY(list->IsTicking());
        QTRY_VERIFY_WITH_TIMEOUT(!list->IsTicking(), kWaitMs);
        // A failed row keeps it going while the list is shown; hidden, the next tick stops it.
        QSharedPointer<STHistoryInfo> failed =
            rig.makeJob(QStringLiteral("Failed"), QStringLiteral("Anna"), STATUS_FAILED);
        rig.store()->AddHistory(failed);
        list->AddItem(0, failed);
        QSignalSpy ticks(list->findChild<QTimer*>(), &QTimer::timeout);
        QVERIFY(ticks.wait(kWaitMs));
        QVERIFY(ticks.wait(kWaitMs));
        QVERIFY(list->IsTicking());
        list->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!list->IsTicking(), kWaitMs);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // ---- loading and names -------------------------------------------------------------------

    void loadKeepsStoreOrder()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        QList<QSharedPointer<STHistoryInfo>> jobs;
        for (const QString& name : {QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}) {
            jobs.prepend(rig.makeJob(name, QStringLiteral("Anna"), name == "B" ? STATUS_COVER : STATUS_DONE));
            jobs.first()->curtime = 1500;
            rig.store()->AddHistory(jobs.first());
        }
        jobs[2]->RecordStatus = STATUS_TIMEOUT;
        QSignalSpy changed(rig.view(), &CHistoryView::SignalItemChange);
        rig.view()->InitData();
        QCOMPARE(changed.size(), 1);
        QListWidget* widget = rig.list()->ListWidget();
        QCOMPARE(widget->count(), 3);
        for (int i = 0; i < 3; ++i) {
            auto* row = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->item(i)));
            QCOMPARE(row->GetData(), rig.store()->GetHistoryList()->at(i));
            QCOMPARE(row->GetData()->curtime, qint64(0));
        }
        // Unfinished jobs come back failed, in memory only.
        QCOMPARE(jobs[0]->RecordStatus, int(STATUS_DONE));
        QCOMPARE(jobs[1]->RecordStatus, int(STATUS_FAILED));
        QCOMPARE(jobs[2]->RecordStatus, int(STATUS_FAILED));
        QVERIFY(rig.historyXml().contains(QStringLiteral("<RecordStatus>3</RecordStatus>"))
                || rig.historyXml().contains(QStringLiteral("RecordStatus=\"3\"")));
        // The list is locked at the top after every load.
        QVERIFY(!widget->verticalScrollBar()->isEnabled());
        QCOMPARE(widget->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        rig.view()->SetScrollLock(0);
        QVERIFY(widget->verticalScrollBar()->isEnabled());
        QCOMPARE(widget->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // A new job: on top of the screen, last for the scheduler; nothing else is resumed.
        CHistoryWidget* added = rig.addJob(QStringLiteral("New"));
        QCOMPARE(qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->item(0))), added);
        QCOMPARE(rig.list()->Rows().last(), added);
        QTRY_COMPARE_WITH_TIMEOUT(added->GetTaskState(), int(STATUS_COVER), kWaitMs);
        QCOMPARE(jobs[1]->RecordStatus, int(STATUS_FAILED));
        QCOMPARE(changed.size(), 2);
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{"other"} << "song"
                              << "song";
        QTest::newRow("taken") << QStringList{"song"} << "song"
                               << "song(1)";
        QTest::newRow("taken twice") << QStringList{"song", "song(1)"} << "song"
                                     << "song(2)";
        QTest::newRow("only a numbered one") << QStringList{"song(1)"} << "song"
                                             << "song";
        QTest::newRow("case differs") << QStringList{"Song"} << "song"
                                      << "song";
        QTest::newRow("gap") << QStringList{"song", "song(2)"} << "song"
                             << "song(1)";
    }

    void uniqueNames()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        for (const QString& storedName : stored)
            rig.store()->AddHistory(rig.makeJob(storedName, QStringLiteral("Anna"), STATUS_DONE));
        QCOMPARE(rig.view()->MakeUniqueNodeName(name), expected);
        QSharedPointer<STHistoryInfo> job = rig.makeJob(name);
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        rig.view()->AddHistory(job);
        QCOMPARE(job->nodename, expected);
        QVERIFY(rig.historyXml().contains(expected));
    }

    // ---- pages -------------------------------------------------------------------------------

    void emptyAndListPages()
    {
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        CHistoryView* view = rig.view();
        QCOMPARE(view->maximumHeight(), 112);
        auto* pages = Part<QStackedWidget>(view, "stackedWidget");
        auto* label = Part<QLabel>(view, "m_label");
        QVERIFY(label);
        QCOMPARE(label->text(), QString("No history yet, start your first AI cover now."));
        view->InitData();
        QCOMPARE(pages->currentWidget(), Part<QWidget>(view, "empty_page"));
        QVERIFY(label->isVisible());
        view->resize(800, 112);
        QCOMPARE(label->geometry(), QRect(0, 56, 800, 56));

        QSignalSpy changed(view, &CHistoryView::SignalItemChange);
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_DONE);
        rig.store()->AddHistory(job);
        view->InitData();
        QCOMPARE(pages->currentWidget(), Part<QWidget>(view, "list_page"));
        QVERIFY(!label->isVisible());
        QCOMPARE(changed.size(), 1);

        // Deleting the last job brings the empty page back.
        CHistoryWidget* row = rig.list()->Rows().first();
        CDialogAnswerer answerer;
        answerer.setDefaultTimeout(kWaitMs);
        answerer.clickButtonNamed(QStringLiteral("pushbtn_del"), "CMessageBoxEx");
        QMetaObject::invokeMethod(row, "SlotDelete");
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(pages->currentWidget(), Part<QWidget>(view, "empty_page"));
        QVERIFY(label->isVisible());

        // The first job of an empty view switches to the list.
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        rig.addJob(QStringLiteral("Next"));
        QCOMPARE(pages->currentWidget(), Part<QWidget>(view, "list_page"));
        QVERIFY(!label->isVisible());
        QCOMPARE(changed.size(), 3);
    }

    // The rounded background behind a row: brighter when hovered or selected, inset.
    void delegatePaint_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("alpha");
        QTest::newRow("plain") << int(QStyle::State_None) << 12;
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << 38;
        QTest::newRow("selected") << int(QStyle::State_Selected) << 38;
    }

    void delegatePaint()
    {
        QFETCH(int, state);
        QFETCH(int, alpha);
        CTableItemStyleDelegate delegate(nullptr);
        QImage image(300, 56, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State(state);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, QModelIndex());
        }
        QCOMPARE(qAlpha(image.pixel(150, 28)), alpha);
        QCOMPARE(qAlpha(image.pixel(150, 2)), 0);
        QCOMPARE(qAlpha(image.pixel(295, 28)), 0);
    }

    // ---- a long history ---------------------------------------------------------------------

    // Opening a history of many finished covers makes the rows near the screen only; the
    // others come as the list scrolls to them, in their places; unfinished jobs' rows at once.
    void longHistoryMakesRowsAsTheyShow()
    {
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        constexpr int kCovers = 200;
        for (int i = 0; i < kCovers; ++i) {
            auto job = rig.makeJob(QStringLiteral("Song %1").arg(i), QStringLiteral("Anna"),
                                   i == 150 ? STATUS_FAILED : STATUS_DONE);
            rig.store()->GetHistoryList()->append(job);
        }
        rig.view()->InitData();
        QListWidget* widget = rig.list()->ListWidget();
        QCOMPARE(widget->count(), kCovers);
        const int made = rig.list()->Rows().size();
        QVERIFY2(made < 30, qPrintable(QString::number(made)));
        QCOMPARE(made + rig.list()->PendingRowCount(), kCovers);
        // The failed job far down has its row, for the scheduler.
        auto* failed = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->item(150)));
        QVERIFY(failed);
        QCOMPARE(failed->GetData(), rig.store()->GetHistoryList()->at(150));
        QVERIFY(rig.list()->IsTicking());

        // Unlocked and scrolled to the end: the rows there are made, each on its own record.
        rig.view()->SetScrollLock(0);
        rig.view()->setMaximumHeight(QWIDGETSIZE_MAX);
        rig.view()->resize(846, 400);
        QScrollBar* bar = widget->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        for (int at : {kCovers - 1, kCovers - 2}) {
            auto* row = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->item(at)));
            QVERIFY2(row, qPrintable(QString::number(at)));
            QCOMPARE(row->GetData(), rig.store()->GetHistoryList()->at(at));
        }
        QVERIFY(!widget->itemWidget(widget->item(100)));
        QVERIFY(rig.list()->Rows().size() < kCovers);

        // Gone with the rest when the page is left.
        rig.view()->StopAll();
        QCOMPARE(widget->count(), 0);
        QCOMPARE(rig.list()->PendingRowCount(), 0);
        QVERIFY(rig.list()->Rows().isEmpty());
    }

    // Every row of a long history can be brought into view: the list expanded to the panel
    // of the least window or of a tall one, scrolled to its end by the bar or by the wheel
    // over the rows, shows the last cover whole, on its own row, and every record on screen on
    // its own row. The same again after the window changed its height at the end (maximised,
    // restored): the end moves with the number of rows that fit.
    void scrolledToTheEndShowsTheLastRow_data()
    {
        QTest::addColumn<int>("covers");
        QTest::addColumn<QList<int>>("heights"); // the panel's, in turn, each scrolled to its end
        QTest::addColumn<bool>("wheel");
        for (bool wheel : {false, true}) {
            const char* by = wheel ? "wheel" : "bar";
            for (int covers : {30, 600, 1000, 5000}) {
                // The expanded panel's list in a window of the least size, and in a tall one.
                for (int height : {502, 1342})
                    QTest::addRow("%d covers, %d px, %s", covers, height, by) << covers << QList<int>{height} << wheel;
            }
            QTest::addRow("1000 covers, 502 then 1342 px, %s", by) << 1000 << QList<int>{502, 1342} << wheel;
            QTest::addRow("1000 covers, 1342 then 502 px, %s", by) << 1000 << QList<int>{1342, 502} << wheel;
        }
    }

    void scrolledToTheEndShowsTheLastRow()
    {
        QFETCH(int, covers);
        QFETCH(QList<int>, heights);
        QFETCH(bool, wheel);
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        OpenExpanded(rig, covers);
        QListWidget* widget = rig.list()->ListWidget();
        QScrollBar* bar = widget->verticalScrollBar();
        for (const int height : heights) {
            rig.view()->resize(1136, height);
            QTRY_VERIFY(qAbs(widget->viewport()->height() - height) < 10);
            QTRY_COMPARE(bar->maximum(), qMax(0, covers - widget->viewport()->height() / 56));
            ScrollToTheEndAndCheck(rig, covers, wheel);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The list scrolled while hidden (its page away, or being built) shows, once shown again,
    // each record's row at that record's place, the last one too.
    void scrolledWhileHiddenShowsTheRowsInPlace_data()
    {
        // -1 stands for the end.
        QTest::addColumn<QList<int>>("seen"); // the first visible item, in turn, while shown
        QTest::addColumn<int>("to");          // ... and then while hidden
        QTest::newRow("to the end, seen before") << QList<int>{-1, 0} << -1;
        QTest::newRow("to the top, seen before") << QList<int>{-1} << 0;
    }
    void scrolledWhileHiddenShowsTheRowsInPlace()
    {
        QFETCH(QList<int>, seen);
        QFETCH(int, to);
        constexpr int kCovers = 1000;
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        OpenExpanded(rig, kCovers);
        rig.view()->resize(1136, 502);
        QListWidget* widget = rig.list()->ListWidget();
        QScrollBar* bar = widget->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const auto place = [bar](int at) { return at < 0 ? bar->maximum() : at; };
        for (int at : seen) {
            bar->setValue(place(at));
            QTRY_VERIFY(widget->itemWidget(widget->item(place(at))));
            QCoreApplication::processEvents();
        }

        rig.view()->hide();
        bar->setValue(place(to));
        QCoreApplication::processEvents();
        rig.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view()));
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), place(to));

        // Every whole item on screen shows its own record's row.
        const QString outOfPlace = RowOutOfPlace(widget, *rig.store()->GetHistoryList());
        QVERIFY2(outOfPlace.isEmpty(), qPrintable(outOfPlace));
    }

    // Wheeled a notch at a time up from the middle of a long history, or down and then back up,
    // the list shows every record on screen on its own row after each notch: the rows above are
    // made as the wheel turns back too.
    void wheelShowsEveryRowInPlace_data()
    {
        QTest::addColumn<int>("from");         // the first visible item before the wheel
        QTest::addColumn<QList<int>>("turns"); // notches in turn, down when positive
        QTest::newRow("up from the middle") << 500 << QList<int>{-60};
        QTest::newRow("down from the middle, then back up") << 500 << QList<int>{20, -50};
    }

    void wheelShowsEveryRowInPlace()
    {
        QFETCH(int, from);
        QFETCH(QList<int>, turns);
        constexpr int kCovers = 1000;
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        OpenExpanded(rig, kCovers);
        rig.view()->resize(1136, 502);
        QListWidget* widget = rig.list()->ListWidget();
        QScrollBar* bar = widget->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > from);
        bar->setValue(from);
        QCoreApplication::processEvents();
        for (const int notches : turns) {
            for (int notch = 0; notch < qAbs(notches); ++notch) {
                const int before = bar->value();
                const QPoint at(widget->viewport()->width() / 2, widget->viewport()->height() / 2);
                QWheelEvent turn(at, widget->viewport()->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(widget->viewport(), &turn);
                QCoreApplication::processEvents();
                QVERIFY(notches > 0 ? bar->value() > before : bar->value() < before);
                const QString outOfPlace = RowOutOfPlace(widget, *rig.store()->GetHistoryList());
                QVERIFY2(outOfPlace.isEmpty(),
                         qPrintable(QStringLiteral("at %1: %2").arg(bar->value()).arg(outOfPlace)));
            }
        }

        // Once the wheel has come to rest the whole list is drawn again, with nothing else
        // asking for it: a compositor that dropped the last scroll's picture gets a new one.
        CWholePaintSpy spy(widget->viewport());
        QTRY_VERIFY_WITH_TIMEOUT(spy.whole, 5000);
    }

    // A wheel turned over a finished row's slider scrolls the list, as over the rest of the
    // row, and still never moves the slider.
    void wheelOverASliderScrollsTheList()
    {
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        for (int i = 0; i < 40; ++i)
            rig.store()->GetHistoryList()->append(
                rig.makeJob(QStringLiteral("Song %1").arg(i), QStringLiteral("Anna"), STATUS_DONE));
        rig.view()->InitData();
        rig.view()->SetScrollLock(0);
        rig.view()->setMaximumHeight(QWIDGETSIZE_MAX);
        rig.view()->resize(1136, 502);
        QListWidget* widget = rig.list()->ListWidget();
        QScrollBar* bar = widget->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 10);
        bar->setValue(10);
        auto* row = qobject_cast<CHistoryWidget*>(widget->itemWidget(widget->itemAt(20, 20)));
        QVERIFY(row);
        auto* slider = Part<QSlider>(row, "horizontalSlider");
        row->FormatPlayTime(60000, 185000);
        const int position = slider->value();
        QVERIFY(position > 0 && position < slider->maximum());

        for (const int delta : {-120, 120, 120}) {
            const int before = bar->value();
            const QPoint at(slider->width() / 2, slider->height() / 2);
            QWheelEvent turn(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            SendWheel(slider, &turn);
            QVERIFY2(delta < 0 ? bar->value() > before : bar->value() < before,
                     qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(bar->value())));
            QCOMPARE(slider->value(), position);
        }
    }

    // ---- pieces nothing calls yet ------------------------------------------------------------

    void proxyKeepsShownCards()
    {
        QStandardItemModel cards;
        const QList<bool> shown{true, false, true};
        for (int i = 0; i < shown.size(); ++i) {
            auto card = QSharedPointer<STSoundEffectCardInfo>::create();
            card->name = QStringLiteral("Voice %1").arg(i);
            card->isShow = shown.at(i);
            auto* item = new QStandardItem;
            item->setData(QVariant::fromValue(card), Qt::UserRole);
            cards.appendRow(item);
        }
        cards.appendRow(new QStandardItem(QStringLiteral("no card")));
        CHistoryProxyModel proxy;
        proxy.setSourceModel(&cards);
        QCOMPARE(proxy.rowCount(), 2);
        QCOMPARE(proxy.index(1, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>()->name,
                 QStringLiteral("Voice 2"));
    }

    void delegateDrawingHelpers()
    {
        CTableItemStyleDelegate delegate(nullptr);
        QImage image(300, 56, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette.setBrush(QPalette::Base, QColor(10, 200, 30));
        {
            QPainter painter(&image);
            delegate.DrawBackground(&painter, option);
        }
        QCOMPARE(image.pixelColor(150, 28), QColor(10, 200, 30));
        QCOMPARE(qAlpha(image.pixel(150, 2)), 0);
        QCOMPARE(qAlpha(image.pixel(295, 28)), 0);

        // A long text is cut to the item's width with an ellipsis.
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QString(200, QLatin1Char('W'))));
        QImage text(120, 30, QImage::Format_ARGB32);
        text.fill(Qt::white);
        option.rect = text.rect();
        option.fontMetrics = QFontMetrics(QApplication::font());
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        {
            QPainter painter(&text);
            delegate.DrawText(&painter, option, model.index(0, 0));
        }
        int inked = 0;
        for (int x = 0; x < text.width(); ++x) {
            for (int y = 0; y < text.height(); ++y)
                inked += text.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
        QVERIFY(inked > 20);
        const QString elided = option.fontMetrics.elidedText(QString(200, QLatin1Char('W')), Qt::ElideRight, 120);
        QVERIFY(elided.endsWith(QChar(0x2026)));
    }
};

QTEST_MAIN(TestHistoryList)
#include "tst_historylist.moc"
