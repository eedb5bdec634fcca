// The process table: this process as the kernel lists it, children that live, end, linger as
// zombies or lose their executable, and a process that is gone.
#include "platform/ProcessTable.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that names itself, then ends at once or waits to be killed.
pid_t ForkNamed(const char* name, bool exitAtOnce)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
        if (exitAtOnce)
            ::_exit(0);
        for (;;)
            ::pause();
    }
    return pid;
}

} // namespace

class TestProcessTable : public QObject
{
    Q_OBJECT

private slots:
    void thisProcess()
    {
        const qint64 me = QCoreApplication::applicationPid();
        QVERIFY(Platform::ListProcessIds().contains(me));
        QCOMPARE(Platform::CurrentUserId(), qint64(::getuid()));
        QCOMPARE(Platform::ProcessUserId(me), Platform::CurrentUserId());
        QVERIFY(!Platform::IsZombieProcess(me));
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(QFile::decodeName(Platform::ProcessExecutablePath(me)), exe);
        QCOMPARE(QFile::decodeName(Platform::ProcessFirstArgument(me)), QCoreApplication::arguments().first());
        // The kernel keeps 15 bytes of the name.
        QCOMPARE(Platform::ProcessCommandName(me), QFile::encodeName(QFileInfo(exe).fileName()).left(15));
    }

    void noSuchProcess_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
        QTest::newRow("past the kernel's largest") << (qint64(1) << 40);
    }

    void noSuchProcess()
    {
        QFETCH(qint64, pid);
        QVERIFY(!Platform::ListProcessIds().contains(pid));
        QVERIFY(!Platform::IsZombieProcess(pid));
        QCOMPARE(Platform::ProcessUserId(pid), qint64(-1));
        QVERIFY(Platform::ProcessExecutablePath(pid).isEmpty());
        QVERIFY(Platform::ProcessFirstArgument(pid).isEmpty());
        QVERIFY(Platform::ProcessCommandName(pid).isEmpty());
    }

    // The state follows the name in the kernel's line, and a name may itself look like a state.
    void zombie_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("ends");
        QTest::newRow("plain name, ended") << QByteArray("plain") << true;
        QTest::newRow("plain name, alive") << QByteArray("plain") << false;
        QTest::newRow("name that looks like a zombie, alive") << QByteArray("x) Z (y") << false;
        QTest::newRow("name that looks alive, ended") << QByteArray("x) S (y") << true;
    }

    void zombie()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, ends);
        const pid_t child = ForkNamed(name.constData(), ends);
        QVERIFY(child > 0);
        QTRY_COMPARE_WITH_TIMEOUT(Platform::ProcessCommandName(child) == name || Platform::IsZombieProcess(child), true,
                                  30000);
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(Platform::IsZombieProcess(child), 30000);
        } else {
            QVERIFY(!Platform::IsZombieProcess(child));
            QCOMPARE(Platform::ProcessUserId(child), Platform::CurrentUserId());
            QCOMPARE(::kill(child, SIGKILL), 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Reaped: gone from the table.
        QVERIFY(!Platform::ListProcessIds().contains(child));
        QCOMPARE(Platform::ProcessUserId(child), qint64(-1));
    }

    // An executable removed while it runs is still named by its own path.
    void removedExecutable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/gone soon");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
        QProcess child;
        child.start(exe, {QStringLiteral("120")});
        QVERIFY(child.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(QFile::decodeName(Platform::ProcessExecutablePath(child.processId())), exe, 30000);
        QVERIFY(QFile::remove(exe));
        QCOMPARE(QFile::decodeName(Platform::ProcessExecutablePath(child.processId())), exe);
        child.kill();
        QVERIFY(child.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
