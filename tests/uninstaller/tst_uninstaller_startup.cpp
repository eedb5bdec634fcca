// The uninstaller's start-up in process: the product check, the lock, the stage decision, the
// window or the fallback question, and what each way out leaves behind.
#include "CConfigMgr.h"
#include "CDesktopServices.h"
#include "DialogAnswerer.h"
#include "ProcessRunner.h"
#include "ServiceOrigins.h"
#include "TempPaths.h"
#include "TestHttpServer.h"
#include "UninstallSandbox.h"
#include "UninstallerEntry.h"
#include "platform/SingleInstanceLock.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

using EService = ServiceOrigins::EService;

// Never the real product's name: the process check must only see this test's own child.
const QString kExeName = QStringLiteral("CantoraStartupProbe");
// Object names of the box buttons; the answerer finds them by name, independent of the displayed
// language.
const QString kBoxOk = QStringLiteral("pushButton_OK");
const QString kBoxCancel = QStringLiteral("pushButton_Cancel");

// A reply that lets the entry go on to its window. The window is replaced in these tests, so the
// questions inside are not looked at.
const QByteArray kConfigReply = R"({"code":1,"data":{"popover_config":[
    {"cate_num":3,"config":[{"question":"Too slow","enable_textbox":0}]}],"recommended_product":[]}})";

// Creates the parent folders, replaces any existing content, and returns false if the open fails
// or fewer bytes than given are written.
bool WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Calls RunUninstallerEntry() directly, with everything around it replaced: process starts go to a
// recorder, web requests to a local server, pages to a recording opener, and boxes are answered by
// CDialogAnswerer. init() builds an installation in a fresh sandbox; stages() then sets up the
// situation of its row, runs the entry once and compares exit code, processes, files, pages and
// requests.
class TestUninstallerStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stages_data();
    void stages();
    void fallbackOpensOnlyWebPages();

public slots:
    // Stands in for the system's handler of "file:" addresses.
    void RecordFileUrl(const QUrl& url) { m_fileUrls.append(url); }

private:
    bool WriteConfig(const QString& appName, const QByteArray& regularUrl = QByteArray());
    // Put together by the test instead of asking GetTempCopyDir(), so the comparisons do not rest
    // on the code under test. It relies on the sandbox's "tmp" being the temporary folder. With an
    // empty m_appName it names the parent folder _uninstall_temp_00 itself.
    QString CopyDir() const { return m_box->path(QStringLiteral("tmp/_uninstall_temp_00/")) + m_appName; }

    std::unique_ptr<CUninstallSandbox> m_box;
    // One server for all rows; cleanup() empties its routes and recorded requests between them.
    CTestHttpServer m_server;
    QString m_install;
    // Must be set before CopyDir() is used, and to the same name that goes into the configuration.
    QString m_appName;
    QString m_cwd;
    QList<STProcessCall> m_calls;
    QList<bool> m_startResults; // per call; true once used up

    // The entry's services: every start recorded and answered from m_startResults.
    STEntryServices Services()
    {
        // The window runner is left unset here. stages() adds its own; the other test never gets
        // as far as a window, because its configuration request fails.
        STEntryServices services;
        services.processes.starter = [this](const STProcessCall& call) {
            m_calls.append(call);
            return m_startResults.isEmpty() ? true : m_startResults.takeFirst();
        };
        return services;
    }
    // Addresses that reached the replaced opener, in order; no browser is started.
    QList<QUrl> m_opened;
    // "file:" addresses that got past the opener to Qt's own desktop services, see
    // RecordFileUrl().
    QList<QUrl> m_fileUrls;
    // The running product of some rows. It is a member so that cleanup() can end it even when the
    // test returned early on a failure.
    QProcess m_product;
};

// Writes and loads the configuration. Its addresses name the service's default origin, as a real
// one would, while the environment variable sends the requests to the test server. That needs a
// started server, because its origin is not known before.
bool TestUninstallerStartup::WriteConfig(const QString& appName, const QByteArray& regularUrl)
{
    const QByteArray origin = ServiceOrigins::DefaultOrigin(EService::ConfigService).toUtf8();
    // The two uninstall addresses differ only in their key, by which stages() tells which one was
    // opened. A caller can replace the regular one with any other address.
    const QByteArray regular = regularUrl.isEmpty() ? origin + "/producturl?key=unin_regular" : regularUrl;
    const QByteArray text = "[App_Config]\nAppName=" + appName.toUtf8() + "\nExeName=" + kExeName.toUtf8()
                            + "\nAppId={StartupTest}\nAppPid=318204\nUninstallUrlRegular=" + regular
                            + "\nUninstallUrlVIP=" + origin + "/producturl?key=unin_vip\nGetConfigUrl=" + origin
                            + "/getPopoverConfig?pid=p1\n";
    const QString path = m_box->path(QStringLiteral("config.ini"));
    if (!WriteFile(path, text))
        return false;
    // Set before the entry runs, so that no request leaves the machine.
    qputenv(ServiceOrigins::EnvironmentVariable(EService::ConfigService), m_server.origin().toUtf8());
    CConfigMgr::GetInstance()->LoadConfigFile(path);
    return true;
}

// Prepares what all rows share: sandbox, server with its report route, a minimal installation and
// empty records. The configuration is not written here, because AppName differs from row to row.
void TestUninstallerStartup::init()
{
    m_cwd = QDir::currentPath();
    m_box.reset(new CUninstallSandbox);
    QVERIFY2(m_box->isValid(), qPrintable(m_box->error()));
    QVERIFY(m_server.start());
    // Accepts the guest report in each row, so that a row which expects none fails on the request
    // count and not on an unanswered request.
    m_server.setRoute("POST", QStringLiteral("/reportGuestUninstall"), STResponse::Json(R"({"code":1})"));

    // An install directory whose name needs quoting on a command line.
    m_install = m_box->path(QStringLiteral("Program Files/Can \"tora\" it's"));
    // Placeholder programs: the recorder answers their starts, so they are never run. The
    // launcher's program needs its execute bits because the copy is checked for them.
    QVERIFY(WriteFile(m_install + QStringLiteral("/ZQUninstaller"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(m_install + QStringLiteral("/ZQUninstaller"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(WriteFile(m_install + QStringLiteral("/Uninstaller/unins000.exe"), "#!/bin/sh\nexit 0\n"));
    // The rows compare box texts in English, so the installation says that this is its language.
    QVERIFY(WriteFile(m_install + QStringLiteral("/language/language"), "English"));

    m_calls.clear();
    m_startResults.clear();
    m_opened.clear();
    // Reports success without opening anything. It holds this object's pointer, so cleanup() takes
    // it out again.
    CDesktopServices::GetInstance()->SetOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestUninstallerStartup::cleanup()
{
    CDesktopServices::GetInstance()->SetOpener({});
    // The child would otherwise sleep on for up to a minute and keep its executable in the sandbox
    // in use. The state check leaves out rows that started none.
    if (m_product.state() != QProcess::NotRunning) {
        m_product.kill();
        m_product.waitForFinished(10000);
    }
    // The entry can change the working directory when it prepares the script, so it is restored
    // before the sandbox is destroyed.
    QDir::setCurrent(m_cwd);
    m_server.clearRoutes();
    // stages() counts requests by path; leftovers of an earlier row would be counted again.
    m_server.clearRequests();
    m_box.reset();
}

// Each row gives its values in the order of the columns. The situation comes first, then the
// answers and start results fed in, then the expected outcome.
void TestUninstallerStartup::stages_data()
{
    QTest::addColumn<QString>("stage");       // "launcher" (from the install directory) or "copy"
    QTest::addColumn<QString>("appName");     // the configured AppName
    QTest::addColumn<bool>("productRunning"); // a process with the configured ExeName runs
    QTest::addColumn<QString>("lock");        // "free", "held" or "released" (let go during the wait)
    QTest::addColumn<bool>("configFetched");  // the configuration service answers
    QTest::addColumn<bool>("windowSucceeds"); // what the window reports
    QTest::addColumn<QStringList>("answers"); // buttons pressed in the boxes, in order ("Esc": Esc)
    QTest::addColumn<QList<bool>>("starts");  // results of the process starts, in order
    QTest::addColumn<bool>("vip");            // the install data's is_vip
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("started"); // the programs started, by kind
    QTest::addColumn<QString>("opened");      // "regular", "vip" or empty
    QTest::addColumn<bool>("reported");       // the guest report reached the service
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<QString>("boxText"); // a text the last box showed; empty: no box

    const QString app = QStringLiteral("Cantora");
    // An empty list means that every process start succeeds.
    const QList<bool> ok;
    const QString running = QStringLiteral("The program is running");
    const QString failed = QStringLiteral("could not be completed");
    const QString noStart = QStringLiteral("could not start");
    const QString question = QStringLiteral("Are you sure to completely remove Cantora");

    // Both stages check for a running product before anything else that shows: there is a single
    // box, exit code 0, and no process is started.
    QTest::newRow("launcher, product running")
        << "launcher" << app << true << "free" << true << false << QStringList{kBoxOk} << ok << false << 0
        << QStringList() << "" << false << false << running;
    QTest::newRow("copy, product running") << "copy" << app << true << "free" << true << false << QStringList{kBoxOk}
                                           << ok << false << 0 << QStringList() << "" << false << false << running;
    QTest::newRow("launcher starts the copy") << "launcher" << app << false << "free" << true << false << QStringList()
                                              << ok << false << 0 << QStringList{"copy"} << "" << false << false << "";
    // The launcher gives up silently with -1 when another instance holds the lock; a copy in the
    // same position ends with 0, see "lock held past the wait".
    QTest::newRow("launcher, lock held") << "launcher" << app << false << "held" << true << false << QStringList() << ok
                                         << false << -1 << QStringList() << "" << false << false << "";
    // Two recorded starts and one box: the first failure is retried without a word, and only the
    // second is shown to the user.
    QTest::newRow("launcher, copy fails to start twice")
        << "launcher" << app << false << "free" << true << false << QStringList{kBoxOk} << QList<bool>{false, false}
        << false << 1 << QStringList{"copy", "copy"} << "" << false << false << noStart;
    QTest::newRow("launcher, copy starts at the retry")
        << "launcher" << app << false << "free" << true << false << QStringList() << QList<bool>{false, true} << false
        << 0 << QStringList{"copy", "copy"} << "" << false << false << "";
    // Each name would lead away from a folder directly below _uninstall_temp_00: ".." to its
    // parent, an empty name to the folder itself, "a/b" one level too deep. All three end in the
    // same box as a failed start, but with no start attempted.
    for (const QString& bad : {QStringLiteral(".."), QString(), QStringLiteral("a/b")}) {
        QTest::addRow("launcher, AppName '%s' refused", qPrintable(bad))
            << "launcher" << bad << false << "free" << true << false << QStringList{kBoxOk} << ok << false << 1
            << QStringList() << "" << false << false << noStart;
    }
    // windowSucceeds is true here although no window is expected, so a window shown by mistake
    // would also leave a script behind.
    QTest::newRow("copy, lock held past the wait") << "copy" << app << false << "held" << true << true << QStringList()
                                                   << ok << false << 0 << QStringList() << "" << false << false << "";
    QTest::newRow("copy, lock let go during the wait")
        << "copy" << app << false << "released" << true << true << QStringList() << ok << false << 0
        << QStringList{"script"} << "" << false << true << "";
    // The self-removing script is started only after the window reports success. The next row
    // differs in that one value and expects no script.
    QTest::newRow("copy, window, uninstall succeeded")
        << "copy" << app << false << "free" << true << true << QStringList() << ok << false << 0
        << QStringList{"script"} << "" << false << true << "";
    QTest::newRow("copy, window, nothing uninstalled")
        << "copy" << app << false << "free" << true << false << QStringList() << ok << false << 0 << QStringList() << ""
        << false << true << "";
    // The visible run ends with its outcome.
    const QString succeeded = QStringLiteral("Uninstalled successfully");
    // The first OK answers the question, the second closes the box with the outcome. The order of
    // starts matters: the uninstall program first, the script that removes the copy after it.
    QTest::newRow("fallback, Yes") << "copy" << app << false << "free" << false << false << QStringList{kBoxOk, kBoxOk}
                                   << ok << false << 0 << QStringList{"uninstall", "script"} << "regular" << true
                                   << false << succeeded;
    // Same run as above, but is_vip in the install data selects the other address.
    QTest::newRow("fallback, Yes, member")
        << "copy" << app << false << "free" << false << false << QStringList{kBoxOk, kBoxOk} << ok << true << 0
        << QStringList{"uninstall", "script"} << "vip" << true << false << succeeded;
    // Esc counts as a refusal, with the same result as Cancel in the next row: exit code 0 and
    // nothing started, opened or reported.
    QTest::newRow("fallback, Esc") << "copy" << app << false << "free" << false << false << QStringList{"Esc"} << ok
                                   << false << 0 << QStringList() << "" << false << false << question;
    QTest::newRow("fallback, Cancel") << "copy" << app << false << "free" << false << false << QStringList{kBoxCancel}
                                      << ok << false << 0 << QStringList() << "" << false << false << question;
    // The single false goes to the uninstall program. Everything that would follow a success is
    // left out: no script, no page, no report, and the exit code is 1.
    QTest::newRow("fallback, Yes, uninstall program fails")
        << "copy" << app << false << "free" << false << false << QStringList{kBoxOk, kBoxOk} << QList<bool>{false}
        << false << 1 << QStringList{"uninstall"} << "" << false << false << failed;
}

void TestUninstallerStartup::stages()
{
    QFETCH(QString, stage);
    QFETCH(QString, appName);
    QFETCH(bool, productRunning);
    QFETCH(QString, lock);
    QFETCH(bool, configFetched);
    QFETCH(bool, windowSucceeds);
    QFETCH(QStringList, answers);
    QFETCH(QList<bool>, starts);
    QFETCH(bool, vip);
    QFETCH(int, exitCode);
    QFETCH(QStringList, started);
    QFETCH(QString, opened);
    QFETCH(bool, reported);
    QFETCH(bool, windowShown);
    QFETCH(QString, boxText);

    // CopyDir() depends on this, so it comes before everything else.
    m_appName = appName;
    QVERIFY(WriteConfig(appName));
    // The report address points straight at the test server, whose origin differs from run to run,
    // so this file is written anew for each row.
    const QByteArray data = QByteArray("{\"guest_request\":\"") + m_server.origin().toUtf8()
                            + "/reportGuestUninstall\",\"guest_uuid\":\"u-1\",\"pid\":\"318204\",\"is_vip\":"
                            + (vip ? "true" : "false") + "}";
    QVERIFY(WriteFile(m_install + QStringLiteral("/uninstall_data.json"), data));
    if (configFetched)
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(kConfigReply));
    else
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Status(404));
    m_startResults = starts;

    if (productRunning) {
        // The product of this installation: its executable lies in the install folder.
        const QString exe = m_install + QLatin1Char('/') + kExeName;
        QFile::remove(exe);
        // A copy of sleep under the configured name, in the install folder: both name and place
        // match what the product check looks for, and no process elsewhere on the machine can be
        // mistaken for it.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
        m_product.start(exe, {QStringLiteral("60")});
        QVERIFY(m_product.waitForStarted());
    }

    // The copy stage runs from its folder, as the launcher starts it.
    STStartupContext context;
    if (stage == QLatin1String("copy")) {
        // Called before mkpath() for its effect: the core creates the parent folder with private
        // permissions, while mkpath() alone would use the default ones.
        QVERIFY(!GetTempCopyDir().isEmpty());
        QVERIFY(QDir().mkpath(CopyDir()));
        // Running folder, program and arguments all agree with what the launcher passes in the
        // "launcher starts the copy" row, including /DelDir= with the unquoted install path.
        context.runningDir = CopyDir();
        context.runningExe = CopyDir() + QStringLiteral("/unins000.exe");
        context.arguments =
            QStringList{context.runningExe, QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + m_install};
    } else {
        // No /StartupCopy among the arguments; that is what makes this run the launcher.
        context.runningDir = m_install;
        context.runningExe = m_install + QStringLiteral("/ZQUninstaller");
        context.arguments = QStringList{context.runningExe};
    }

    STEntryServices services = Services();
    // Stands for a second instance, although it lives in the same process. It is declared before
    // the thread that refers to it.
    Platform::SingleInstanceLock other;
    std::thread releaser;
    if (lock != QLatin1String("free")) {
        // Names are read from the configuration just written.
        QCOMPARE(other.Acquire(UninstallMutexName()), Platform::SingleInstanceLock::Result::Acquired);
        // "held" uses a short wait, as the row has to sit it out in full. "released" gets 20
        // seconds, far more than the 300 ms after which the lock is let go, so a slow machine does
        // not turn it into a timeout.
        services.copyLockWaitMs = lock == QLatin1String("held") ? 300 : 20000;
        if (lock == QLatin1String("released"))
            releaser = std::thread([&other] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                other.Release();
            });
    }

    int windowRuns = 0;
    // Takes the place of the real window: it counts the call and hands back the row's outcome
    // through the pointer. The return value is 0 either way, so only the outcome decides about the
    // script.
    services.windowRunner = [&](bool* succeeded) {
        ++windowRuns;
        *succeeded = windowSucceeds;
        return 0;
    };

    CDialogAnswerer answerer;
    // All answers are queued before the entry starts, because the entry does not return while one
    // of its boxes is open. They are used in the order of the list.
    for (const QString& answer : answers) {
        if (answer == QLatin1String("Esc"))
            answerer.pressKey(Qt::Key_Escape, "CMessageBox");
        else
            answerer.clickButtonNamed(answer, "CMessageBox");
    }

    const int result = RunUninstallerEntry(*qApp, context, services);
    // Joined before the lock is touched again, so that the two releases cannot overlap.
    if (releaser.joinable())
        releaser.join();
    // Called in every row: it ends "held", follows the thread's own release in "released", and in
    // "free" meets a lock that was never taken.
    other.Release();

    // Checked first, since a missing or unexpected box explains the failure better than the wrong
    // exit code it leads to.
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QCOMPARE(result, exitCode);
    QCOMPARE(windowRuns, windowShown ? 1 : 0);
    // The last box counts: in the "Yes" rows that is the outcome and not the question before it.
    if (!boxText.isEmpty())
        QVERIFY2(answerer.seen().last().allText().contains(boxText), qPrintable(answerer.seen().last().allText()));

    // Turns each recorded call into a short name and checks its details on the way. The names are
    // then compared as a list, so number and order of the starts count as well.
    QStringList kinds;
    for (const STProcessCall& call : qAsConst(m_calls)) {
        if (call.program == CopyDir() + QStringLiteral("/unins000.exe")) {
            kinds << QStringLiteral("copy");
            QCOMPARE(call.argumentList,
                     (QStringList{QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + m_install}));
            // Copy and script have to outlive this process, so it must not wait for them. The
            // uninstall program below is waited for, because its result decides what follows.
            QVERIFY(!call.wait);
        } else if (call.program == m_install + QStringLiteral("/Uninstaller/unins000.exe")) {
            kinds << QStringLiteral("uninstall");
            // This call passes its arguments as one command-line string, the other two as a list.
            QCOMPARE(call.arguments, QStringLiteral("/SILENT /NORESTART"));
            QVERIFY(call.wait);
        } else if (call.program == QLatin1String("/bin/sh")) {
            kinds << QStringLiteral("script");
            QCOMPARE(call.argumentList, QStringList{CopyDir() + QStringLiteral("/temp.bat")});
            QVERIFY(!call.wait);
        } else {
            // An unknown program goes in with its path, so the failed comparison names it.
            kinds << call.program;
        }
    }
    QCOMPARE(kinds, started);

    // The launcher's copy carries the program with its execute bits; nothing else makes one.
    const QString copyExe = CopyDir() + QStringLiteral("/unins000.exe");
    if (started.contains(QStringLiteral("copy"))) {
        QVERIFY(QFileInfo(copyExe).isExecutable());
        QVERIFY(QFileInfo::exists(CopyDir() + QStringLiteral("/Uninstaller/unins000.exe")));
    } else if (stage == QLatin1String("launcher")) {
        // With an empty AppName, CopyDir() is the parent folder, which may exist, so that row is
        // left out. For ".." the path leads through _uninstall_temp_00 and cannot exist without
        // it.
        QVERIFY(!QFileInfo::exists(CopyDir()) || appName.isEmpty());
        // For "a/b" the check above sees only the deepest folder; this one shows that its first
        // part was not created either.
        QVERIFY(!QFileInfo::exists(m_box->path(QStringLiteral("tmp/_uninstall_temp_00/a"))));
    }
    // The recorder never runs the script, so the file is still there whenever it was written. A
    // script file without a start, or a start without the file, fails here.
    QCOMPARE(QFileInfo::exists(CopyDir() + QStringLiteral("/temp.bat")), started.contains(QStringLiteral("script")));

    if (opened.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
    } else {
        QCOMPARE(m_opened.size(), 1);
        // Compares only the key, the part in which the two configured addresses differ.
        QCOMPARE(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("key")),
                 opened == QLatin1String("vip") ? QStringLiteral("unin_vip") : QStringLiteral("unin_regular"));
    }

    // The report is sent synchronously: it has arrived when the entry returns.
    int reports = 0;
    int fetches = 0;
    // Counted by path, since a run can send both requests, one or none. A request answered with
    // 404 is counted too.
    for (const STRecordedRequest& request : m_server.requests()) {
        reports += request.path == QLatin1String("/reportGuestUninstall") ? 1 : 0;
        fetches += request.path == QLatin1String("/getPopoverConfig") ? 1 : 0;
    }
    QCOMPARE(reports, reported ? 1 : 0);
    // Only a copy that owns the lock asks the service.
    QCOMPARE(fetches, stage == QLatin1String("copy") && !productRunning && lock != QLatin1String("held") ? 1 : 0);
}

// Follows the fallback path with Yes and a "file:" address in the configuration. The address must
// be dropped without spoiling the rest: the exit code stays 0.
void TestUninstallerStartup::fallbackOpensOnlyWebPages()
{
    // A configured uninstall address that is no web page never reaches the system's opener.
    m_appName = QStringLiteral("Cantora");
    // Keeps the usual key, so the address differs from a valid one in its scheme and target and
    // not in a missing parameter.
    QVERIFY(WriteConfig(m_appName, "file:///bin/sh?key=unin_regular"));
    m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Status(404));
    QVERIFY(WriteFile(m_install + QStringLiteral("/uninstall_data.json"),
                      "{\"guest_request\":\"" + m_server.origin().toUtf8() + "/reportGuestUninstall\"}"));
    // The core makes the copy's parent private; the copy folder itself the launcher makes.
    QVERIFY(!GetTempCopyDir().isEmpty());
    QVERIFY(QDir().mkpath(CopyDir()));
    STStartupContext context;
    context.runningDir = CopyDir();
    context.runningExe = CopyDir() + QStringLiteral("/unins000.exe");
    context.arguments =
        QStringList{context.runningExe, QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + m_install};
    // A second net behind the opener: if the address were handed to QDesktopServices directly, it
    // would land in RecordFileUrl() instead of starting anything. Qt calls the handler by name, so
    // it has to be a slot; it is a public one because QtTest would run a private one as a test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "RecordFileUrl");
    CDialogAnswerer answerer;
    answerer.clickButtonNamed(kBoxOk, "CMessageBox"); // the question
    answerer.clickButtonNamed(kBoxOk, "CMessageBox"); // the outcome of the visible run
    QCOMPARE(RunUninstallerEntry(*qApp, context, Services()), 0);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_fileUrls.isEmpty());
    // The uninstall itself still ran and was reported.
    QCOMPARE(m_calls.size(), 2);
    // The failed configuration request and the guest report.
    QVERIFY(m_server.waitForRequests(2));
}

// Creates a full QApplication, which the message boxes need and which stages() passes to the entry
// as qApp.
QTEST_MAIN(TestUninstallerStartup)
#include "tst_uninstaller_startup.moc"
