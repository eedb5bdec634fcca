// A history panel killed in the middle of a job: the next start finds history.xml whole and
// the job failed with Try Again at position 0; nothing is sent until Try Again, which runs the
// job to its end. The killed panel runs in a child process (this program with --child).
#include "CAccountManager.h"
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "HistoryRig.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cstring>

namespace {

// Upper limit of a single wait in milliseconds; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;

// The child: one new job on a history panel; says "running" once the job is uploading, then
// waits to be killed.
int RunChild(int argc, char** argv, const QString& logFolder)
{
    QApplication app(argc, argv);
    CHistoryRig::InitProcess(logFolder);
    // Ten minutes, so the unanswered upload does not time out while the child waits to be killed.
    CRequestNetworkData::SetWatchMsForTesting(600000);
    QObject owner;
    CHistoryInfoRW::GetInstance(&owner);
    CHistoryView view;
    view.show();
    auto job = QSharedPointer<STHistoryInfo>::create();
    job->nodename = QStringLiteral("Song");
    job->cardname = QStringLiteral("Anna");
    job->CardID = QStringLiteral("Anna");
    job->singerId = 12;
    job->filepath = TestPaths::FixturePath(QStringLiteral("audio/song.mp3"));
    // A position other than 0, so that the parent can tell that the next start has reset it.
    job->curtime = 1234;
    job->RecordStatus = STATUS_WAITING;
    view.AddHistory(job);
    QTimer poll;
    // The view works on this same shared record, so its state can be read here without asking the
    // row.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&]() {
        if (job->RecordStatus == STATUS_COVER) {
            poll.stop();
            std::fputs("running\n", stdout);
            // Output to a pipe is buffered; without the flush the word could stay in the child
            // while the parent waits for it.
            std::fflush(stdout);
        }
    });
    poll.start(10);
    return app.exec();
}

} // namespace

// Plays the parent's part, with the scripted service and the second start; main() sends the child
// to RunChild() before any test object exists.
class TestHistoryRestart : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        // Far longer than the case needs, so no request here ends by timing out.
        CRequestNetworkData::SetWatchMsForTesting(60000);
        QVERIFY(m_server.start());
    }

    void cleanupTestCase()
    {
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void killedMidJob()
    {
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        // Set before the child is started, which inherits the environment and so talks to the same
        // test server.
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        QVERIFY(CAccountManager::GetInstance(nullptr)->SignInLocally(QStringLiteral("ann@example.com")));
        // The service holds the upload: the job stays in state 3 until the kill.
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json(R"({"message":"Success"})"));

        QProcess child;
        // Standard output stays readable for the "running" message, while the child's error output
        // goes straight to this process's own.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), m_logDir.path()});
        QVERIFY(child.waitForStarted(kWaitMs));
        QByteArray said;
        // The word may arrive in pieces, so the output is collected until it is complete; the loop
        // also ends when nothing more comes in time.
        while (!said.contains("running") && child.waitForReadyRead(kWaitMs))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("running"), said.constData());
        // The child only reports its state; waiting for the request itself makes sure that the
        // kill falls into the upload and that no late request spoils the counts below.
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        child.kill();
        QVERIFY(child.waitForFinished(kWaitMs));
        // QProcess reports a killed process as crashed; a normal exit would mean that the child
        // had left by itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // From here on the server counts only what the second start sends.
        m_server.clearRequests();

        // The next start.
        QObject owner;
        CHistoryInfoRW* store = CHistoryInfoRW::GetInstance(&owner);
        const QString historyFolder = QFileInfo(store->GetHistoryFilePath()).absolutePath();
        QCOMPARE(QDir(historyFolder).entryList({QStringLiteral("*damaged*")}, QDir::Files), QStringList());
        QCOMPARE(store->GetHistoryList()->size(), 1);
        CHistoryView view;
        // The list has to be visible: a failed row keeps the timer going only while the list is
        // shown, and the ticks are waited for below.
        view.show();
        view.InitData();
        QCOMPARE(view.ListView()->Rows().size(), 1);
        CHistoryWidget* row = view.ListView()->Rows().first();
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));
        // The child had stored 1234.
        QCOMPARE(row->GetData()->curtime, qint64(0));
        auto* button = Part<QPushButton>(row, "progress");
        QCOMPARE(button->text(), QString("Try Again"));
        // A few ticks pass; the failed job is not resumed by itself.
        QSignalSpy ticks(view.ListView()->findChild<QTimer*>(), &QTimer::timeout);
        for (int i = 0; i < 5; ++i)
            QVERIFY(ticks.wait(kWaitMs));
        QCOMPARE(m_server.requestCount(), 0);

        QFile cover(TestPaths::FixturePath(QStringLiteral("audio/song-cover.mp3")));
        QVERIFY(cover.open(QIODevice::ReadOnly));
        // The answer changes only now, so the cover can come from nothing but the retry.
        m_server.setRoute("POST", "/client/cover",
                          STResponse::Json(R"({"message":"Success","data":")" + cover.readAll().toBase64() + R"("})"));
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), kWaitMs);
        QVERIFY(QFileInfo::exists(CRequestCallBackTask::CoverFolder() + QStringLiteral("Anna_Song.mp3")));
        // Counts requests of every kind: one upload, and no dequeue for a job that ended well.
        QCOMPARE(m_server.requestCount(), 1);
        // A second reader on the same folder shows what is in the file, independent of the store
        // in memory.
        CHistoryInfoRW reread(historyFolder);
        QCOMPARE(reread.GetHistoryList()->size(), 1);
        QCOMPARE(reread.GetHistoryList()->first()->RecordStatus, int(STATUS_DONE));
    }
};

int main(int argc, char** argv)
{
    // Decided before anything else, since RunChild() makes its own QApplication and a process can
    // have only one.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestHistoryRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_restart.moc"
