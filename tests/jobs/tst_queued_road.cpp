// A queued cover through a real history row against the stand-in program's moving queue: the
// upload is queued, the row follows the queue to 0, uploads once more and adopts the cover.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryWidget.h"
#include "CRequestNetworkData.h"
#include "HistoryRig.h"
#include "StandInProcess.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// Generous: the stand-in transcodes with ffmpeg on a loaded machine; only a hang reaches it.
constexpr int kWaitMs = 90000;

// The lines the stand-in printed, as "<method> <path> -> <outcome>": an upload it transcodes
// prints "later" when it arrives and its status when answered.
QStringList Requests(const QByteArray& output)
{
    QStringList lines;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int arrow = line.indexOf(QLatin1String(" -> "));
        if (arrow < 0)
            continue;
        const QString outcome = line.mid(arrow + 4).section(QLatin1Char(' '), 0, 0);
        lines << line.left(arrow).section(QLatin1Char('?'), 0, 0) + QStringLiteral(" -> ") + outcome;
    }
    return lines;
}

} // namespace

class TestQueuedRoad : public QObject
{
    Q_OBJECT

    CTestHttpServer m_unused; // the rig's own server; the stand-in answers instead
    QTemporaryDir m_logDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        QVERIFY(m_unused.start());
        CHistoryRig::InitProcess(m_logDir.path());
        CRequestNetworkData::SetWatchMsForTesting(kWaitMs);
    }

    void cleanupTestCase() { CDataBuriedPointManager::SetClient(nullptr); }

    void queuedCoverIsDone()
    {
        STStandInProcess standIn;
        QVERIFY(standIn.start({QStringLiteral("--cover-delay"), QStringLiteral("0"), QStringLiteral("--cover-queue"),
                               QStringLiteral("2")}));
        CHistoryRig rig(m_unused);
        QVERIFY(rig.isValid());
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());
        // The pace of the position requests is not what this case is about.
        rig.timing().queuePollMs = 50;

        // Never more than one request of the job out at a time (dequeues aside).
        int mostOut = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this,
                [&mostOut]() { mostOut = qMax(mostOut, CRequestNetworkData::GetInstance()->PendingCount()); });
        sampler.start(1);

        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QPointer<CHistoryWidget> guard(row);
        QTRY_VERIFY_WITH_TIMEOUT(!guard || row->GetTaskState() == STATUS_DONE || row->GetTaskState() == STATUS_FAILED,
                                 kWaitMs);
        QVERIFY(guard);
        QCOMPARE(row->GetTaskState(), int(STATUS_DONE));
        sampler.stop();
        QVERIFY(QFileInfo::exists(row->GetData()->filepath));
        QCOMPARE(QFileInfo(row->GetData()->filepath).fileName(), QString("Anna_Song.mp3"));
        QCOMPARE(rig.logCount("Auto Try Again"), 0);
        QCOMPARE(rig.events().count("Success-AI_Cover"), 1);
        QCOMPARE(mostOut, 1);

        // What the stand-in saw, in order: the queued upload, the queue moving to 0, exactly
        // one upload more, and no dequeue for a job that is done.
        QTRY_VERIFY_WITH_TIMEOUT(
            (standIn.output += standIn.process.readAllStandardOutput()).count("POST /client/cover -> 200") == 2,
            kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        standIn.output += standIn.process.readAllStandardOutput();
        const QString position = QStringLiteral("GET /queue/position -> 200");
        const QStringList expected{QStringLiteral("POST /client/cover -> 200"),
                                   position,
                                   position,
                                   position,
                                   QStringLiteral("POST /client/cover -> later"),
                                   QStringLiteral("POST /client/cover -> 200")};
        QCOMPARE(Requests(standIn.output), expected);
        QVERIFY(standIn.output.contains("/queue/position?email=ann%40example.com"));
    }
};

QTEST_MAIN(TestQueuedRoad)
#include "tst_queued_road.moc"
