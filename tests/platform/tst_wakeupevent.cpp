// A wake-up raised on one thread wakes another thread's event loop, once per taking.
#include "platform/WakeupEvent.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <thread>

class TestWakeupEvent : public QObject
{
    Q_OBJECT

private slots:
    void raisedElsewhere_data()
    {
        QTest::addColumn<int>("raises");
        QTest::newRow("once") << 1;
        QTest::newRow("many times before it is taken") << 50;
    }

    void raisedElsewhere()
    {
        QFETCH(int, raises);
        Platform::WakeupEvent wake;
        QVERIFY(wake.IsValid());
        QVERIFY(wake.Fd() >= 0);
        QVERIFY(!wake.Take());
        QSocketNotifier notifier(wake.Fd(), QSocketNotifier::Read);
        QSignalSpy woken(&notifier, &QSocketNotifier::activated);
        std::thread raiser([&wake, raises]() {
            for (int i = 0; i < raises; ++i)
                wake.Raise();
        });
        raiser.join();
        QVERIFY(woken.wait(30000));
        // However often it was raised, one taking clears it.
        QVERIFY(wake.Take());
        QVERIFY(!wake.Take());
        wake.Raise();
        QVERIFY(wake.Take());
    }

    // Each event has its own descriptor, and it is closed with the event.
    void ownDescriptor()
    {
        int fd = -1;
        {
            Platform::WakeupEvent first;
            Platform::WakeupEvent second;
            QVERIFY(first.Fd() != second.Fd());
            first.Raise();
            QVERIFY(!second.Take());
            QVERIFY(first.Take());
            fd = first.Fd();
        }
        QVERIFY(!QFile::exists(QStringLiteral("/proc/self/fd/%1").arg(fd)));
    }
};

QTEST_GUILESS_MAIN(TestWakeupEvent)
#include "tst_wakeupevent.moc"
