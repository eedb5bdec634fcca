#include "platform/CrashHandler.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

constexpr char kChildSwitch[] = "--crash-child";
// The child's exit codes when it did not crash as asked.
constexpr int kChildInstallFailed = 3;
constexpr int kChildSurvived = 4;

volatile unsigned s_nDepthLimit = UINT_MAX;

// Deep enough to overflow any stack; the use of the result after the call keeps it from
// becoming a loop.
int Recurse(unsigned depth)
{
    volatile char pad[4096];
    pad[0] = char(depth);
    pad[1] = 0;
    if (depth < s_nDepthLimit)
        pad[1] = char(Recurse(depth + 1));
    return pad[0] + pad[1];
}

// The child: installs the handler into the folder given, then dies as asked.
int RunChild(const char* folder, const char* how)
{
    rlimit none{0, 0}; // no core file from a deliberate crash
    setrlimit(RLIMIT_CORE, &none);
    const QString logFolder = QString::fromLocal8Bit(folder);
    if (Platform::IsCrashHandlerInstalled() || !Platform::CrashNotePath().isEmpty())
        return kChildInstallFailed;
    if (!Platform::InstallCrashHandler(logFolder) || !Platform::InstallCrashHandler(QStringLiteral("/elsewhere")))
        return kChildInstallFailed;
    if (!Platform::IsCrashHandlerInstalled() || Platform::CrashNotePath() != logFolder + QStringLiteral("/crash.log"))
        return kChildInstallFailed;
    if (std::strcmp(how, "segv") == 0)
        std::raise(SIGSEGV);
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "fpe") == 0)
        std::raise(SIGFPE);
    else if (std::strcmp(how, "overflow") == 0)
        return Recurse(0) == 1 ? kChildSurvived : kChildSurvived + 1;
    return kChildSurvived;
}

} // namespace

class TestCrashHandler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_dir.autoRemove()) {
            m_dir.setAutoRemove(false);
            qInfo().noquote() << "kept the test folder" << m_dir.path();
        }
    }

    // A child process installs the handler and dies of a fatal signal: it still dies of that
    // signal, and leaves a note naming it, its process id and the time.
    void childLeavesNote_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("SIGSEGV") << QStringLiteral("segv") << int(SIGSEGV) << QByteArray("SIGSEGV");
        QTest::newRow("abort") << QStringLiteral("abort") << int(SIGABRT) << QByteArray("SIGABRT");
        QTest::newRow("SIGFPE") << QStringLiteral("fpe") << int(SIGFPE) << QByteArray("SIGFPE");
        // Only the handler's own stack lets it run at all here.
        QTest::newRow("stack overflow") << QStringLiteral("overflow") << int(SIGSEGV) << QByteArray("SIGSEGV");
    }
    void childLeavesNote()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        QVERIFY(m_dir.isValid());
        // A folder that is not there yet: the handler makes it.
        const QString folder = m_dir.filePath(QStringLiteral("Log-") + how);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildSwitch), folder, how});
        QVERIFY(child.waitForStarted(30000));
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the child ended normally with %1").arg(child.exitCode())));
        QCOMPARE(child.exitCode(), signal);

        QFile note(folder + QStringLiteral("/crash.log"));
        QVERIFY2(note.open(QIODevice::ReadOnly), qPrintable(note.fileName()));
        const QByteArray text = note.readAll();
        const QByteArray expected =
            "crash: " + name + " (" + QByteArray::number(signal) + ") pid " + QByteArray::number(pid) + " at ";
        QVERIFY2(text.startsWith(expected), text.constData());
        QVERIFY2(text.endsWith(" UTC\n"), text.constData());
        QVERIFY2(text.count('\n') == 1, text.constData());
        // The time is the child's: this year, written as the handler writes it.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(text.mid(expected.size(), 19)),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(when.isValid(), text.constData());
        QVERIFY(qAbs(when.date().year() - QDateTime::currentDateTimeUtc().date().year()) <= 1);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildSwitch) == 0)
        return RunChild(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestCrashHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
