// Requests to end the process arrive as bytes on a descriptor; the process lives on.
#include "platform/TerminationSignal.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <csignal>

class TestTerminationSignal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Platform::TerminationSignalFd() >= 0);
        // Installed once: later calls hand out the same descriptor.
        QCOMPARE(Platform::TerminationSignalFd(), Platform::TerminationSignalFd());
        QCOMPARE(Platform::TakeTerminationRequests(), 0);
    }

    void request_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("times");
        QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
        QTest::newRow("SIGINT") << int(SIGINT) << 1;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 1;
        QTest::newRow("three SIGTERMs") << int(SIGTERM) << 3;
    }

    // Each request wakes the event loop and is taken once; nothing is left to wake it again.
    void request()
    {
        QFETCH(int, signal);
        QFETCH(int, times);
        QSocketNotifier notifier(Platform::TerminationSignalFd(), QSocketNotifier::Read);
        QSignalSpy woken(&notifier, &QSocketNotifier::activated);
        for (int i = 0; i < times; ++i)
            QCOMPARE(::raise(signal), 0);
        QVERIFY(woken.wait(30000));
        QCOMPARE(Platform::TakeTerminationRequests(), times);
        QCOMPARE(Platform::TakeTerminationRequests(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignal)
#include "tst_terminationsignal.moc"
