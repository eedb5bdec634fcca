// Whether the product runs: names of live processes from /proc, compared as the uninstaller
// compares them.
#include "ProcessScan.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit codes of the probe: this program started as "--probe INSTALL NAME" asks
// IsProductRunning and answers with them, so the scan can run as another user.
constexpr int kProbeRunning = 10;
constexpr int kProbeNotRunning = 11;

QStringList AsNobody(const passwd& nobody, const QStringList& command)
{
    return QStringList{QStringLiteral("--reuid=%1").arg(nobody.pw_uid), QStringLiteral("--regid=%1").arg(nobody.pw_gid),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
           + command;
}

} // namespace

class TestUninstallerProcessScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameName_data();
    void sameName();
    void running_data();
    void running();
    void ownProcess();
    void productOfThisInstall_data();
    void productOfThisInstall();
    void endingNamesakesElsewhereAreNotTheProduct();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_child;
    QProcess m_other;
};

void TestUninstallerProcessScan::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestUninstallerProcessScan::cleanup()
{
    for (QProcess* child : {&m_child, &m_other}) {
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(10000);
        }
    }
    m_dir->setAutoRemove(!QTest::currentTestFailed());
    if (QTest::currentTestFailed())
        qInfo() << "kept" << m_dir->path();
    m_dir.reset();
}

void TestUninstallerProcessScan::sameName_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "Cantora"
                           << "Cantora" << true;
    QTest::newRow("ASCII case") << "CANTORA"
                                << "cantora" << true;
    QTest::newRow("digits and signs") << "a-1_B.exe"
                                      << "A-1_b.EXE" << true;
    QTest::newRow("non-ASCII case") << QString::fromUtf8("Ärger") << QString::fromUtf8("ärger") << false;
    QTest::newRow("non-ASCII equal") << QString::fromUtf8("Ärger") << QString::fromUtf8("ÄRGER") << true;
    QTest::newRow("prefix") << "Cantora"
                            << "Cantora2" << false;
    QTest::newRow("signs are not letters") << "["
                                           << "{" << false;
    QTest::newRow("empty") << ""
                           << "" << true;
}

void TestUninstallerProcessScan::sameName()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(IsSameProcessName(a, b), same);
    QCOMPARE(IsSameProcessName(b, a), same);
}

void TestUninstallerProcessScan::running_data()
{
    QTest::addColumn<QString>("exeName"); // a copy of sleep runs under this name
    QTest::addColumn<QString>("asked");   // the name looked for
    QTest::addColumn<bool>("running");
    const QString unique = QStringLiteral("%1").arg(QCoreApplication::applicationPid());
    QTest::newRow("mixed case") << "CanTora-" + unique << "cANtORA-" + unique << true;
    QTest::newRow("non-ASCII case differs")
        << QString::fromUtf8("Änt-") + unique << QString::fromUtf8("änt-") + unique << false;
    QTest::newRow("non-ASCII same") << QString::fromUtf8("Änt-") + unique << QString::fromUtf8("ÄNT-") + unique << true;
    // The kernel's short command name keeps 15 bytes; the executable link keeps the whole name.
    QTest::newRow("past 15 bytes") << "a-rather-long-program-name-" + unique << "A-Rather-Long-Program-Name-" + unique
                                   << true;
    QTest::newRow("only the first 15 bytes") << "a-rather-long-program-name-" + unique << "a-rather-long-p" << false;
    QTest::newRow("blank in the name") << "Can tora " + unique << "can TORA " + unique << true;
}

void TestUninstallerProcessScan::running()
{
    QFETCH(QString, exeName);
    QFETCH(QString, asked);
    QFETCH(bool, running);

    const QString exe = m_dir->path() + QLatin1Char('/') + exeName;
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QVERIFY(!IsProcessRunning(asked));
    m_child.start(exe, {QStringLiteral("120")});
    QVERIFY(m_child.waitForStarted());
    QCOMPARE(ProcessExecutableName(m_child.processId()), exeName);
    QCOMPARE(IsProcessRunning(asked), running);

    // Gone once ended.
    m_child.kill();
    QVERIFY(m_child.waitForFinished(10000));
    QVERIFY(!IsProcessRunning(exeName));
    QVERIFY(!IsProcessRunning(asked));
}

void TestUninstallerProcessScan::ownProcess()
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(RunningProcessNames().contains(own));
    QVERIFY(IsProcessRunning(own.toUpper()));
    QVERIFY(!IsProcessRunning(QString()));
    QCOMPARE(ProcessExecutableName(-1), QString());
    QCOMPARE(ProcessExecutableName(0), QString());
}

void TestUninstallerProcessScan::productOfThisInstall_data()
{
    QTest::addColumn<QString>("folder");  // where the product's executable lies ("install": this installation)
    QTest::addColumn<bool>("asScanner");  // run by the user who scans (else by another user)
    QTest::addColumn<bool>("unreadable"); // an executable its user may run but not read
    QTest::addColumn<bool>("refused");
    QTest::newRow("same user, this installation") << "install" << true << false << true;
    QTest::newRow("same user, another installation") << "other" << true << false << false;
    QTest::newRow("another user, this installation") << "install" << false << false << false;
    QTest::newRow("same user, unreadable executable: the name decides") << "other" << true << true << true;
}

// The scan runs as the unprivileged user "nobody" (this test runs as root, which reads every
// process's executable); the product is a copy of sleep.
void TestUninstallerProcessScan::productOfThisInstall()
{
    QFETCH(QString, folder);
    QFETCH(bool, asScanner);
    QFETCH(bool, unreadable);
    QFETCH(bool, refused);

    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY2(nobody, "no user \"nobody\" on this machine");
    QVERIFY2(::getuid() == 0, "the scan as another user needs this test to run as root");
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    const QString install = m_dir->path() + QStringLiteral("/install");
    const QString name = QStringLiteral("Cantora-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QDir().mkpath(install));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/other")));
    const QString exe = m_dir->path() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    // The unreadable product is a copy of this test that makes itself undumpable ("--hold"):
    // its executable link is then unreadable to its own user.
    QVERIFY(QFile::copy(unreadable ? QCoreApplication::applicationFilePath() : QStringLiteral("/bin/sleep"), exe));
    QVERIFY(::chmod(QFile::encodeName(exe).constData(), 0755) == 0);
    const QString holdArgument = unreadable ? QStringLiteral("--hold") : QStringLiteral("120");

    const auto probe = [&]() {
        QProcess scan;
        scan.start(QStringLiteral("setpriv"), AsNobody(*nobody, {QCoreApplication::applicationFilePath(),
                                                                 QStringLiteral("--probe"), install, name}));
        if (!scan.waitForFinished(60000) || scan.exitStatus() != QProcess::NormalExit)
            return -1;
        return scan.exitCode();
    };
    QCOMPARE(probe(), kProbeNotRunning);
    if (asScanner)
        m_child.start(QStringLiteral("setpriv"), AsNobody(*nobody, {exe, holdArgument}));
    else
        m_child.start(exe, {holdArgument});
    QVERIFY(m_child.waitForStarted());
    // Started once its executable is the copy (setpriv replaces itself with it).
    QTRY_VERIFY_WITH_TIMEOUT(ProcessExecutableName(m_child.processId()) == name, 30000);
    // The unreadable one says when it has made itself so; until then its link reads as any other.
    if (unreadable)
        QTRY_VERIFY_WITH_TIMEOUT(m_child.canReadLine(), 30000);
    QCOMPARE(probe(), refused ? kProbeRunning : kProbeNotRunning);
    m_child.kill();
    QVERIFY(m_child.waitForFinished(10000));
    QCOMPARE(probe(), kProbeNotRunning);
}

// Programs named as the product start and end elsewhere on the machine (another copy's
// tests, another installation). One that is ending has no executable left to read; its name
// alone must not count as this installation's product, or the uninstaller refuses to run.
void TestUninstallerProcessScan::endingNamesakesElsewhereAreNotTheProduct()
{
    const QString install = m_dir->path() + QStringLiteral("/install");
    const QString name = QStringLiteral("Cantora-%1").arg(QCoreApplication::applicationPid());
    const QString elsewhere = m_dir->path() + QStringLiteral("/other/") + name;
    QVERIFY(QDir().mkpath(install));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/other")));
    QVERIFY(QFile::copy(QStringLiteral("/bin/true"), elsewhere));
    // One byte per namesake that has ended: a scan during which the count moves has met one
    // ending. The work follows the endings met, not a count of scans, so a loaded machine that
    // scans slowly does no more of it. (Counting such a process by its name alone counts about
    // one scan in twenty of these.)
    const QString ended = m_dir->path() + QStringLiteral("/ended");
    m_other.setStandardOutputFile(ended);
    m_other.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("while :; do \"$0\"; echo; done"), elsewhere});
    QVERIFY(m_other.waitForStarted());
    const auto endedCount = [&ended] { return QFileInfo(ended).size(); };
    constexpr int kScansMeetingAnEnd = 100;
    int met = 0;
    int seen = 0;
    int scans = 0;
    for (; met < kScansMeetingAnEnd && scans < 10 * kScansMeetingAnEnd; ++scans) {
        const qint64 before = endedCount();
        seen += IsProductRunning(install, name) ? 1 : 0;
        met += endedCount() != before ? 1 : 0;
    }
    QVERIFY2(met == kScansMeetingAnEnd,
             qPrintable(QStringLiteral("the namesakes stopped ending: %1 of %2 scans met one").arg(met).arg(scans)));
    QCOMPARE(seen, 0);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--hold") == 0) {
        if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 1;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc == 4 && qstrcmp(argv[1], "--probe") == 0) {
        QCoreApplication app(argc, argv);
        return IsProductRunning(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? kProbeRunning
                                                                                                  : kProbeNotRunning;
    }
    QCoreApplication app(argc, argv);
    TestUninstallerProcessScan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_uninstaller_processscan.moc"
