/*
 * Checks the log from the function name taken out of a compiler signature to the bytes in the
 * file. Most tests set up a log with LogInit, write through LogFormatW, LogText or LOG_TEXT, and
 * split the file back into messages with Messages(). The log is set up once and then keeps its
 * file, so init() resets it and empties the Log folder before each test and data row. Tests that
 * involve Qt's own messages put a recorder in place first, which stands for the handler the log
 * hands messages on to. The rest covers file names, escaping, named pipes, roll-over and threads.
 */
#include "LogFormat.h"
#include "NamedPipe.h"
#include "SwapOnLook.h"
#include "platform/AppDir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>
#include <thread>

class TestLogFormat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString LogDir() const { return m_dir.path() + QStringLiteral("/Log"); }

    // What the records written below with function "f", file "file.cpp" and line 1 begin with.
    static QString Here() { return QStringLiteral("[file.cpp:1][f] "); }

    // The messages the previous message handler saw; it is quiet to keep the test's output short.
    static QMutex& RecordedMutex()
    {
        // A message handler is a bare function pointer without an object, so the lock and the list
        // are statics inside functions instead of members.
        static QMutex m;
        return m;
    }
    static QStringList& RecordedList()
    {
        static QStringList list;
        return list;
    }
    static QStringList Recorded()
    {
        QMutexLocker lock(&RecordedMutex());
        // Hands out a copy made under the lock, so the caller can compare it while other threads
        // still record.
        return RecordedList();
    }
    static void Record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&RecordedMutex());
        RecordedList() << message;
    }
    // Puts the recorder in place for one test; the log is reset before the test's own
    // handler comes back.
    struct SRecorderScope
    {
        QtMessageHandler saved;
        SRecorderScope()
        {
            {
                // The inner block lets go of the lock before the handler is installed, because
                // Record takes the same lock for each message.
                QMutexLocker lock(&RecordedMutex());
                RecordedList().clear();
            }
            saved = qInstallMessageHandler(&TestLogFormat::Record);
        }
        ~SRecorderScope()
        {
            // The log passes messages on to the recorder, so it has to go first. Putting the saved
            // handler back last leaves the test framework's own in force.
            LogResetForTesting();
            qInstallMessageHandler(saved);
        }
    };

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so the caller's comparison fails on missing
        // messages.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The message part of each record: "<date> <time>,<ms> <message>\n" with a blank that
    // opens every line after the first.
    static QStringList Messages(const QByteArray& content)
    {
        // The leading blank is optional because the first record of a file has none. Only the text
        // behind the milliseconds is captured, which keeps the expectations free of dates.
        static const QRegularExpression record(
            QStringLiteral("^ ?\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} (.*)$"));
        QStringList out;
        const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // The file ends with a line break and a blank, so the last piece of the split is that
            // lone blank and not a record.
            if (line.trimmed().isEmpty())
                continue;
            const QRegularExpressionMatch m = record.match(line);
            // A line without a time stamp, such as the second half of a record that broke in two,
            // is kept with a mark. It then spoils the comparison instead of vanishing.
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
        // The reset comes before the folder is removed, so that the next record sets the log up
        // anew instead of going on with a file whose folder is gone.
        LogResetForTesting();
        QDir(LogDir()).removeRecursively();
    }
    void cleanup()
    {
        // A failing test keeps the logs for a look.
        if (QTest::currentTestFailed() && m_dir.autoRemove()) {
            // Once switched off, autoRemove keeps this branch from reporting the folder again for
            // each later failure.
            m_dir.setAutoRemove(false);
            qInfo() << "kept" << m_dir.path();
        }
    }
    void cleanupTestCase()
    {
        LogResetForTesting();
        Platform::SetExecutableDirOverride(QString());
    }

    // The rows are signatures as compilers spell them. The name has to be found between a return
    // type, which may hold blanks, commas and brackets, and a parameter list, which is not always
    // the first pair of parentheses.
    void functionName_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("member") << QByteArray("void CSoundEffectConfigRW::SaveStarSet()")
                                << QByteArray("CSoundEffectConfigRW::SaveStarSet");
        QTest::newRow("static member") << QByteArray("static QString CMessageBoxEx::AppCaption()")
                                       << QByteArray("CMessageBoxEx::AppCaption");
        // The blank and the comma inside the angle brackets belong to the return type; a search
        // for the last blank before the parenthesis has to respect that nesting.
        QTest::newRow("template return type, namespace, const")
            << QByteArray("QList<QPair<int, int> > Ns::CHolder::Pairs(const QMap<int, int>&) const")
            << QByteArray("Ns::CHolder::Pairs");
        QTest::newRow("constructor") << QByteArray("CFoo::CFoo(QObject*)") << QByteArray("CFoo::CFoo");
        QTest::newRow("virtual destructor") << QByteArray("virtual CFoo::~CFoo()") << QByteArray("CFoo::~CFoo");
        QTest::newRow("free function") << QByteArray("int main(int, char**)") << QByteArray("main");
        QTest::newRow("pointer return") << QByteArray("const char* Name()") << QByteArray("Name");
        QTest::newRow("gcc anonymous namespace")
            << QByteArray("bool {anonymous}::WriteLikeState(const QString&)") << QByteArray("WriteLikeState");
        // Here the first parenthesis opens a part of the name and not the parameters. As with
        // gcc's braces, the unnamed namespace is left out of the result.
        QTest::newRow("clang anonymous namespace")
            << QByteArray("bool (anonymous namespace)::WriteLikeState(const QString &)")
            << QByteArray("WriteLikeState");
        // Both pairs of parentheses go, the enclosing function's and the lambda's own, so lambdas
        // with and without arguments come out alike.
        QTest::newRow("lambda") << QByteArray("CHttpDownLoadFile::GetHttpFileInfo()::<lambda()>")
                                << QByteArray("CHttpDownLoadFile::GetHttpFileInfo::<lambda>");
        QTest::newRow("lambda with arguments")
            << QByteArray("CSoundEffectConfigRW::SlotNetworkReply(QNetworkReply*)::<lambda(const QString&)>")
            << QByteArray("CSoundEffectConfigRW::SlotNetworkReply::<lambda>");
        // The list of template arguments at the end is cut off, while the <T> of the class stays
        // as part of the name.
        QTest::newRow("template arguments")
            << QByteArray("void CSingleton<T>::Forget(T*) [with T = CFoo]") << QByteArray("CSingleton<T>::Forget");
        // The first pair of parentheses is the operator's name and the second its parameter list,
        // so only the second is dropped.
        QTest::newRow("call operator") << QByteArray("bool CFoo::operator()(int) const")
                                       << QByteArray("CFoo::operator()");
        QTest::newRow("no parameter list") << QByteArray("Loose::name") << QByteArray("Loose::name");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void functionName()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, name);
        QCOMPARE(LogFunctionName(signature.constData()), name);
    }
    void functionNameOfNull() { QCOMPARE(LogFunctionName(nullptr), QByteArray()); }

    // The compiler's own signatures, through the macro into the record.
    void macroNamesItsFunction()
    {
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("plain"));
        [] { LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":inner")); }();
        const QStringList messages = Messages(ReadAll(LogFilePath()));
        QCOMPARE(messages.size(), 2);
        // The line number is matched as digits only, so the test survives edits further up in this
        // file.
        const QRegularExpression first(
            QStringLiteral("^\\[tst_logformat\\.cpp:\\d+\\]\\[TestLogFormat::macroNamesItsFunction\\] plain$"));
        QVERIFY2(first.match(messages.at(0)).hasMatch(), qPrintable(messages.at(0)));
        // The name is expected twice in the second record: once in brackets, put there by the
        // macro, and once in the text, where LOG_FUNCTION was evaluated inside the lambda.
        const QString lambda = QStringLiteral("TestLogFormat::macroNamesItsFunction::<lambda>");
        QVERIFY2(messages.at(1).endsWith(QStringLiteral("[") + lambda + QStringLiteral("] ") + lambda
                                         + QStringLiteral(":inner")),
                 qPrintable(messages.at(1)));
    }

    void firstRecordSetsUpTheDefaultFile()
    {
        // There is no LogInit before this, so the record itself has to create the folder and the
        // file under the default name.
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"hello");
        const QString expected = LogDir() + QStringLiteral("/tst_logformat.log");
        QCOMPARE(LogFilePath(), expected);
        QCOMPARE(Messages(ReadAll(expected)), QStringList{Here() + QStringLiteral("hello")});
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
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/first.log"))),
                 QStringList{Here() + QStringLiteral("one")});
    }

    void fileNameStaysInTheLogFolder_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("expected");
        // Slashes become underscores and leading dots are dropped: "../escape.log" turns into
        // ".._escape.log" and then "_escape.log". The ".." row has nothing left after that and
        // falls back to "file".
        QTest::newRow("parent folder") << QStringLiteral("../escape.log") << QStringLiteral("_escape.log");
        QTest::newRow("absolute path") << QStringLiteral("/tmp/abs.log") << QStringLiteral("_tmp_abs.log");
        QTest::newRow("sub folder") << QStringLiteral("sub/dir.log") << QStringLiteral("sub_dir.log");
        QTest::newRow("hidden") << QStringLiteral(".hidden.log") << QStringLiteral("hidden.log");
        QTest::newRow("dot-dot") << QStringLiteral("..") << QStringLiteral("file");
        QTest::newRow("blank takes the default") << QStringLiteral("  ") << QStringLiteral("tst_logformat.log");
        QTest::newRow("non-ASCII kept") << QString::fromUtf8("\xe6\xad\x8c.log")
                                        << QString::fromUtf8("\xe6\xad\x8c.log");
    }
    void fileNameStaysInTheLogFolder()
    {
        QFETCH(QString, requested);
        QFETCH(QString, expected);
        // The temporary wide string lives until the end of this statement, so the pointer is valid
        // for the whole call.
        LogInit(requested.toStdWString().c_str(), nullptr);
        LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, QStringLiteral("x"));
        QCOMPARE(LogFilePath(), LogDir() + QLatin1Char('/') + expected);
        QVERIFY(QFileInfo::exists(LogFilePath()));
        // One level above the Log folder, where "../escape.log" would land if it were used as
        // given.
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/escape.log")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/abs.log")));
    }

    void recordLayout()
    {
        LogInit(L"layout.log", nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"a");
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"b");
        // The layout is checked on the raw bytes, since Messages() drops the blanks. The 2 in the
        // text searched for is the first digit of the second record's year.
        const QByteArray content = ReadAll(LogDir() + QStringLiteral("/layout.log"));
        // "%d %m%n ": the blank after each line break opens the next line.
        QVERIFY2(content.contains(" [file.cpp:1][f] a\n 2"), content.constData());
        QVERIFY(content.endsWith(" [file.cpp:1][f] b\n "));
    }

    void recordSaysWhereItComesFrom_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        // Only the last part of the path is written, and the next row asks the same of a path with
        // backslashes.
        QTest::newRow("full path") << QByteArray("CToolClass::RemoveDir") << QByteArray("/src/app/shell/CToolClass.cpp")
                                   << QStringLiteral("[CToolClass.cpp:42][CToolClass::RemoveDir] text");
        QTest::newRow("windows path") << QByteArray("run") << QByteArray("C:\\src\\Region.cpp")
                                      << QStringLiteral("[Region.cpp:42][run] text");
        // A null QByteArray stands for a null pointer here. The test below asks isNull(), because
        // constData() of a null array still points to an empty string.
        QTest::newRow("no file") << QByteArray("run") << QByteArray() << QStringLiteral("[run] text");
        QTest::newRow("no function") << QByteArray() << QByteArray("a.cpp") << QStringLiteral("[a.cpp:42] text");
        QTest::newRow("neither") << QByteArray() << QByteArray() << QStringLiteral("text");
    }
    void recordSaysWhereItComesFrom()
    {
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        LogInit(L"where.log", nullptr);
        LogText(function.isNull() ? nullptr : function.constData(), file.isNull() ? nullptr : file.constData(), 42,
                LOG_LEVEL_INFO, QStringLiteral("text"));
        // The wide copies have names because the call below takes pointers into them.
        const std::wstring wideFunction = QString::fromUtf8(function).toStdWString();
        const std::wstring wideFile = QString::fromUtf8(file).toStdWString();
        LogFormatW(function.isNull() ? nullptr : wideFunction.c_str(), file.isNull() ? nullptr : wideFile.c_str(), 42,
                   LOG_LEVEL_INFO, L"%ls", L"text");
        // The narrow and the wide entry must give the same record, hence the same text twice.
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/where.log"))), (QStringList{expected, expected}));
    }

    void levelsAndEmptyFormats()
    {
        LogInit(L"levels.log", nullptr);
        // Null, empty and unknown-level calls come first and must leave no trace: the list at the
        // end has just the four records of the loop, for levels 0 to 3.
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, nullptr);
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"");
        LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, QString());
        LogFormatW(L"f", L"file.cpp", 1, 7, L"unknown level");
        LogText("f", "file.cpp", 1, -1, QStringLiteral("unknown level"));
        for (int level = LOG_LEVEL_DEBUG; level <= LOG_LEVEL_ERROR; ++level)
            LogFormatW(L"f", L"file.cpp", 1, level, L"level %d", level);
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/levels.log"))),
                 (QStringList{Here() + QStringLiteral("level 0"), Here() + QStringLiteral("level 1"),
                              Here() + QStringLiteral("level 2"), Here() + QStringLiteral("level 3")}));
    }

    void outsideTextIsWrittenLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("format directives") << QStringLiteral("reply: %s%n%d %ls %%");
        QTest::newRow("non-ASCII") << QString::fromUtf8("Lied \xc3\xbc\xc3\xa9 \xe6\xad\x8c \xf0\x9f\x8e\xb5");
        QTest::newRow("path") << QStringLiteral("/home/u/Music/100% song (2).mp3");
        QTest::newRow("backslashes") << QStringLiteral("C:\\Music\\a\\nb.mp3");
    }
    void outsideTextIsWrittenLiterally()
    {
        QFETCH(QString, text);
        LogInit(L"outside.log", nullptr);
        LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, text);
        // Outside text goes in as an argument of "%ls" and never as the format. Used as the
        // format, the "%s" and "%n" of the first row would make the call read arguments that
        // nobody passed.
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_INFO, L"%ls", text.toStdWString().c_str());
        QCOMPARE(Messages(ReadAll(LogDir() + QStringLiteral("/outside.log"))),
                 (QStringList{Here() + text, Here() + text}));
    }

    // A reply with a line break must not add a record that looks like ours.
    void controlCharactersAreShownEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Written raw, the second half would start a line with a time stamp and a source, just
        // like a true record. Escaped, it stays inside the first one.
        QTest::newRow("forged record") << QStringLiteral("ok\n2026-01-01 00:00:00,000 [Main.cpp:1][main] forged")
                                       << QStringLiteral("ok\\n2026-01-01 00:00:00,000 [Main.cpp:1][main] forged");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
        // The length 4 takes in both NULs; without it the conversion would stop after the "a".
        QTest::newRow("NUL from an explicit length")
            << QString::fromUtf8("a\0b\0", 4) << QStringLiteral("a\\x00b\\x00");
        // The tab has a short escape of its own, other control characters are shown as \x and two
        // digits. Without its escape character the colour sequence is plain text to a terminal.
        QTest::newRow("tab, escape, delete")
            << QStringLiteral("a\tb\x1b[31mc\x7f") << QStringLiteral("a\\tb\\x1b[31mc\\x7f");
        // The literals are split because a hexadecimal escape takes in as many digits as follow:
        // the "b" after \xa8 would become part of the number.
        QTest::newRow("Unicode line breaks") << QString::fromUtf8("a\xe2\x80\xa8"
                                                                  "b\xe2\x80\xa9"
                                                                  "c\xc2\x85")
                                             << QStringLiteral("a\\u2028b\\u2029c\\u0085");
        QTest::newRow("only a line break") << QStringLiteral("\n") << QStringLiteral("\\n");
    }
    void controlCharactersAreShownEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        LogInit(L"escaped.log", nullptr);
        LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, text);
        const QByteArray content = ReadAll(LogDir() + QStringLiteral("/escaped.log"));
        // One record means one line break, its own, whatever the text contained.
        QCOMPARE(content.count('\n'), 1);
        QCOMPARE(content.count('\r'), 0);
        QCOMPARE(Messages(content), QStringList{Here() + shown});
    }

    // In the C locale a narrow "%s" with non-ASCII bytes cannot be converted to wide text.
    void unformattableRecordKeepsItsFormat()
    {
        LogInit(L"unformattable.log", nullptr);
        // Copied, because the next setlocale call may overwrite the string that this one points
        // to.
        const QByteArray saved = setlocale(LC_ALL, nullptr);
        setlocale(LC_ALL, "C");
        LogFormatW(L"f", L"file.cpp", 1, LOG_LEVEL_WARN, L"reply %s for %d", "caf\xc3\xa9", 3);
        // Put back before the checks, since a failing check leaves the function at once and the
        // other tests would run in the C locale.
        setlocale(LC_ALL, saved.constData());
        const QStringList messages = Messages(ReadAll(LogDir() + QStringLiteral("/unformattable.log")));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(Here()), qPrintable(messages.first()));
        // The record is not lost: the unexpanded format stands in for the text that could not be
        // made.
        QVERIFY2(messages.first().endsWith(QStringLiteral("reply %s for %d")), qPrintable(messages.first()));
    }

    void qtMessagesReachTheLog()
    {
        // It has to be in place before LogInit, because the log passes Qt's messages on to the
        // handler it finds at that moment.
        SRecorderScope recorder;
        LogInit(L"qt.log", nullptr);
        qWarning("plain %d", 7);
        qDebug("two\nlines");
        QFile closed;
        closed.read(1); // Qt's own warning about a device that is not open
        // Messages of a named category carry its name in the log, as the last of the four checks
        // shows; the default category adds none.
        const QLoggingCategory category("cantora.test");
        qCWarning(category, "categorised");
        QStringList messages = Messages(ReadAll(LogDir() + QStringLiteral("/qt.log")));
        QCOMPARE(messages.size(), 4);
        QVERIFY2(messages.at(0).endsWith(QStringLiteral("plain 7")), qPrintable(messages.at(0)));
        QVERIFY2(messages.at(1).endsWith(QStringLiteral("two\\nlines")), qPrintable(messages.at(1)));
        QVERIFY2(messages.at(2).contains(QStringLiteral("device not open")), qPrintable(messages.at(2)));
        QVERIFY2(messages.at(3).endsWith(QStringLiteral("cantora.test: categorised")), qPrintable(messages.at(3)));
        // The handler that was there before still sees every message.
        QCOMPARE(Recorded().size(), 4);
        // The escaping belongs to the log file alone; the handler behind it gets the text with its
        // real line break.
        QCOMPARE(Recorded().at(1), QStringLiteral("two\nlines"));

        // After a reset, Qt's messages neither reach nor set up a log.
        LogResetForTesting();
        // A record written with LogText would set up the default file at this point, as
        // firstRecordSetsUpTheDefaultFile shows for LogFormatW. A Qt message must not, so it
        // reaches just the recorder and the path stays empty.
        qWarning("after reset");
        QCOMPARE(LogFilePath(), QString());
        QCOMPARE(Recorded().size(), 5);
        messages = Messages(ReadAll(LogDir() + QStringLiteral("/qt.log")));
        QCOMPARE(messages.size(), 4);
    }

    // Something other than a regular file where the log goes: neither the set-up nor a record
    // waits on it, nothing is written there and the terminal is told; a log named elsewhere is
    // still set up.
    void placeThatIsNoFileIsLeftAlone()
    {
        // The pipe is made inside the Log folder, which init() has just removed.
        QVERIFY(QDir().mkpath(LogDir()));
        CNamedPipe pipe(LogDir() + QStringLiteral("/pipe.log"));
        QVERIFY(pipe.made());
        // The log goes before the pipe, should its open have been let through.
        const SRecorderScope recorder;
        LogInit(L"pipe.log", nullptr);
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("a record with no log"));
        QVERIFY2(!pipe.rescued(), "the log's open waited on the pipe");
        QVERIFY(pipe.stillThere());
        // An empty path means no log. The record after the failed set-up did not open the default
        // file instead.
        QCOMPARE(LogFilePath(), QString());
        // The terminal is told once, by the set-up; the record that found no log adds no second
        // notice.
        QCOMPARE(Recorded().size(), 1);
        QVERIFY2(Recorded().first().contains(QStringLiteral("no log file this run")), qPrintable(Recorded().first()));

        // A set-up that failed does not count as the first one, so this name is accepted, unlike
        // the second name in firstSetUpWins.
        LogInit(L"other.log", nullptr);
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("a record in the other log"));
        QCOMPARE(LogFilePath(), LogDir() + QStringLiteral("/other.log"));
        QVERIFY(ReadAll(LogFilePath()).contains("a record in the other log"));
    }

    // A named pipe swapped into the log's place at the worst moment: right after the set-up's
    // look at the path, and right after a roll-over moved the full file aside, before the name
    // is opened again. Nothing waits on the pipe, nothing is written to it, and it stays.
    void pipeSwappedIn_data()
    {
        QTest::addColumn<bool>("atRollOver");
        QTest::newRow("while the log is set up") << false;
        QTest::newRow("while the log rolls over") << true;
    }
    void pipeSwappedIn()
    {
        QFETCH(bool, atRollOver);
        const QString path = LogDir() + QStringLiteral("/swap.log");
        // Declared before the recorder, so it is destroyed after it: the log is reset while the
        // pipe still exists.
        std::unique_ptr<CNamedPipe> pipe;
        const auto swap = [&pipe, path]() {
            // The log file has to go first, as a pipe cannot be made under a name that is taken.
            QFile::remove(path);
            pipe = std::make_unique<CNamedPipe>(path);
        };
        const SRecorderScope recorder;
        const QString line = QString(1000, QLatin1Char('x'));
        if (atRollOver) {
            LogInit(L"swap.log", nullptr);
            QCOMPARE(LogFilePath(), path);
            // Armed only after the log is open, so that the swap waits for the rename of the
            // roll-over and does not fire during the set-up.
            ArmSwapOnLook(path, swap, SwapLook::Rename);
            // Past ten mebibytes: one roll-over.
            for (int i = 0; i < 11 * 1024 && !SwapOnLookFired(); ++i)
                LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, line);
        } else {
            QVERIFY(QDir().mkpath(LogDir()));
            // Armed before the set-up here, because the set-up's own look at the path is the
            // moment to hit.
            ArmSwapOnLook(path, swap);
            LogInit(L"swap.log", nullptr);
        }
        // Written once the pipe is in place, so this record would be the one to hang on it or end
        // up in it.
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("a record after the swap"));
        QVERIFY2(SwapOnLookFired() && pipe && pipe->made(), "the path was never looked at");
        QVERIFY2(!pipe->rescued(), "the log's open waited on the pipe");
        QVERIFY(pipe->stillThere());
    }

    void rollsOverPastTenMebibytes()
    {
        LogInit(L"roll.log", nullptr);
        const QString path = LogDir() + QStringLiteral("/roll.log");
        // With time stamp, source and line end a record takes 1042 bytes, so 11264 of them make
        // 11737088. That is past the limit of 10485760 once, but not twice.
        const QString line = QString(1000, QLatin1Char('x'));
        // About 11 MiB of records.
        for (int i = 0; i < 11 * 1024; ++i)
            LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, line);
        QVERIFY(QFile::exists(path + QStringLiteral(".1")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
        const qint64 backup = QFileInfo(path + QStringLiteral(".1")).size();
        // The backup has to be about 10 MiB. The margin of 2048 bytes is nearly two records, so it
        // does not matter whether the roll-over comes just before or just after the record that
        // crosses the limit.
        QVERIFY2(backup >= 10485760 - 2048 && backup <= 10485760 + 2048, qPrintable(QString::number(backup)));
        // After the roll-over about 1.2 MiB of the records are left for the new file, well below
        // this bound.
        QVERIFY(QFileInfo(path).size() < 2 * 1024 * 1024);

        // A second roll-over replaces the single backup.
        for (int i = 0; i < 11 * 1024; ++i)
            LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, line);
        // The second lot adds to those 1.2 MiB and crosses the limit once more. The old backup
        // must give way to the new one and not move on to a second name.
        QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
    }

    void threadsWriteWholeLines()
    {
        SRecorderScope recorder;
        LogInit(L"threads.log", nullptr);
        // Three writers make 9000 records of a few hundred bytes each. That stays below the
        // roll-over limit, so all of them are found in the one file.
        const int perThread = 3000;
        auto writer = [perThread](char tag) {
            const QString body = QString(200, QLatin1Char(tag));
            for (int i = 0; i < perThread; ++i)
                LogText("f", "file.cpp", 1, LOG_LEVEL_INFO, body);
        };
        // Qt's messages arrive on any thread too.
        auto qtWriter = [perThread]() {
            const QByteArray body(200, 'q');
            for (int i = 0; i < perThread; ++i)
                qInfo("%s", body.constData());
        };
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        std::thread q(qtWriter);
        a.join();
        b.join();
        q.join();
        const QStringList messages = Messages(ReadAll(LogDir() + QStringLiteral("/threads.log")));
        QCOMPARE(messages.size(), 3 * perThread);
        const QString as = Here() + QString(200, QLatin1Char('a'));
        const QString bs = Here() + QString(200, QLatin1Char('b'));
        const QString qs(200, QLatin1Char('q'));
        // A line that mixes two writers matches none of these forms. Qt's messages are accepted
        // with and without a source in front, because Qt fills in file and function only in builds
        // that keep the message context.
        for (const QString& m : messages)
            QVERIFY2(m == as || m == bs || m.endsWith(QLatin1String("] ") + qs) || m == qs, qPrintable(m.left(80)));
        // Only Qt's messages are handed on to the earlier handler; the 6000 records of the two
        // direct writers must not appear there.
        QCOMPARE(Recorded().size(), perThread);
    }
};

// The tests need no window system, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
