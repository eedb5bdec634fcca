#include "LogFormat.h"
#include "platform/AppDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

class TestLogFormat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString LogDir() const { return m_dir.path() + QStringLiteral("/Log"); }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The message part of each record: "<date> <time>,<ms> <message>\n" with a blank that
    // opens every line after the first.
    static QStringList Messages(const QByteArray& content)
    {
        static const QRegularExpression record(
            QStringLiteral("^ ?\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} (.*)$"));
        QStringList out;
        const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const QRegularExpressionMatch m = record.match(line);
            out << (m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed>") + line);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Platform::SetExecutableDirOverride(m_dir.path());
    }
    void init()
    {
        LogResetForTesting();
        QDir(LogDir()).removeRecursively();
    }
    void cleanupTestCase()
    {
        LogResetForTesting();
        Platform::SetExecutableDirOverride(QString());
    }

    void firstRecordSetsUpTheDefaultFile()
    {
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"hello");
        const QString expected = LogDir() + QStringLiteral("/tst_logformat.log");
        QCOMPARE(LogFilePath(), expected);
        QCOMPARE(Messages(ReadAll(expected)), QStringList{QStringLiteral("hello")});
        // A later set-up with another name changes nothing.
        LogInit(L"Cantora.log", nullptr);
        QCOMPARE(LogFilePath(), expected);
        QVERIFY(!QFile::exists(LogDir() + QStringLiteral("/Cantora.log")));
    }

    void firstSetUpWins()
    {
        LogInit(L"first.log", nullptr);
        LogInit(L"second.log", nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"one");
        QVERIFY(QFile::exists(LogDir() + QStringLiteral("/first.log")));
        QVERIFY(!QFile::exists(LogDir() + QStringLiteral("/second.log")));
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/first.log"))), QStringList{QStringLiteral("one")});
    }

    void recordLayout()
    {
        LogInit(L"layout.log", nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"a");
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"b");
        const QByteArray content = ReadAll(LogDir() + QStringLiteral("/layout.log"));
        // "%d %m%n ": the blank after each line break opens the next line.
        QVERIFY2(content.contains(" a\n 2"), content.constData());
        QVERIFY(content.endsWith(" b\n "));
    }

    void levelsAndEmptyFormats()
    {
        LogInit(L"levels.log", nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"");
        LogTextW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"");
        LogFormatW(L"f", L"file.cpp", 1, 7, L"unknown level");
        for (int level = LOG_LEVEL_DEBUG; level <= LOG_LEVEL_ERROR; ++level)
            LogFormatW(L"f", L"file.cpp", 1, level, L"level %d", level);
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/levels.log"))),
                 (QStringList{QStringLiteral("level 0"), QStringLiteral("level 1"), QStringLiteral("level 2"),
                              QStringLiteral("level 3")}));
    }

    void outsideTextIsWrittenLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("format directives") << QStringLiteral("reply: %s%n%d %ls %%");
        QTest::newRow("non-ASCII") << QString::fromUtf8("Lied \xc3\xbc\xc3\xa9 \xe6\xad\x8c \xf0\x9f\x8e\xb5");
        QTest::newRow("path") << QStringLiteral("/home/u/Music/100% song (2).mp3");
    }
    void outsideTextIsWrittenLiterally()
    {
        QFETCH(QString, text);
        LogInit(L"outside.log", nullptr);
        LogTextW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, text.toStdWString().c_str());
        LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, text);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"%ls", text.toStdWString().c_str());
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/outside.log"))), (QStringList{text, text, text}));
    }

    void rollsOverPastTenMebibytes()
    {
        LogInit(L"roll.log", nullptr);
        const QString path = LogDir() + QStringLiteral("/roll.log");
        const QString line = QString(1000, QLatin1Char('x'));
        // About 11 MiB of records.
        for (int i = 0; i < 11 * 1024; ++i)
            LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, line);
        QVERIFY(QFile::exists(path + QStringLiteral(".1")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
        const qint64 backup = QFileInfo(path + QStringLiteral(".1")).size();
        QVERIFY2(backup >= 10485760 - 2048 && backup <= 10485760 + 2048, qPrintable(QString::number(backup)));
        QVERIFY(QFileInfo(path).size() < 2 * 1024 * 1024);

        // A second roll-over replaces the single backup.
        for (int i = 0; i < 11 * 1024; ++i)
            LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, line);
        QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
    }

    void twoThreadsWriteWholeLines()
    {
        LogInit(L"threads.log", nullptr);
        const int perThread = 3000;
        auto writer = [perThread](char tag) {
            const QString body = QString(200, QLatin1Char(tag));
            for (int i = 0; i < perThread; ++i)
                LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, body);
        };
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        a.join();
        b.join();
        const QStringList messages = Messages(ReadAll(LogDir() + QStringLiteral("/threads.log")));
        QCOMPARE(messages.size(), 2 * perThread);
        const QString as(200, QLatin1Char('a'));
        const QString bs(200, QLatin1Char('b'));
        for (const QString& m : messages)
            QVERIFY2(m == as || m == bs, qPrintable(m.left(80)));
    }
};

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
