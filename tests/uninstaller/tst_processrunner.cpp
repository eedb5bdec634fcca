// Starting outside programs: exact arguments, waiting, exit status, and the silent uninstall.
#include "CConfigMgr.h"
#include "ProcessRunner.h"
#include "TempPaths.h"
#include "TestPaths.h"
#include "UninstallSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A stand-in program: writes its arguments, one a line, to $STUB_OUT.args, then behaves as
// $STUB_MODE says and writes $STUB_OUT.done when it ends normally.
const char kStub[] = R"(#!/bin/sh
out=$STUB_OUT
: >"$out.args"
for a in "$@"; do printf '%s\n' "$a" >>"$out.args"; done
case ${STUB_MODE:-} in
exit3) exit 3 ;;
kill) kill -9 $$ ;;
flood) head -c 8000000 /dev/zero; head -c 8000000 /dev/zero >&2 ;;
notes) printf 'unins000: left a mount point: Config\n' >&2; head -c 200000 /dev/zero | tr '\0' x >&2 ;;
waitfor)
    n=0
    while [ ! -e "$out.release" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done ;;
esac
printf done >"$out.done"
exit ${STUB_EXIT:-0}
)";

// Makes the parent folders first, so a caller may name a program deep in a tree that does not
// exist yet. Returns false at the first step that fails.
bool WriteStub(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // sizeof counts the terminating zero, which write() does not send, hence the minus one. A
    // short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(kStub) != qint64(sizeof(kStub) - 1))
        return false;
    // Close before anyone runs the file: buffered text must reach the disk, and Linux can refuse
    // to execute a file that is still open for writing.
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A missing file and an empty one both give an empty list, so a caller that must tell them apart
// has to check for the file itself.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The stub ends each argument with a newline, so the split leaves one empty piece at the end.
    // Just that one goes: "a\n\n" splits into "a", "", "" and returns "a", "", which keeps an
    // empty last argument.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Records the starts instead of making them.
struct CRecorder
{
    // The starter may be called on a worker thread, so the recording is guarded. The tests read
    // calls without the lock, after the run has ended.
    QMutex mutex;
    QList<STProcessCall> calls;
    // What a recorded start reports back. Setting it to false plays a start that failed.
    bool result = true;

    TProcessStarter starter()
    {
        // The lambda holds a plain pointer to this recorder, so the recorder must outlive every
        // copy of the starter and of the services.
        return [this](const STProcessCall& call) {
            QMutexLocker lock(&mutex);
            calls << call;
            return result;
        };
    }
    // Starters that record instead of starting anything.
    STProcessServices services()
    {
        STProcessServices out;
        out.starter = starter();
        return out;
    }
};

// Debug messages while installed, in place of the test's own output.
QStringList* g_debugMessages = nullptr;

// A Qt message handler is a plain function and cannot capture anything, so the list it fills is
// reached through a global. Messages of other types are dropped while it is installed.
void CollectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg && g_debugMessages)
        g_debugMessages->append(message);
}

} // namespace

class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startProcess_data();
    void startProcess();
    void missingOrUnusablePrograms();
    void withoutWaitReturnsAtOnceAndTheChildOutlivesIt();
    void waitedStartReturnsWhenTheChildEnds();
    void waitedStartShowsTheFirstStandardError();

    void silentUninstallArguments_data();
    void silentUninstallArguments();
    void silentUninstallWithoutInstallDirUsesTheCopy();
    void silentUninstallWithoutSafeCopyStartsNothing();
    void silentUninstallReportsTheProgramsResult_data();
    void silentUninstallReportsTheProgramsResult();
    void silentUninstallEndsAProgramPastTheLimit();
    void uninstallRunnerSeamOnAWorkerThread();

private:
    // Rebuilt for each test function and each data row, because init() and cleanup() run around
    // every one of them.
    std::unique_ptr<CUninstallSandbox> m_box;
    QString m_stub;
    // A prefix, not a file: the stub appends .args, .done and .release to it.
    QString m_out;
};

void TestProcessRunner::init()
{
    // The previous sandbox must already be gone, which cleanup() sees to. reset() builds the new
    // object before it destroys an old one, and the old destructor would then overwrite the new
    // environment.
    m_box.reset(new CUninstallSandbox);
    // A failed check in init() makes Qt Test skip the test function, so nothing is started or
    // deleted outside a valid sandbox.
    QVERIFY2(m_box->isValid(), qPrintable(m_box->error()));
    // Blanks and quotes in the program's path.
    m_stub = m_box->path(QStringLiteral("stub dir 'one' \"two\"/my program.sh"));
    m_out = m_box->path(QStringLiteral("out"));
    QVERIFY(WriteStub(m_stub));
    qputenv("STUB_OUT", QFile::encodeName(m_out));
    // The stub has defaults for both variables, so a value left by an earlier row or by the
    // calling shell would change how it behaves.
    qunsetenv("STUB_MODE");
    qunsetenv("STUB_EXIT");
    CConfigMgr::GetInstance()->LoadConfig();
    // The manager is a singleton that outlives a single test, so an install folder set by one test
    // would otherwise steer the next.
    CConfigMgr::GetInstance()->SetInstallDir(QString());
}

void TestProcessRunner::cleanup()
{
    // Let a waiting child go before its folder disappears.
    QFile release(m_out + QStringLiteral(".release"));
    // A stub in waitfor mode looks for this file every 0.05 seconds, up to 1200 times. Without it
    // the child could linger for about a minute.
    if (release.open(QIODevice::WriteOnly))
        release.close();
    qunsetenv("STUB_OUT");
    qunsetenv("STUB_MODE");
    qunsetenv("STUB_EXIT");
    CConfigMgr::GetInstance()->LoadConfig();
    CConfigMgr::GetInstance()->SetInstallDir(QString());
    // Destroyed here and not at the next init(), so the sandbox asks about the failure of the test
    // that used it when it decides whether to keep the tree.
    m_box.reset();
}

void TestProcessRunner::startProcess_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("received");

    // Split as a command line is: double quotes group, a tripled quote is a literal one.
    const QString text = QStringLiteral("/StartupCopy /DelDir=\"/opt/my dir\"  plain \"a \"\"\"quoted\"\"\" word\"");
    // Traced through: the quotes in the second argument vanish but keep its blank, the two blanks
    // before "plain" make no empty argument, and each tripled quote inside the last group leaves
    // one literal quote.
    const QStringList split = {"/StartupCopy", "/DelDir=/opt/my dir", "plain", "a \"quoted\" word"};
    QTest::newRow("exact arguments, waited") << "" << text << true << true << split;
    QTest::newRow("exact arguments, not waited") << "" << text << false << true << split;
    QTest::newRow("no arguments") << ""
                                  << "" << true << true << QStringList();
    QTest::newRow("exit code 3 fails") << "exit3"
                                       << "/VERYSILENT" << true << false << QStringList{"/VERYSILENT"};
    // The stub records its arguments before it kills itself, so the received list is still
    // complete although the run counts as failed.
    QTest::newRow("a killed child fails") << "kill"
                                          << "x" << true << false << QStringList{"x"};
    // The stub writes 8,000,000 bytes to each of its two streams, far more than a pipe holds. A
    // waiting start that did not drain them would block for good.
    QTest::newRow("a child writing megabytes") << "flood"
                                               << "" << true << true << QStringList();
}

void TestProcessRunner::startProcess()
{
    QFETCH(QString, mode);
    QFETCH(QString, arguments);
    QFETCH(bool, wait);
    QFETCH(bool, result);
    QFETCH(QStringList, received);

    if (!mode.isEmpty())
        qputenv("STUB_MODE", mode.toUtf8());
    QCOMPARE(StartProcess(m_stub, arguments, false, wait), result);
    // Without waiting, true only says that the program started. The stub writes .done after its
    // last argument, so once that file exists .args is complete.
    if (!wait)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out + QStringLiteral(".done")), 30000);
    QCOMPARE(ReadLines(m_out + QStringLiteral(".args")), received);
    // "show" has no effect on what is started.
    QVERIFY(QFile::remove(m_out + QStringLiteral(".args")));
    // The first record was removed, so the lines compared next can only come from this run. It
    // waits in every row, which lets them be read at once.
    QCOMPARE(StartProcess(m_stub, arguments, true, true), result);
    QCOMPARE(ReadLines(m_out + QStringLiteral(".args")), received);
}

void TestProcessRunner::missingOrUnusablePrograms()
{
    const QString missing = m_box->path(QStringLiteral("no such dir/unins000.exe"));
    QVERIFY(!StartProcess(missing, QStringLiteral("/VERYSILENT"), false, true));
    // A start that does not wait must still notice that the program could not be started.
    QVERIFY(!StartProcess(missing, QStringLiteral("/VERYSILENT"), false, false));
    QVERIFY(!StartProcess(QString(), QString(), false, true));
    QVERIFY(!StartProcess(QString(), QString(), false, false));

    const QString plain = m_box->path(QStringLiteral("not executable"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Even root cannot run a file without any execute bit.
    QVERIFY(!StartProcess(plain, QString(), false, true));
}

void TestProcessRunner::withoutWaitReturnsAtOnceAndTheChildOutlivesIt()
{
    // In this mode the stub writes its arguments and then polls for .release, so the test decides
    // when .done may appear.
    qputenv("STUB_MODE", "waitfor");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(StartProcess(m_stub, QStringLiteral("one"), false, false));
    // The stub gives up by itself after 1200 rounds of 0.05 seconds, about 60 seconds. Ten seconds
    // lies well below that, so a start that waited for the child would be caught.
    QVERIFY2(timer.elapsed() < 10000, "a start without wait blocked");
    // The child cannot end before it is released, so it is still running here.
    QVERIFY(!QFile::exists(m_out + QStringLiteral(".done")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out + QStringLiteral(".args")), 30000);
    QFile release(m_out + QStringLiteral(".release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out + QStringLiteral(".done")), 30000);
}

void TestProcessRunner::waitedStartReturnsWhenTheChildEnds()
{
    qputenv("STUB_MODE", "waitfor");
    // Both flags are written on the worker thread and read here, hence atomic.
    std::atomic<bool> returned{false};
    std::atomic<bool> result{false};
    const QString stub = m_stub;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = StartProcess(stub, QStringLiteral("one"), false, true);
        returned = true;
    }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out + QStringLiteral(".args")), 30000);
    // This means something only because .args exists: the child is known to be running and is
    // still waiting for its release.
    QVERIFY(!returned);
    QFile release(m_out + QStringLiteral(".release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    // The worker sets result before returned, and joining it first makes both values final for the
    // checks below.
    QVERIFY(thread->wait(60000));
    QVERIFY(returned);
    QVERIFY(result);
    QVERIFY(QFile::exists(m_out + QStringLiteral(".done")));
}

// What the uninstall program says about what it left reaches the debug output, bounded, and a
// child writing far more is neither stalled nor kept whole.
void TestProcessRunner::waitedStartShowsTheFirstStandardError()
{
    // The stub writes one readable line and then 200,000 letters x to standard error.
    qputenv("STUB_MODE", "notes");
    QStringList messages;
    g_debugMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(CollectDebug);
    const bool ok = StartProcess(m_stub, QString(), false, true);
    // The handler goes back before any check runs. A failing QVERIFY returns at once and would
    // leave the handler installed with a pointer to a list that no longer exists.
    qInstallMessageHandler(previous);
    g_debugMessages = nullptr;
    QVERIFY(ok);
    const QString all = messages.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QStringLiteral("unins000: left a mount point: Config")), qPrintable(all.left(200)));
    QVERIFY(all.contains(QStringLiteral("only its first 64 KiB are shown")));
    // The readable line takes 37 bytes, so a limit of 65536 leaves 65499 letters x. The range from
    // 61440 to 65536 tolerates an x elsewhere in the messages and still proves that the 200,000
    // were cut.
    const int xs = all.count(QLatin1Char('x'));
    QVERIFY2(xs > 60 * 1024 && xs <= 64 * 1024, qPrintable(QString::number(xs)));

    // The real uninstall program, run as the window runs it, in an install folder without its
    // list: it removes nothing, ends with 1 and says why.
    const QString install = m_box->path(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(install + QStringLiteral("/Uninstaller")));
    QVERIFY(QFile::copy(TestPaths::BinPath(QStringLiteral("Uninstaller/unins000.exe")),
                        install + QStringLiteral("/Uninstaller/unins000.exe")));
    // RunSilentUninstall takes the program from the Uninstaller folder below the install folder,
    // so this setting makes it run the copy in the sandbox.
    CConfigMgr::GetInstance()->SetInstallDir(install);
    messages.clear();
    g_debugMessages = &messages;
    qInstallMessageHandler(CollectDebug);
    const bool ran = RunSilentUninstall(false);
    qInstallMessageHandler(previous);
    g_debugMessages = nullptr;
    QVERIFY(!ran);
    QVERIFY2(messages.join(QLatin1Char('\n')).contains(QStringLiteral("unins000: no installed.txt: nothing to remove")),
             qPrintable(messages.join(QLatin1Char('\n'))));
    QVERIFY(QFile::exists(install + QStringLiteral("/Uninstaller/unins000.exe")));

    // Nothing written, nothing shown.
    qunsetenv("STUB_MODE");
    messages.clear();
    g_debugMessages = &messages;
    qInstallMessageHandler(CollectDebug);
    const bool quiet = StartProcess(m_stub, QString(), false, true);
    qInstallMessageHandler(previous);
    g_debugMessages = nullptr;
    QVERIFY(quiet);
    // With no mode set the stub writes to neither stream, so even one debug message from the
    // starter itself would fail here.
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void TestProcessRunner::silentUninstallArguments_data()
{
    QTest::addColumn<bool>("saveUserData");
    QTest::addColumn<QString>("text");
    QTest::newRow("without user data switch") << false << "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
    QTest::newRow("with user data switch") << true << "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SaveUserData";
}

void TestProcessRunner::silentUninstallArguments()
{
    QFETCH(bool, saveUserData);
    QFETCH(QString, text);

    CRecorder recorder;
    // The blank and the quotes must arrive unchanged in the program path, since a path is not
    // split as a command line is.
    CConfigMgr::GetInstance()->SetInstallDir(QStringLiteral("/opt/Welbrix \"Cantora\""));
    QVERIFY(RunSilentUninstall(saveUserData, recorder.services()));
    QCOMPARE(recorder.calls.size(), 1);
    const STProcessCall call = recorder.calls.first();
    QCOMPARE(call.program, QStringLiteral("/opt/Welbrix \"Cantora\"/Uninstaller/unins000.exe"));
    QCOMPARE(call.arguments, text);
    // No switch holds a blank or a quote, so a plain split gives the same list as command-line
    // rules would. Both forms of the arguments have to agree.
    QCOMPARE(call.argumentList, text.split(QLatin1Char(' ')));
    QCOMPARE(call.show, false);
    // The uninstall reports the program's exit status, which is known only after waiting.
    QCOMPARE(call.wait, true);

    // A failed start is a failed uninstall.
    recorder.result = false;
    QVERIFY(!RunSilentUninstall(saveUserData, recorder.services()));
}

void TestProcessRunner::silentUninstallWithoutInstallDirUsesTheCopy()
{
    CRecorder recorder;
    QVERIFY(RunSilentUninstall(false, recorder.services()));
    QCOMPARE(recorder.calls.size(), 1);
    const QString copy = GetTempCopyDir();
    QVERIFY(!copy.isEmpty());
    // TMPDIR points into the sandbox, so the fallback folder must lie there too. contains() also
    // accepts a folder that has not been made yet.
    QVERIFY(m_box->contains(copy));
    QCOMPARE(recorder.calls.first().program, copy + QStringLiteral("/Uninstaller/unins000.exe"));
}

void TestProcessRunner::silentUninstallWithoutSafeCopyStartsNothing()
{
    CRecorder recorder;
    const QString ini = m_box->path(QStringLiteral("config.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A folder named after this application name would be the parent of the place meant for it.
    // With no install folder set either, there is nowhere to take the program from, and the run
    // must stop before the starter is called.
    file.write("[App_Config]\r\nAppName=..\r\n");
    file.close();
    CConfigMgr::GetInstance()->LoadConfigFile(ini);
    QVERIFY(!RunSilentUninstall(false, recorder.services()));
    QVERIFY(recorder.calls.isEmpty());
}

void TestProcessRunner::silentUninstallReportsTheProgramsResult_data()
{
    QTest::addColumn<QString>("exitCode");
    QTest::addColumn<bool>("result");
    QTest::newRow("exit 0") << "0" << true;
    QTest::newRow("exit 1") << "1" << false;
    QTest::newRow("exit 2") << "2" << false;
}

void TestProcessRunner::silentUninstallReportsTheProgramsResult()
{
    QFETCH(QString, exitCode);
    QFETCH(bool, result);

    const QString install = m_box->path(QStringLiteral("apps/Can tora"));
    QVERIFY(WriteStub(install + QStringLiteral("/Uninstaller/unins000.exe")));
    CConfigMgr::GetInstance()->SetInstallDir(install);
    qputenv("STUB_EXIT", exitCode.toUtf8());
    // No services are passed, so the real starter runs the stub and its exit code decides the
    // result.
    QCOMPARE(RunSilentUninstall(false), result);
    QCOMPARE(ReadLines(m_out + QStringLiteral(".args")),
             (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}));
}

// The limit the services carry reaches the real starter: a program that would run for a
// minute and then report success is ended at the limit and counts as failed.
void TestProcessRunner::silentUninstallEndsAProgramPastTheLimit()
{
    const QString install = m_box->path(QStringLiteral("apps/Can tora"));
    QVERIFY(WriteStub(install + QStringLiteral("/Uninstaller/unins000.exe")));
    CConfigMgr::GetInstance()->SetInstallDir(install);
    qputenv("STUB_MODE", "waitfor");
    // The starter keeps its default here and just the limit changes, so a real child is started
    // and ended.
    STProcessServices services;
    services.waitLimitMs = 5000;
    QVERIFY(!RunSilentUninstall(false, services));
    // The arguments file proves that the program did start, so the failure comes from the limit
    // and not from a failed start.
    QVERIFY(QFile::exists(m_out + QStringLiteral(".args")));
    QVERIFY2(!QFile::exists(m_out + QStringLiteral(".done")), "the program ran to its end");
}

void TestProcessRunner::uninstallRunnerSeamOnAWorkerThread()
{
    CRecorder recorder;
    STProcessServices services = recorder.services();
    std::atomic<int> calls{0};
    // This flag and the result below begin as true, the opposite of what is expected, so a false
    // value afterwards must have been written by the run.
    std::atomic<bool> lastFlag{true};
    services.uninstallRunner = [&](bool saveUserData) {
        ++calls;
        lastFlag = saveUserData;
        return false;
    };
    std::atomic<bool> result{true};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = RunSilentUninstall(false, services); }));
    thread->start();
    QVERIFY(thread->wait(60000));
    QCOMPARE(calls.load(), 1);
    QCOMPARE(lastFlag.load(), false);
    QCOMPARE(result.load(), false);
    // The replaced runner starts nothing itself.
    QVERIFY(recorder.calls.isEmpty());
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
