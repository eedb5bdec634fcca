// The main window with live jobs, in child processes that run the whole program: the close
// question while jobs wait or run (what is stored, what the service is told, the exit code),
// and a program killed in the middle of a job.
#include "AppMain.h"
#include "CHistoryInfoRW.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CSoundEffectSelectView.h"
#include "DialogAnswerer.h"
#include "MainView.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "platform/AppDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kChildWaitMs = 90000;

// What a child does once its window runs; set from the command line.
QString g_scenario;
QString g_appDir;

void Say(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

QList<CHistoryWidget*> Rows()
{
    MainView* window = MainView::GetInstance();
    return window->findChildren<CHistoryWidget*>();
}

QString StoredStates()
{
    QStringList states;
    for (const auto& info : *CHistoryInfoRW::GetInstance(nullptr)->GetHistoryList())
        states.append(QString::number(info->RecordStatus));
    return states.join(QLatin1Char(','));
}

// Calls `check` every 50 ms until it is true, then `then`.
void When(std::function<bool()> check, std::function<void()> then)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, check, then]() {
        if (!check())
            return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start(50);
}

CSoundEffectSelectView* ShowCoverPage()
{
    MainView* window = MainView::GetInstance();
    window->SlotPageSwitch(PAGE_SOUND_EFFECT);
    return window->findChild<CSoundEffectSelectView*>();
}

void AddJob(CSoundEffectSelectView* page, const QString& name)
{
    auto info = QSharedPointer<STHistoryInfo>::create();
    info->endtime = 3000;
    info->RecordStatus = STATUS_WAITING;
    info->filepath = g_appDir + QStringLiteral("/song.mp3");
    info->cardname = QStringLiteral("Anna");
    info->nodename = name;
    info->CardID = QStringLiteral("Anna");
    info->singerId = 7;
    page->GetHistoryView()->AddHistory(info);
}

bool AnyRowRunning()
{
    for (CHistoryWidget* row : Rows()) {
        if (row->GetTaskState() == STATUS_COVER && row->IsLive())
            return true;
    }
    return false;
}

bool AllRowsDone()
{
    const QList<CHistoryWidget*> rows = Rows();
    if (rows.isEmpty())
        return false;
    for (CHistoryWidget* row : rows) {
        if (row->GetTaskState() != STATUS_DONE)
            return false;
    }
    return true;
}

// "close:<answer>:<jobs>": jobs start, the window is closed while one runs, the answer given.
void RunCloseScenario()
{
    const QStringList parts = g_scenario.split(QLatin1Char(':'));
    const QString answer = parts.value(1);
    const int jobs = parts.value(2) == QLatin1String("waiting") ? 2 : 1;
    CSoundEffectSelectView* page = ShowCoverPage();
    for (int i = 0; i < jobs; ++i)
        AddJob(page, QStringLiteral("Song"));
    When(AnyRowRunning, [answer]() {
        Say(QStringLiteral("states-at-close=") + StoredStates());
        auto* answerer = new CDialogAnswerer(qApp);
        if (answer == QLatin1String("closed"))
            answerer->clickButtonNamed(QStringLiteral("pushbtn_close"), "CMessageBoxEx");
        else
            answerer->clickButtonWithText(answer, "CMessageBoxEx");
        if (answer == QLatin1String("Yes"))
            answerer->closeDialog("CReviewDialog");
        const bool closed = MainView::GetInstance()->close();
        for (const STDialogSeen& seen : answerer->seen())
            Say(QStringLiteral("seen=") + seen.className + QLatin1Char('|') + seen.allText().replace('\n', ' '));
        Say(QStringLiteral("answered=%1").arg(answerer->ok() ? 1 : 0));
        if (closed)
            return; // the loop ends with the last window; main takes everything down
        // A refused close: the jobs go on to their end.
        When(AllRowsDone, []() {
            Say(QStringLiteral("states-at-end=") + StoredStates());
            QCoreApplication::exit(5);
        });
    });
}

// "run": one job that the service holds; the parent kills the program meanwhile.
void RunHeldJobScenario()
{
    AddJob(ShowCoverPage(), QStringLiteral("Song"));
    When(AnyRowRunning, []() { Say(QStringLiteral("running=") + StoredStates()); });
}

// "resume": the start after the kill; nothing runs until the parent says so, then Try Again.
void RunResumeScenario()
{
    ShowCoverPage();
    const QList<CHistoryWidget*> rows = Rows();
    Say(QStringLiteral("rows=%1").arg(rows.size()));
    if (rows.isEmpty()) {
        QCoreApplication::exit(6);
        return;
    }
    CHistoryWidget* row = rows.first();
    Say(QStringLiteral("state=%1 position=%2").arg(row->GetTaskState()).arg(row->GetData()->curtime));
    auto* tryAgain = row->findChild<QPushButton*>(QStringLiteral("progress"));
    Say(QStringLiteral("try-again=%1")
            .arg(tryAgain && tryAgain->isVisibleTo(row) && tryAgain->text() == QLatin1String("Try Again") ? 1 : 0));
    Say(QStringLiteral("ready"));
    const QString go = g_appDir + QStringLiteral("/go");
    When([go]() { return QFile::exists(go); },
         [row, tryAgain]() {
             tryAgain->click();
             When([row]() { return row->GetTaskState() == STATUS_DONE; },
                  []() {
                      Say(QStringLiteral("states-at-end=") + StoredStates());
                      QCoreApplication::exit(5);
                  });
         });
}

void ChildStartup()
{
    if (g_scenario.isEmpty())
        return;
    QTimer::singleShot(0, []() {
        if (g_scenario.startsWith(QLatin1String("close:")))
            RunCloseScenario();
        else if (g_scenario == QLatin1String("run"))
            RunHeldJobScenario();
        else if (g_scenario == QLatin1String("resume"))
            RunResumeScenario();
    });
}
Q_COREAPP_STARTUP_FUNCTION(ChildStartup)

} // namespace

class TestMainViewJobs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CTempAppFolder> m_pFolder;
    CTestHttpServer m_server;

    void StartChild(QProcess& child, const QString& scenario)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* var : {"CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN"})
            env.insert(QString::fromLatin1(var), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("CANTORA_AI_ORIGIN"), m_server.origin());
        env.insert(QStringLiteral("CANTORA_REACHABILITY_HOST"), QStringLiteral("localhost"));
        env.insert(QStringLiteral("CANTORA_ACCOUNT_EMAIL"), QStringLiteral("singer@example.com"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), scenario, m_pFolder->appDir()});
    }
    // Reads the child's lines until one starts with `prefix`; the rest of that line.
    static QString WaitForLine(QProcess& child, const QString& prefix, QByteArray& seen)
    {
        const QDeadlineTimer deadline(kChildWaitMs);
        for (;;) {
            for (const QByteArray& line : seen.split('\n')) {
                if (line.startsWith(prefix.toUtf8()))
                    return QString::fromUtf8(line.mid(prefix.size()));
            }
            if (deadline.hasExpired() || child.state() == QProcess::NotRunning)
                return QStringLiteral("<none>");
            child.waitForReadyRead(200);
            seen += child.readAllStandardOutput();
        }
    }
    QString Finish(QProcess& child, QByteArray& seen, int& code)
    {
        const bool finished = child.waitForFinished(kChildWaitMs);
        seen += child.readAllStandardOutput();
        code = finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -100;
        return QString::fromLocal8Bit(child.readAllStandardError());
    }
    int Count(const QString& path) const
    {
        int n = 0;
        for (const STRecordedRequest& request : m_server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }
    QList<int> FileStates() const
    {
        CHistoryInfoRW reread(m_pFolder->dataDir() + QStringLiteral("/welbrixSet"));
        QList<int> states;
        for (const auto& info : *reread.GetHistoryList())
            states.append(info->RecordStatus);
        return states;
    }
    static QByteArray CoverReply()
    {
        QFile mp3(TestPaths::FixturePath(QStringLiteral("audio/song-cover.mp3")));
        if (!mp3.open(QIODevice::ReadOnly))
            return QByteArray();
        return "{\"message\":\"Success\",\"data\":\"" + mp3.readAll().toBase64() + "\"}";
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        m_pFolder = std::make_unique<CTempAppFolder>();
        QVERIFY(m_pFolder->isValid());
        QVERIFY(m_pFolder->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
        QVERIFY(m_pFolder->writeFile(QStringLiteral("app/ExeInfoCfg.ini"),
                                     "[INFO]\nAPP_NAME=Cantora\nAPP_BRAND=Welbrix\nMUTEX_NAME="
                                         + QUuid::createUuid().toString().toUtf8() + "\n"));
        QVERIFY(QFile::copy(TestPaths::FixturePath(QStringLiteral("audio/song.mp3")),
                            m_pFolder->appDir() + QStringLiteral("/song.mp3")));
        m_server.clearRequests();
        m_server.setRoute("GET", QStringLiteral("/singers_list"), STResponse::Status(404));
        m_server.setRoute("GET", QStringLiteral("/queue/dequeue"), STResponse::Json("{\"message\":\"Success\"}"));
        m_server.setRoute("GET", QStringLiteral("/queue/position"),
                          STResponse::Json("{\"message\":\"Success\",\"data\":{\"position\":1}}"));
    }
    void cleanup() { m_pFolder.reset(); }

    void closeWithJobs_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("answer");
        for (const QString& jobs : {QStringLiteral("running"), QStringLiteral("waiting")}) {
            for (const QString& answer : {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("closed")})
                QTest::newRow(qPrintable(jobs + QLatin1Char(' ') + answer)) << jobs << answer;
        }
    }
    void closeWithJobs()
    {
        QFETCH(QString, jobs);
        QFETCH(QString, answer);
        const bool yes = answer == QLatin1String("Yes");
        const int count = jobs == QLatin1String("waiting") ? 2 : 1;
        // On Yes the service still holds the job when the program ends; otherwise it answers
        // while the question is open, and the jobs go on.
        m_server.setRoute("POST", QStringLiteral("/client/cover"),
                          yes ? STRoute(STResponse::NoAnswer())
                              : STRoute(STResponse::Json(CoverReply()).withDelay(1500)));

        QProcess child;
        StartChild(child, QStringLiteral("close:%1:%2").arg(answer, jobs));
        QByteArray out;
        int code = 0;
        const QString errors = Finish(child, out, code);
        const QString text = QString::fromUtf8(out);
        QVERIFY2(text.contains(QLatin1String("answered=1")), qPrintable(text + errors));

        // The stronger question, as a job runs; the review on Yes only.
        QVERIFY2(text.contains(QLatin1String("seen=CMessageBoxEx|The operation will not be saved. Are you sure to exit "
                                             "Cantora?")),
                 qPrintable(text));
        QCOMPARE(text.contains(QLatin1String("seen=CReviewDialog")), yes);
        // The stars are saved whatever the answer.
        QSettings stars(m_pFolder->configDir() + QStringLiteral("/Welbrix/Cantora.conf"), QSettings::NativeFormat);
        QVERIFY2(stars.contains(QStringLiteral("StarSet")), qPrintable(stars.fileName()));

        if (yes) {
            // The program ends normally; the one live job is dropped from the queue, once.
            QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n").arg(code) + text + errors));
            QCOMPARE(Count(QStringLiteral("/client/cover")), 1);
            QCOMPARE(Count(QStringLiteral("/queue/dequeue")), 1);
            QCOMPARE(FileStates(), QVector<int>(count, int(STATUS_FAILED)).toList());
        } else {
            QVERIFY2(code == 5, qPrintable(QStringLiteral("exit %1\n").arg(code) + text + errors));
            QCOMPARE(FileStates(), QVector<int>(count, int(STATUS_DONE)).toList());
            QCOMPARE(Count(QStringLiteral("/client/cover")), count);
            QCOMPARE(Count(QStringLiteral("/queue/dequeue")), 0);
        }
    }

    // Asked to end (logout, shutdown, a script's SIGTERM) while the service holds its job: the
    // program ends normally, keeps the stars, stores the job as failed and drops it from the
    // service's queue once.
    void terminatedMidJob()
    {
        m_server.setRoute("POST", QStringLiteral("/client/cover"), STResponse::NoAnswer());
        QProcess child;
        StartChild(child, QStringLiteral("run"));
        QByteArray out;
        const QString running = WaitForLine(child, QStringLiteral("running="), out);
        QVERIFY2(running != QLatin1String("<none>"), qPrintable(QString::fromUtf8(out + child.readAllStandardError())));
        // The upload has reached the service: the job is live there.
        QTRY_COMPARE_WITH_TIMEOUT(Count(QStringLiteral("/client/cover")), 1, kChildWaitMs);
        child.terminate(); // SIGTERM
        int code = -1;
        const QString errors = Finish(child, out, code);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n").arg(code) + QString::fromUtf8(out) + errors));
        QCOMPARE(FileStates(), QList<int>{int(STATUS_FAILED)});
        QCOMPARE(Count(QStringLiteral("/client/cover")), 1);
        QCOMPARE(Count(QStringLiteral("/queue/dequeue")), 1);
        QSettings stars(m_pFolder->configDir() + QStringLiteral("/Welbrix/Cantora.conf"), QSettings::NativeFormat);
        QVERIFY2(stars.contains(QStringLiteral("StarSet")), qPrintable(stars.fileName()));
    }

    // Killed while the service holds its job: the next start finds the history whole, the job
    // failed and waiting for the user, and nothing goes out until Try Again runs it to done.
    void killedMidJob()
    {
        m_server.setRoute("POST", QStringLiteral("/client/cover"), STResponse::NoAnswer());
        {
            QProcess child;
            StartChild(child, QStringLiteral("run"));
            QByteArray out;
            const QString running = WaitForLine(child, QStringLiteral("running="), out);
            QVERIFY2(running != QLatin1String("<none>"),
                     qPrintable(QString::fromUtf8(out + child.readAllStandardError())));
            // The upload has reached the service: the job is live there. (Any first request
            // would not do: the singers' list comes first, and a cover request the child sent
            // just before the kill could then be logged after the log is cleared below.)
            QTRY_COMPARE_WITH_TIMEOUT(Count(QStringLiteral("/client/cover")), 1, kChildWaitMs);
            child.kill(); // SIGKILL: no handler runs
            QVERIFY(child.waitForFinished(kChildWaitMs));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        const QList<int> afterKill = FileStates();
        QCOMPARE(afterKill.size(), 1);
        QVERIFY2(afterKill.first() == STATUS_COVER || afterKill.first() == STATUS_WAITING,
                 qPrintable(QString::number(afterKill.first())));

        m_server.clearRequests();
        m_server.setRoute("POST", QStringLiteral("/client/cover"), STResponse::Json(CoverReply()));
        QProcess child;
        StartChild(child, QStringLiteral("resume"));
        QByteArray out;
        QCOMPARE(WaitForLine(child, QStringLiteral("rows="), out), QStringLiteral("1"));
        QCOMPARE(WaitForLine(child, QStringLiteral("state="), out),
                 QStringLiteral("%1 position=0").arg(int(STATUS_FAILED)));
        QCOMPARE(WaitForLine(child, QStringLiteral("try-again="), out), QStringLiteral("1"));
        QCOMPARE(WaitForLine(child, QStringLiteral("ready"), out), QString());
        // Nothing can be waited for here: the list ticks every 200 ms, and a dozen ticks pass
        // without a request.
        QTest::qWait(2500);
        QCOMPARE(Count(QStringLiteral("/client/cover")), 0);
        QVERIFY(m_pFolder->writeFile(QStringLiteral("app/go"), QByteArray()));
        int code = 0;
        const QString errors = Finish(child, out, code);
        QVERIFY2(code == 5, qPrintable(QString::fromUtf8(out) + errors));
        QCOMPARE(Count(QStringLiteral("/client/cover")), 1);
        QCOMPARE(FileStates(), QList<int>{int(STATUS_DONE)});
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        g_scenario = QString::fromLocal8Bit(argv[2]);
        g_appDir = QString::fromLocal8Bit(argv[3]);
        Platform::SetExecutableDirOverride(g_appDir);
        return CantoraMain(1, argv);
    }
    QApplication app(argc, argv);
    TestMainViewJobs test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainview_jobs.moc"
