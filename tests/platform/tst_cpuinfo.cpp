// The processor count: the kernel's list parsed, and the machine's own list read.
#include "platform/CpuInfo.h"

#include <QThread>
#include <QtTest>

// Runs made-up processor lists through Platform::ParseCpuInfo and compares the pair it returns,
// physical cores first and logical processors second. Qt Test feeds each row of the _data function
// to the test of the same name. The last test can't know the real numbers, so it only bounds them.
class TestCpuInfo : public QObject
{
    Q_OBJECT

private slots:
    void parseCpuInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("physical");
        QTest::addColumn<int>("logical");
        QByteArray ht;
        // cpu % 2 yields core ids 0, 1, 0, 1 under one physical id: four processors, two distinct
        // cores.
        for (int cpu = 0; cpu < 4; ++cpu)
            ht += "processor\t: " + QByteArray::number(cpu)
                  + "\nphysical id\t: 0\ncore id\t\t: " + QByteArray::number(cpu % 2) + "\n\n";
        QTest::newRow("two cores, two threads each") << ht << 2 << 4;
        // Both processors have core id 0, so counting core ids without the physical id would give
        // 1, not 2.
        QTest::newRow("two sockets") << QByteArray("processor: 0\nphysical id: 0\ncore id: 0\n\n"
                                                   "processor: 1\nphysical id: 1\ncore id: 0\n")
                                     << 2 << 2;
        QTest::newRow("no core ids") << QByteArray("processor : 0\n\nprocessor : 1\n\nprocessor : 2\n") << 3 << 3;
        QTest::newRow("garbage") << QByteArray("\x01\x02 no colon\n::\n") << 0 << 0;
    }
    void parseCpuInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, physical);
        QFETCH(int, logical);
        QCOMPARE(Platform::ParseCpuInfo(text), qMakePair(physical, logical));
    }

    // The machine's own list: every processor the scheduler may use is listed.
    void thisMachine()
    {
        const QPair<int, int> counts = Platform::CpuCoreCounts();
        QVERIFY(counts.first >= 1);
        QVERIFY(counts.second >= counts.first);
        QVERIFY2(
            counts.second >= QThread::idealThreadCount(),
            qPrintable(QStringLiteral("%1 listed, %2 usable").arg(counts.second).arg(QThread::idealThreadCount())));
    }
};

QTEST_GUILESS_MAIN(TestCpuInfo)
#include "tst_cpuinfo.moc"
