// Whether the product runs: names of live processes from /proc, compared as the uninstaller
// compares them.
#include "ProcessScan.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_child;
};

void TestUninstallerProcessScan::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestUninstallerProcessScan::cleanup()
{
    if (m_child.state() != QProcess::NotRunning) {
        m_child.kill();
        m_child.waitForFinished(10000);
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

QTEST_GUILESS_MAIN(TestUninstallerProcessScan)
#include "tst_uninstaller_processscan.moc"
