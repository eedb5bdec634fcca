#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

// The suppressions must leave races of our own in sight: each race of race_program is to be
// reported with exactly the options every test of this tree runs with.
class TestRaceDetector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void racesOfOursAreReported_data();
    void racesOfOursAreReported();
    void qtOwnShiftIsDroppedAndCounted();
    void exitCodeAfterProcessEnd();

private:
    struct STRun
    {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString output;
    };
    static STRun Run(const QString& mode, const QString& options);
};

void TestRaceDetector::initTestCase()
{
#if !defined(__SANITIZE_THREAD__)
    QSKIP("the race detector is built only into the thread-sanitizer tree (tools/test --sanitize=thread)");
#endif
}

TestRaceDetector::STRun TestRaceDetector::Run(const QString& mode, const QString& options)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TSAN_OPTIONS"), options);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(RACE_PROGRAM), {mode});
    STRun run;
    // Only a hang reaches the limit.
    if (!process.waitForFinished(100000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

void TestRaceDetector::racesOfOursAreReported_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("ourFrame"); // a frame the report must show; empty: no report
    QTest::newRow("append against read of one QByteArray")
        << QStringLiteral("shared-bytearray") << QStringLiteral("RaceOnSharedByteArray");
    QTest::newRow("our buffer copied by QByteArray(buf, n)")
        << QStringLiteral("copied-buffer") << QStringLiteral("RaceOnCopiedBuffer");
    QTest::newRow("the same under one mutex") << QStringLiteral("locked") << QString();
    // The filter of Qt's own arrays must not take these: one side is memmove from our code
    // called inside Qt's posting; both sides are the copies with which Qt writes a registered
    // type's name, but no side is the registry's; one side is Qt's shift of the list itself.
    QTest::newRow("our buffer moved inside Qt's posting against our own move")
        << QStringLiteral("buffer-while-posting") << QStringLiteral("MoveBufferWhilePosting");
    QTest::newRow("one QByteArray appended by two threads at one place")
        << QStringLiteral("appended-twice") << QStringLiteral("QByteArray::append(char const*, int)");
    QTest::newRow("Qt's posted-event list read by us while Qt shifts it")
        << QStringLiteral("posted-list-read") << QStringLiteral("ReadPostedListWhileShifted");
}

void TestRaceDetector::racesOfOursAreReported()
{
    QFETCH(QString, mode);
    QFETCH(QString, ourFrame);
    const STRun run = Run(mode, QStringLiteral(CANTORA_TSAN_OPTIONS));
    QCOMPARE(run.status, QProcess::NormalExit);
    const bool reported = run.output.contains(QLatin1String("WARNING: ThreadSanitizer: data race"));
    if (ourFrame.isEmpty()) {
        QVERIFY2(!reported, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        return;
    }
    QVERIFY2(reported, qPrintable(QStringLiteral("no report; the program wrote:\n") + run.output));
    QVERIFY2(run.output.contains(ourFrame), qPrintable(run.output));
    QVERIFY2(run.exitCode != 0, qPrintable(run.output));
}

// Two threads of ours post to one object; Qt shifts the receiver's posted-event list on both,
// under Qt's own lock. The filter drops that report, and says so when the process ends.
void TestRaceDetector::qtOwnShiftIsDroppedAndCounted()
{
    const STRun run = Run(QStringLiteral("qt-posting"), QStringLiteral(CANTORA_TSAN_OPTIONS));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(!run.output.contains(QLatin1String("WARNING: ThreadSanitizer")),
             qPrintable(QStringLiteral("reported; is Qt Core the build that platform/sanitizer/QtReportFilter.cpp "
                                       "names?\n")
                        + run.output));
    QCOMPARE(run.exitCode, 0);
    // One report at least: how many cells of the list the detector finds unordered is its own
    // affair.
    static const QRegularExpression dropped(
        QStringLiteral(R"(ThreadSanitizer: [1-9][0-9]* report\(s\) dropped by platform/sanitizer/QtReportFilter\.cpp: )"
                       R"(Qt Core's posted-event list, under Qt's own lock)"));
    QVERIFY2(dropped.match(run.output).hasMatch(), qPrintable(run.output));
}

// Without halt_on_error the detector reports and carries on; the process then ends the way the
// program ends (skipping global destructors), and the exit code must still say that a race
// was found.
void TestRaceDetector::exitCodeAfterProcessEnd()
{
    const STRun run = Run(QStringLiteral("shared-bytearray"), QStringLiteral(CANTORA_TSAN_OPTIONS " halt_on_error=0"));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.output.contains(QLatin1String("WARNING: ThreadSanitizer: data race")), qPrintable(run.output));
    QVERIFY2(run.exitCode != 0, qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestRaceDetector)
#include "tst_racedetector.moc"
