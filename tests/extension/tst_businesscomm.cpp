// Product information from "productInfo.xml" and the version exports.
#include "BusinessComm/CBusinessComm.h"
#include "ZQBaseExtension.h"

#include "NamedPipe.h"
#include "TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Every record the library sends through Qt's message handler while the object lives.
class CMessageCapture
{
public:
    // Qt hands back the handler that was active before, and the destructor installs it again. The
    // list is static, so two captures alive at once would share and clear the same records.
    CMessageCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&CMessageCapture::Handler);
    }
    ~CMessageCapture() { qInstallMessageHandler(m_previous); }
    // Empties the list as it returns it, so a test that calls this after each request counts just
    // the records of that request.
    QStringList Take()
    {
        const QStringList out = s_messages;
        s_messages.clear();
        return out;
    }

private:
    // qInstallMessageHandler takes a plain function pointer, so the handler must be static, and
    // the list it fills must be static too.
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // The library's records arrive as debug messages, even those marked [ERROR]; the level
        // stands in the text. Messages of other types are dropped here and are not passed on to
        // the previous handler.
        if (type == QtDebugMsg)
            s_messages << text;
    }
    static QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};
QStringList CMessageCapture::s_messages;

// The record as a host's handler receives it; only the source line is left open.
void VerifyError(const QString& record, const QString& text)
{
    // Built once and shared by later calls. The dot has to match line breaks too, so that a text
    // spanning several lines is captured whole.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\[ZQBaseExtension\]\[ERROR\]\[BusinessComm:\d+\]\[CBusinessComm::InitProductInfo\]\t(.*)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shape.match(record);
    // A failed check leaves this helper but not the test that called it: the test is marked as
    // failed and goes on with its next statement.
    QVERIFY2(match.hasMatch(), qPrintable(record));
    QCOMPARE(match.captured(1), text);
}

// Works out the expected error by running the same bytes through Qt's own reader. Line, column and
// wording come from the Qt in use, so the tests hold no copy of Qt's messages.
QString ParseErrorText(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    // atEnd() also turns true once the reader has met an error, so the loop ends on broken input
    // and the position is that of the error.
    while (!reader.atEnd())
        reader.readNext();
    return QStringLiteral("Parse error at line %1 column %2 %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(reader.errorString());
}

// One good element, then `depth` elements nested in each other.
QByteArray Nested(int depth)
{
    // Nested(2) gives <r><ZQ_PID>1</ZQ_PID><a><a></a></a></r>. The markup is well formed at any
    // depth, so an error for it comes from a limit on nesting. The good ZQ_PID comes first, to
    // show that a value read before the error is not handed out.
    return "<r><ZQ_PID>1</ZQ_PID>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</r>";
}

// Around the seven tags stand an XML declaration, a comment, markup inside a value, non-ASCII
// letters and an unknown tag. None of them may disturb the values: ZQ_INFO must come out as "Grüße
// bold end".
const QByteArray kAllSeven = "<?xml version=\"1.0\"?>\n<Root>\n"
                             " <ZQ_PID>1001</ZQ_PID>\n <ZQ_APP_NAME>Cantora</ZQ_APP_NAME>\n"
                             " <!-- a comment -->\n <ZQ_APP_TITLE>Welbrix Cantora</ZQ_APP_TITLE>\n"
                             " <ZQ_INFO>Grüße <b>bold</b> end</ZQ_INFO>\n <ZQ_BRANDNAME>Welbrix</ZQ_BRANDNAME>\n"
                             " <ZQ_FEEDBACK_RECEIVE_EMAIL>fb@example.org</ZQ_FEEDBACK_RECEIVE_EMAIL>\n"
                             " <ZQ_WATCHDOG_RECEIVE_EMAIL>wd@example.org</ZQ_WATCHDOG_RECEIVE_EMAIL>\n"
                             " <Other>x</Other>\n</Root>\n";

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row works in a fresh folder,
// where the product file is missing until the row writes it.
class TestBusinessComm : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    QString Path() const { return m_dir->filePath(QStringLiteral("productInfo.xml")); }
    // Replaces what the file held before, so a test can swap the contents under a living
    // CBusinessComm. The result is true only if every byte was accepted.
    bool Write(const QByteArray& bytes)
    {
        QFile file(Path());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private slots:
    void init() { m_dir = new QTemporaryDir; }
    void cleanup()
    {
        // A failed row keeps its folder and prints the path, so its files can be looked at; a
        // passed row removes them. This has to be settled before the delete, which does the
        // removing.
        m_dir->setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo("kept %s", qPrintable(m_dir->path()));
        delete m_dir;
        m_dir = nullptr;
    }

    void productInfo_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariant>("expected"); // invalid: not found

        // With no file in place, a request that tried to read would leave an error record. The
        // test expects none, so this row and the next show that keys just outside 0x10001 to
        // 0x10007 are turned down first.
        QTest::newRow("key 0x10000 never reads the file") << QByteArray() << 0x10000 << QVariant();
        QTest::newRow("key 0x10008 never reads the file") << QByteArray() << 0x10008 << QVariant();
        QTest::newRow("lower-case tag") << QByteArray("<r><zq_pid>77</zq_pid></r>") << 0x10001 << QVariant("77");
        QTest::newRow("mixed-case tag") << QByteArray("<r><Zq_App_Name>N</Zq_App_Name></r>") << 0x10002
                                        << QVariant("N");
        QTest::newRow("the later duplicate wins")
            << QByteArray("<r><ZQ_APP_NAME>first</ZQ_APP_NAME><ZQ_APP_NAME>second</ZQ_APP_NAME></r>") << 0x10002
            << QVariant("second");
        // Only direct children of the root count as tags: here ZQ_INFO sits one level deeper,
        // inside group. In the next row the tag is the root itself and is not found either.
        QTest::newRow("nested ZQ_INFO is not found")
            << QByteArray("<r><group><ZQ_INFO>deep</ZQ_INFO></group></r>") << 0x10004 << QVariant();
        QTest::newRow("the root itself is not a tag") << QByteArray("<ZQ_PID>1</ZQ_PID>") << 0x10001 << QVariant();
        const QStringList values{
            QStringLiteral("1001"),           QStringLiteral("Cantora"), QStringLiteral("Welbrix Cantora"),
            QStringLiteral("Grüße bold end"), QStringLiteral("Welbrix"), QStringLiteral("fb@example.org"),
            QStringLiteral("wd@example.org")};
        // The keys follow the order of the values: i = 0 asks for 0x10001 and expects "1001", i =
        // 3 asks for 0x10004 and expects the ZQ_INFO text, i = 6 ends at 0x10007.
        for (int i = 0; i < values.size(); ++i)
            QTest::addRow("all seven: key 0x%x", 0x10001 + i) << kAllSeven << 0x10001 + i << QVariant(values.at(i));
    }
    void productInfo()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, key);
        QFETCH(QVariant, expected);
        if (!file.isEmpty())
            QVERIFY(Write(file));

        CMessageCapture capture;
        CBusinessComm comm(Path());
        const QVariant value = comm.GetData(key);
        QCOMPARE(value.isValid(), expected.isValid());
        if (expected.isValid()) {
            // Even a number such as 77 must be handed out as a string, so the type is checked
            // before the text; toString() alone would accept an integer as well.
            QCOMPARE(value.type(), QVariant::String);
            QCOMPARE(value.toString(), expected.toString());
        }
        QCOMPARE(capture.Take(), QStringList()); // no file for the out-of-range keys: no record either
    }

    void fileWithoutTagsIsReadOnce()
    {
        // The file is well formed but holds none of the tags. That counts as a good reading, so
        // "not found" is remembered, unlike the failures in the two tests below.
        QVERIFY(Write("<r><nothing/>text</r>"));
        CBusinessComm comm(Path());
        QVERIFY(!comm.GetData(0x10001).isValid());
        // A later fix is not seen: the first good reading is final.
        QVERIFY(Write("<r><ZQ_PID>5</ZQ_PID></r>"));
        QVERIFY(!comm.GetData(0x10001).isValid());
        // With the file gone, another attempt to read would log an error. The empty capture shows
        // that the third request did not go to the disk.
        QVERIFY(QFile::remove(Path()));
        CMessageCapture capture;
        QVERIFY(!comm.GetData(0x10001).isValid());
        QCOMPARE(capture.Take(), QStringList());
    }

    void missingFileLogsEachRequestUntilItAppears()
    {
        CMessageCapture capture;
        CBusinessComm comm(Path());
        // A failed reading is not remembered: three requests give three records, one each. That is
        // what lets the same object find the value once the file is written below.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!comm.GetData(0x10002).isValid());
            const QStringList records = capture.Take();
            QCOMPARE(records.size(), 1);
            VerifyError(records.first(), QStringLiteral("Cannot read file %1 No such file or directory").arg(Path()));
        }
        QVERIFY(Write(kAllSeven));
        QCOMPARE(comm.GetData(0x10002).toString(), QStringLiteral("Cantora"));
        QCOMPARE(capture.Take(), QStringList());
    }

    void brokenFileLogsEachRequestUntilRepaired_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::newRow("cut short") << QByteArray("<r><ZQ_PID>1</ZQ_PID>");
        QTest::newRow("mismatched tags") << QByteArray("<r>\n<ZQ_PID>1</ZQ_APP_NAME></r>");
        QTest::newRow("empty file") << QByteArray();
        // The length is passed because the first byte is zero; without it the array would end
        // there and be empty, like the row above.
        QTest::newRow("binary noise") << QByteArray("\x00\xff\xfe<<<", 6);
    }
    void brokenFileLogsEachRequestUntilRepaired()
    {
        // The scope closes the file before the object reads it, so all the bytes are on disk by
        // then.
        QFETCH(QByteArray, broken);
        {
            QFile file(Path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(broken), qint64(broken.size()));
        }
        CMessageCapture capture;
        CBusinessComm comm(Path());
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!comm.GetData(0x10001).isValid());
            const QStringList records = capture.Take();
            QCOMPARE(records.size(), 1);
            VerifyError(records.first(), ParseErrorText(broken));
        }
        QVERIFY(Write(kAllSeven));
        QCOMPARE(comm.GetData(0x10001).toString(), QStringLiteral("1001"));
        QCOMPARE(capture.Take(), QStringList());
    }

    void nullOutputPointers()
    {
        QCOMPARE(GetBusinessData(nullptr, 0x10001), false);
        QCOMPARE(GetAppVersion(nullptr, TestPaths::BinPath(QStringLiteral("Cantora"))), true);
        QCOMPARE(GetSystemVersion(nullptr), true);
    }

    // Files no product description looks like: nothing crashes, nothing blocks, the values stay
    // empty and one error says why.
    void hostileProductInfo_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("error"); // the start of the one record
        QTest::newRow("nested 40,000 deep")
            << Nested(40000) << CBusinessComm::kMaxFileBytes << QStringLiteral("Parse error at line 1 column ");
        QTest::newRow("nested 100,000 deep")
            << Nested(100000) << CBusinessComm::kMaxFileBytes << QStringLiteral("Parse error at line 1 column ");
        QTest::newRow("2 MiB") << QByteArray("<r><ZQ_PID>1</ZQ_PID><ZQ_INFO>" + QByteArray(2 * 1024 * 1024, 'x')
                                             + "</ZQ_INFO></r>")
                               << CBusinessComm::kMaxFileBytes
                               << QStringLiteral("Cannot read file %1 larger than 1048576 bytes");
        // The text is 25 bytes long: 3 for <r>, 8 for <ZQ_PID>, 1 for the digit, 9 and 4 for the
        // closing tags. A cap of 24 is therefore exceeded by a single byte.
        QTest::newRow("one byte over a small cap") << QByteArray("<r><ZQ_PID>1</ZQ_PID></r>") << qint64(24)
                                                   << QStringLiteral("Cannot read file %1 larger than 24 bytes");
        QTest::newRow("a named pipe") << QByteArray() << CBusinessComm::kMaxFileBytes
                                      << QStringLiteral("Cannot read file %1 not a regular file");
    }
    void hostileProductInfo()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, cap);
        QFETCH(QString, error);
        std::unique_ptr<CNamedPipe> fifo;
        // An empty array stands for the pipe row. The pipe takes the product file's own name, so
        // the reader meets it where it expects a regular file.
        if (file.isEmpty()) {
            fifo = std::make_unique<CNamedPipe>(Path());
            QVERIFY(fifo->made());
        } else {
            QVERIFY(Write(file));
        }
        CMessageCapture capture;
        CBusinessComm comm(Path(), nullptr, cap);
        QVERIFY(!comm.GetData(0x10001).isValid());
        // Asked after the request, since only then is it known whether the reader had to be freed
        // from waiting on the pipe.
        if (fifo)
            QVERIFY2(!fifo->rescued(), "the reader blocked on the pipe");
        const QStringList records = capture.Take();
        QCOMPARE(records.size(), 1);
        // Rows whose text has no %1 get it back unchanged from arg(); Qt's warning about the
        // missing place marker is dropped by the capture.
        QVERIFY2(records.first().contains(error.arg(Path())), qPrintable(records.first()));
    }

    // Nesting within the limit is read, and a value is all the text inside its element.
    void valueIsAllTheTextInside()
    {
        // The pieces join in document order: a, b, c from the nested elements, then d, then the
        // CDATA text <e> taken literally. The comment between them adds nothing.
        QVERIFY(Write("<r><ZQ_INFO>a<b>b<c>c</c></b><!-- no -->d<![CDATA[<e>]]></ZQ_INFO></r>"));
        CBusinessComm comm(Path());
        QCOMPARE(comm.GetData(0x10004).toString(), QStringLiteral("abcd<e>"));
    }

    void appVersionOfAPipeReturnsAtOnce()
    {
        const QString path = m_dir->filePath(QStringLiteral("pipe.exe"));
        CNamedPipe fifo(path);
        QVERIFY(fifo.made());
        // The old text proves that the call clears the string itself; an untouched output would
        // still read "stale".
        QString received = QStringLiteral("stale");
        QVERIFY(GetAppVersion(&received, path));
        QVERIFY2(!fifo.rescued(), "the reader blocked on the pipe");
        QCOMPARE(received, QString());
    }

    void appVersion_data()
    {
        // The data function runs before init(), when there is no temporary folder yet. Paths
        // inside it are therefore given as markers, which the test replaces.
        QTest::addColumn<QString>("path"); // "<marker>": a fixture written by the test
        QTest::addColumn<QString>("version");
        QTest::newRow("the program") << TestPaths::BinPath(QStringLiteral("Cantora")) << "1.0.0.1";
        QTest::newRow("the library") << TestPaths::BinPath(QStringLiteral("libZQBaseExtension.so")) << "1.0.0.1";
        QTest::newRow("a marker fixture") << "<marker>"
                                          << "4.3.2.1";
        QTest::newRow("empty path") << QString() << QString();
        QTest::newRow("missing file") << "<missing>" << QString();
        QTest::newRow("plain file") << TestPaths::SourcePath(QStringLiteral("resources/bin/ExeInfoCfg.ini"))
                                    << QString();
        QTest::newRow("a folder") << TestPaths::BinDir() << QString();
    }
    void appVersion()
    {
        QFETCH(QString, path);
        QFETCH(QString, version);
        if (path == QLatin1String("<marker>")) {
            path = m_dir->filePath(QStringLiteral("fixture.bin"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The marker starts 4000 bytes into the file, behind filler. The zero byte ends the
            // version, so the 100 letters after it must not turn up in the result, which is
            // exactly 4.3.2.1.
            const QByteArray bytes =
                QByteArray(4000, '\x7f') + "ZQ-FILE-" + "VERSION:4.3.2.1" + QByteArray(1, '\0') + QByteArray(100, 'x');
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        } else if (path == QLatin1String("<missing>")) {
            path = m_dir->filePath(QStringLiteral("missing.exe"));
        }
        QString received = QStringLiteral("stale");
        const bool empty = GetAppVersion(&received, path);
        QCOMPARE(received, version);
        // The return value must agree with the output: true for an empty version, false for a
        // found one.
        QCOMPARE(empty, version.isEmpty());
    }

    void systemVersion()
    {
        QString received = QStringLiteral("stale");
        QElapsedTimer timer;
        timer.start();
        const bool empty = GetSystemVersion(&received);
        // No process is started and nothing waits: far below the old five-second waits.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(received, QSysInfo::prettyProductName());
        QCOMPARE(empty, received.isEmpty());
        // Without this, an empty name from both sides would pass the two comparisons above.
        QVERIFY(!received.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBusinessComm)
#include "tst_businesscomm.moc"
