// The download queue: at most five running, one start per tick, and every end frees a place.
#include "CDownloadMrg.h"
#include "CHttpDownLoadFile.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestDownloadMrg : public QObject
{
    Q_OBJECT

private:
    CTestHttpServer m_server;
    std::unique_ptr<CTempAppFolder> m_folder;
    std::unique_ptr<QObject> m_owner;

    QString Url(int n) const { return m_server.url(QStringLiteral("/q/file%1.bin").arg(n)).toString(); }
    QString Target() const { return m_folder->path(QStringLiteral("queue/")); }

    // A queue that only ticks when the test says so.
    CDownloadMrg* Queue()
    {
        CDownloadMrg* queue = CDownloadMrg::GetInstance(m_owner.get());
        queue->SetTickEnabled(false);
        return queue;
    }

    // One tick, and the start it posts.
    void Tick(CDownloadMrg* queue)
    {
        QSignalSpy posted(queue, &CDownloadMrg::SignalStartDownload);
        queue->OnTimer();
        if (!posted.isEmpty())
            QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_folder.reset(new CTempAppFolder);
        QVERIFY(m_folder->isValid());
        m_owner.reset(new QObject);
    }
    void cleanup()
    {
        m_owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }

    void oneInstanceOwnedByItsParent()
    {
        CDownloadMrg* queue = CDownloadMrg::GetInstance(m_owner.get());
        QCOMPARE(CDownloadMrg::GetInstance(nullptr), queue);
        QCOMPARE(queue->parent(), m_owner.get());
        QPointer<CDownloadMrg> watch(queue);
        m_owner.reset();
        QVERIFY(watch.isNull());
        m_owner.reset(new QObject);
        QVERIFY(CDownloadMrg::GetInstance(m_owner.get()) != nullptr);
        QCOMPARE(CDownloadMrg::GetInstance(nullptr)->parent(), m_owner.get());
    }

    // Seven at once: one starts per tick up to five; the sixth waits for an end.
    void atMostFiveRunning()
    {
        // Each GET sends a little and then stays open, so downloads keep running.
        m_server.setRoute("HEAD", QStringLiteral("/q"), STRoute(STResponse::Ok(QByteArray(1000, 'h'))).asPrefix());
        m_server.setRoute("GET", QStringLiteral("/q"),
                          STRoute(STResponse::StallMidBody(QByteArray(1000, 'g'), 10)).asPrefix());
        CDownloadMrg* queue = Queue();
        QList<CHttpDownLoadFile*> downloads;
        for (int i = 0; i < 7; ++i) {
            downloads << queue->AddTask(Url(i), Target(), QString());
            QVERIFY(downloads.last());
            QVERIFY(queue->StartTask(downloads.last()));
        }
        QCOMPARE(queue->GetWaitingCount(), 7);
        QCOMPARE(queue->GetRunningCount(), 0);
        for (int tick = 1; tick <= 7; ++tick) {
            Tick(queue);
            QCOMPARE(queue->GetRunningCount(), qMin(tick, CDownloadMrg::kMaxRunning));
            QCOMPARE(queue->GetWaitingCount(), 7 - qMin(tick, CDownloadMrg::kMaxRunning));
        }
        // The oldest start first.
        QTRY_VERIFY_WITH_TIMEOUT(downloads[4]->IsRunning(), 10000);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(downloads[i]->property("strUrl").toString() == Url(i), qPrintable(QString::number(i)));
        QVERIFY(downloads[5]->property("strUrl").toString().isEmpty());

        // One ends (badly): its place is freed once the queued outcome arrives.
        QPointer<CHttpDownLoadFile> ended(downloads[2]);
        ended->Abort();
        QCOMPARE(queue->GetRunningCount(), 5); // the outcome arrives queued
        QTRY_COMPARE_WITH_TIMEOUT(queue->GetRunningCount(), 4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ended.isNull(), 10000);
        Tick(queue);
        QCOMPARE(queue->GetRunningCount(), 5);
        QCOMPARE(queue->GetWaitingCount(), 1);
        QCOMPARE(downloads[5]->property("strUrl").toString(), Url(5));
    }

    // A download that completes frees its place and is deleted; its file is there.
    void finishedFreesItsPlace()
    {
        m_server.setRoute("GET", QStringLiteral("/q/file0.bin"), STResponse::Ok("whole file"));
        CDownloadMrg* queue = Queue();
        QPointer<CHttpDownLoadFile> download = queue->AddTask(Url(0), Target(), QString());
        QVERIFY(queue->StartTask(download));
        QSignalSpy finished(download.data(), &CHttpDownload::SignalDownloadFinished);
        Tick(queue);
        QCOMPARE(queue->GetRunningCount(), 1);
        QVERIFY(finished.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(queue->GetRunningCount(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(download.isNull(), 10000);
        QCOMPARE(m_folder->readFile(QStringLiteral("queue/file0.bin")), QByteArray("whole file"));
        // Ended and removed: the address can be queued again.
        QVERIFY(queue->AddTask(Url(0), Target(), QString()) != nullptr);
    }

    // A failure frees the place like a success; a second outcome of the same download counts nothing.
    void endsAreCountedOnce()
    {
        m_server.setRoute("GET", QStringLiteral("/q"), STRoute(STResponse::Status(404)).asPrefix());
        CDownloadMrg* queue = Queue();
        CHttpDownLoadFile* first = queue->AddTask(Url(0), Target(), QString());
        CHttpDownLoadFile* second = queue->AddTask(Url(1), Target(), QString());
        queue->StartTask(first);
        queue->StartTask(second);
        Tick(queue);
        Tick(queue);
        QCOMPARE(queue->GetRunningCount(), 2);
        QPointer<CHttpDownLoadFile> watch(first);
        emit first->SignalDownloadFailed();
        emit first->SignalDownloadFinished(QString());
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
        QVERIFY(queue->GetRunningCount() >= 1);
        // The second fails at the server (404).
        QTRY_COMPARE_WITH_TIMEOUT(queue->GetRunningCount(), 0, 10000);
    }

    void duplicatesAndUnknowns()
    {
        CDownloadMrg* queue = Queue();
        CHttpDownLoadFile* download = queue->AddTask(Url(0), Target(), QString());
        QVERIFY(download);
        QCOMPARE(download->parent(), queue);
        QVERIFY(queue->AddTask(Url(0), QStringLiteral("/elsewhere/"), QString()) == nullptr);
        QVERIFY(queue->AddTask(Url(0) + QStringLiteral("?v=2"), Target(), QString()) != nullptr);
        CHttpDownLoadFile stranger;
        QVERIFY(!queue->StartTask(nullptr));
        QVERIFY(!queue->StartTask(&stranger));
        QVERIFY(!queue->RemoveTask(nullptr));
        QVERIFY(!queue->RemoveTask(&stranger));
    }

    // Removed while waiting: dropped at its turn, nothing starts; a running one stays.
    void removedWhileWaiting()
    {
        m_server.setRoute("HEAD", QStringLiteral("/q"), STRoute(STResponse::Ok(QByteArray(1000, 'h'))).asPrefix());
        m_server.setRoute("GET", QStringLiteral("/q"),
                          STRoute(STResponse::StallMidBody(QByteArray(1000, 'g'), 10)).asPrefix());
        CDownloadMrg* queue = Queue();
        QPointer<CHttpDownLoadFile> waiting = queue->AddTask(Url(0), Target(), QString());
        CHttpDownLoadFile* running = queue->AddTask(Url(1), Target(), QString());
        queue->StartTask(waiting);
        queue->StartTask(running);
        QVERIFY(queue->RemoveTask(waiting));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.isNull(), 10000);
        Tick(queue); // finds the removed one: starts nothing
        QCOMPARE(queue->GetRunningCount(), 0);
        QCOMPARE(queue->GetWaitingCount(), 1);
        Tick(queue);
        QCOMPARE(queue->GetRunningCount(), 1);
        // Started counts as running from the size request on, or its place would never come back.
        QVERIFY(!queue->RemoveTask(running));
        QTRY_VERIFY_WITH_TIMEOUT(running->property("IsRunning").toBool(), 10000);
        QVERIFY(!queue->RemoveTask(running));
    }

    // Left alone, the timer ticks by itself.
    void ticksByItself()
    {
        m_server.setRoute("GET", QStringLiteral("/q/file0.bin"), STResponse::Ok("x"));
        CDownloadMrg* queue = CDownloadMrg::GetInstance(m_owner.get());
        CHttpDownLoadFile* download =
            queue->AddTask(Url(0), m_folder->path(QStringLiteral("made/by/queue")), QString());
        QSignalSpy finished(download, &CHttpDownload::SignalDownloadFinished);
        queue->StartTask(download);
        QVERIFY(finished.wait(10000));
        QVERIFY(QFileInfo(m_folder->path(QStringLiteral("made/by/queue/file0.bin"))).isFile());
    }
};

QTEST_GUILESS_MAIN(TestDownloadMrg)
#include "tst_downloadmrg.moc"
