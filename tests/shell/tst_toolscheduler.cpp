#include "CTaskScheduler.h"
#include "CToolClass.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QVector>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A task that counts its own deletion, so the tests see what the scheduler does with it.
struct CProbeTask : STTaskItem
{
    explicit CProbeTask(std::atomic<int>* deletions)
        : m_pDeletions(deletions)
    {}
    ~CProbeTask() override { m_pDeletions->fetch_add(1); }
    std::atomic<int>* m_pDeletions;
};

// What a task's callbacks saw: how often and when (scheduler clock).
struct STRuns
{
    std::atomic<int> count{0};
    std::mutex mutex;
    QVector<qint64> times;

    std::function<void(QVariant)> Callback()
    {
        return [this](QVariant) {
            std::lock_guard<std::mutex> lock(mutex);
            times.append(CTaskScheduler::NowMs());
            count.fetch_add(1);
        };
    }
};

} // namespace

class TestToolScheduler : public QObject
{
    Q_OBJECT

private:
    CToolClass* m_pTool = nullptr;
    std::atomic<int> m_nDeletions{0};

    CProbeTask* NewTask(qint32 interval, qint32 repeat, std::function<void(QVariant)> callback)
    {
        auto* task = new CProbeTask(&m_nDeletions);
        task->interval = interval;
        task->repeatCount = repeat;
        task->callback = std::move(callback);
        task->lastRun = CTaskScheduler::NowMs();
        return task;
    }

    // Returns once the scheduler has taken in, run and dropped a task added now, that is once
    // it has made a whole pass after this call; what a pass would have done is then done.
    // The marker is no probe task, so it does not count as a deletion.
    bool WaitForPass()
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto* marker = new STTaskItem;
        marker->interval = 0;
        marker->repeatCount = 1;
        marker->lastRun = 0;
        marker->callback = [ran](QVariant) { ran->store(true); };
        if (!m_pTool->AddTask(marker)) {
            delete marker;
            return false;
        }
        return QTest::qWaitFor([&ran]() { return ran->load(); }, 10000);
    }

private slots:
    void init()
    {
        m_nDeletions = 0;
        m_pTool = CToolClass::GetInstance(nullptr);
        QVERIFY(m_pTool);
    }
    void cleanup()
    {
        delete m_pTool;
        m_pTool = nullptr;
    }

    // A task runs its count of times, each run at least one interval after the one before,
    // and is then deleted.
    void repeatCount_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<int>("expectedRuns");
        QTest::newRow("three runs") << 100 << 3 << 3;
        QTest::newRow("one run") << 50 << 1 << 1;
        QTest::newRow("count 0 still runs once") << 50 << 0 << 1;
    }
    void repeatCount()
    {
        QFETCH(int, interval);
        QFETCH(int, repeat);
        QFETCH(int, expectedRuns);
        STRuns runs;
        CProbeTask* task = NewTask(interval, repeat, runs.Callback());
        const qint64 start = task->lastRun;
        QVERIFY(m_pTool->AddTask(task));
        QTRY_COMPARE_WITH_TIMEOUT(m_nDeletions.load(), 1, 10000);
        QCOMPARE(runs.count.load(), expectedRuns);
        std::lock_guard<std::mutex> lock(runs.mutex);
        for (int i = 0; i < runs.times.size(); ++i)
            QVERIFY2(runs.times.at(i) >= start + qint64(i + 1) * interval, "a run came before its interval");
    }

    void foreverUntilRemoved()
    {
        STRuns runs;
        CProbeTask* task = NewTask(20, -1, runs.Callback());
        QVERIFY(m_pTool->AddTask(task));
        QTRY_VERIFY_WITH_TIMEOUT(runs.count.load() >= 3, 10000);
        QVERIFY(m_pTool->RemoveTask(task));
        QTRY_COMPARE(m_nDeletions.load(), 1);
        const int after = runs.count.load();
        QVERIFY(WaitForPass());
        QCOMPARE(runs.count.load(), after);
    }

    // Interval 0 runs on every pass; passes are at least 10 ms apart, so it never spins.
    void intervalZeroRunsEveryPass()
    {
        STRuns runs;
        QVERIFY(m_pTool->AddTask(NewTask(0, -1, runs.Callback())));
        QTRY_VERIFY(runs.count.load() >= 1);
        const int first = runs.count.load();
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(runs.count.load() - first >= 5, 10000);
        // The count first, then the clock: the time read covers every run counted.
        const int counted = runs.count.load() - first;
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(counted >= 3, qPrintable(QString::number(counted)));
        QVERIFY2(counted <= elapsed / CTaskScheduler::kPassIntervalMs + 2,
                 qPrintable(QStringLiteral("%1 runs in %2 ms").arg(counted).arg(elapsed)));
        delete m_pTool; // the task still refers to `runs`
        m_pTool = nullptr;
    }

    void emptyCallbackIsDroppedWhenDue()
    {
        CProbeTask* task = NewTask(30, -1, nullptr);
        QVERIFY(m_pTool->AddTask(task));
        QTRY_COMPARE(m_nDeletions.load(), 1);
    }

    void addAndRemoveRules()
    {
        CProbeTask* never = NewTask(-1, -1, [](QVariant) {}); // never comes due
        QVERIFY(m_pTool->AddTask(never));
        QVERIFY(!m_pTool->AddTask(never));
        QVERIFY(!m_pTool->AddTask(nullptr));
        QVERIFY(!m_pTool->RemoveTask(nullptr));

        std::atomic<int> strangerDeletions{0};
        CProbeTask stranger(&strangerDeletions);
        QVERIFY(!m_pTool->RemoveTask(&stranger));

        // Once active it is still refused.
        QVERIFY(WaitForPass());
        QVERIFY(!m_pTool->AddTask(never));
        // Calling the loop from another thread must not start a second loop.
        QVERIFY(QMetaObject::invokeMethod(m_pTool, "SlotMessageQueue", Qt::DirectConnection));
        QCOMPARE(m_nDeletions.load(), 0);
    }

    // The last run and a removal in the same pass delete the task once (ASan sees a double one).
    void lastRunAndRemovalInOnePass()
    {
        std::atomic<bool> removedInCallback{false};
        CProbeTask* task = NewTask(10, 1, nullptr);
        CToolClass* tool = m_pTool;
        task->callback = [tool, task, &removedInCallback](QVariant) { removedInCallback = tool->RemoveTask(task); };
        QVERIFY(m_pTool->AddTask(task));
        QTRY_COMPARE(m_nDeletions.load(), 1);
        QVERIFY(removedInCallback.load());
        QVERIFY(WaitForPass());
        QCOMPARE(m_nDeletions.load(), 1);
    }

    void destructionStopsWorkerAndDeletesTasks()
    {
        STRuns runs;
        QVERIFY(m_pTool->AddTask(NewTask(0, -1, runs.Callback())));
        QVERIFY(m_pTool->AddTask(NewTask(-1, -1, [](QVariant) {})));
        QTRY_VERIFY(runs.count.load() >= 2);
        QPointer<CToolClass> guard(m_pTool);
        delete m_pTool;
        m_pTool = nullptr;
        // The destructor joined the worker and deleted the tasks: none of them can run again.
        QCOMPARE(m_nDeletions.load(), 2);
        // A new instance starts a new worker.
        m_pTool = CToolClass::GetInstance(nullptr);
        QVERIFY(m_pTool);
        QVERIFY(guard.isNull());
    }

    void callbackDataReachesThePayload()
    {
        STCallbackData data;
        std::atomic<qint64> seen{0};
        CToolClass* tool = m_pTool;
        CProbeTask* task = NewTask(10, -1, [tool, &seen](QVariant payload) {
            std::lock_guard<std::mutex> lock(tool->GetCallbackDataMutex());
            const STCallbackData* d = payload.value<STCallbackData*>();
            seen = d->value1 * 100 + d->value2 * 10 + d->value3;
        });
        task->payload = QVariant::fromValue(&data);
        QVERIFY(m_pTool->AddTask(task));
        m_pTool->SetTaskCallbackData(1, 2, 3, task);
        QTRY_COMPARE(seen.load(), qint64(231));

        // A payload that is no STCallbackData is left alone.
        CProbeTask* plain = NewTask(-1, -1, [](QVariant) {});
        plain->payload = 42;
        m_pTool->SetTaskCallbackData(1, 2, 3, plain);
        QCOMPARE(plain->payload.toInt(), 42);
        delete plain;
        QVERIFY(m_pTool->RemoveTask(task));
        QTRY_COMPARE(m_nDeletions.load(), 2);
    }

    // Tasks added from many threads at once all run and are all deleted (TSan checks the rest).
    void addFromManyThreads()
    {
        std::atomic<int> runs{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([this, &runs]() {
                for (int i = 0; i < 25; ++i)
                    m_pTool->AddTask(NewTask(0, 1, [&runs](QVariant) { runs.fetch_add(1); }));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QTRY_COMPARE_WITH_TIMEOUT(m_nDeletions.load(), 100, 10000);
        QCOMPARE(runs.load(), 100);
    }
};

QTEST_GUILESS_MAIN(TestToolScheduler)
#include "tst_toolscheduler.moc"
