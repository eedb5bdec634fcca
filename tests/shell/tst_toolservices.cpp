/*
 * Exercises the services of CToolClass, and the CZipWriter it can be checked alongside, against
 * real files, a local HTTP server and outside programs such as unzip. The cases share one tool
 * instance and one temporary folder, which stands in for the executable's folder, so files the
 * tool writes beside the program land there. Cases run in the order they are declared, and
 * settings left on the shared instance carry over, so a case that replaces the instance or changes
 * its host puts a usable state back. Several cases are table driven: the function ending in _data
 * supplies the rows, and the case runs once per row.
 */
#include "CSimpleCrypt.h"
#include "CToolClass.h"
#include "IUrlTable.h"
#include "CZipWriter.h"
#include "LogFormat.h"
#include "TestHttpServer.h"
#include "platform/AppDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Creates the missing parent folders first, so cases can name a deep path directly, and replaces
// what the file held. A short write counts as failure, since the number of bytes accepted must
// equal the size asked for.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs Info-ZIP's unzip, a reader independent of the writer, on an archive; its standard
// output, or a null array when it could not run or failed.
QByteArray Unzip(const QStringList& arguments)
{
    // Starting and finishing have separate time limits, 30 and 60 seconds, so a stuck child
    // process ends as a failed check instead of hanging the test run.
    QProcess unzip;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // names as UTF-8
    unzip.setProcessEnvironment(environment);
    unzip.start(QStringLiteral("unzip"), arguments);
    if (!unzip.waitForStarted(30000) || !unzip.waitForFinished(60000))
        return QByteArray();
    // A crash and a non-zero exit code both count as failure, and the program's own messages go to
    // the test log because the caller sees just a null array.
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        qWarning().noquote() << "unzip" << arguments.join(QLatin1Char(' ')) << "failed:" << unzip.readAllStandardError()
                             << unzip.readAllStandardOutput();
        return QByteArray();
    }
    const QByteArray out = unzip.readAllStandardOutput();
    // A successful run may print nothing, and that must stay distinct from failure: the empty
    // literal gives an array that is empty but not null, so callers can test isNull().
    return out.isNull() ? QByteArray("") : out;
}

// A file that cannot be opened reads as a null array, which compares equal to an empty one, so
// callers that must tell the two apart need another check.
QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the calling thread's file access that of an ordinary user (root ignores permissions).
class CFsUidGuard
{
public:
    CFsUidGuard()
    {
        // A process that is not root is already bound by permissions, so there is nothing to drop.
        if (geteuid() != 0)
            return;
        // setfsuid returns the previous id whether or not it succeeded. The second call passes an
        // id that cannot be set, so it changes nothing and its result shows what the first call
        // really left in place.
        setfsuid(65534);
        m_bActive = setfsuid(uid_t(-1)) == 65534;
    }
    // Changing the file-system id leaves the effective id alone, so geteuid() still tells here
    // whether the process is root and has to take its file access back.
    ~CFsUidGuard()
    {
        if (geteuid() == 0)
            setfsuid(0);
    }
    // True when permissions really bind this thread, either because the process was not root to
    // begin with or because the switch was confirmed. Callers check it before trusting a result
    // that depends on a refused access.
    bool Works() const { return geteuid() != 0 || m_bActive; }

private:
    // Stays false for an ordinary user as well, because the constructor returns early, which is
    // why Works() looks at the effective id first.
    bool m_bActive = false;
};

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase() before them, cleanup()
// after each run and cleanupTestCase() at the end.
class TestToolServices : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, unless cleanup() has switched
    // that off.
    QTemporaryDir m_appDir;
    // Created without a parent, so this class owns it. A case that deletes it has to fetch a new
    // one, since the cases after it use the same pointer.
    CToolClass* m_pTool = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        // Redirect the folder before the log and the tool are started, so neither can settle on
        // the real program folder first. Later cases look for opendir.ini and Data.db under this
        // path.
        Platform::SetExecutableDirOverride(m_appDir.path());
        LogInit(nullptr, nullptr);
        m_pTool = CToolClass::GetInstance(nullptr);
        QVERIFY(m_pTool);
    }
    void cleanup()
    {
        // A failed case keeps the folder it worked in, for a look at what it left.
        if (QTest::currentTestFailed() && m_appDir.autoRemove()) {
            // Switching auto-removal off also makes the condition above false for later failures,
            // so the folder is announced once however many cases fail.
            m_appDir.setAutoRemove(false);
            qInfo().noquote() << "kept the test folder" << m_appDir.path();
        }
    }
    void cleanupTestCase()
    {
        // The tool goes while the folder override still stands, and the temporary folder outlives
        // both because it is a member of this object.
        delete m_pTool;
        Platform::SetExecutableDirOverride(QString());
    }

    // GetInstance() hands back the living instance whatever parent it is given, and makes a new
    // one when there is none. The parent owns the instance, so destroying the parent must also
    // reset what GetInstance() remembers.
    void instanceFollowsItsParent()
    {
        // The shared instance has to go first. While it lives, GetInstance() would return it and
        // the window would not become the parent.
        delete m_pTool;
        auto* window = new QObject;
        QPointer<CToolClass> first = CToolClass::GetInstance(window);
        QVERIFY(first);
        QCOMPARE(first->parent(), window);
        // A second call with a different parent neither makes another instance nor moves the
        // existing one.
        QCOMPARE(CToolClass::GetInstance(nullptr), first.data());
        delete window;
        // QPointer turns null when its object is destroyed, so this shows that the instance went
        // with its parent.
        QVERIFY(first.isNull());
        // A fresh instance without a parent becomes the shared one again for the cases that
        // follow.
        m_pTool = CToolClass::GetInstance(nullptr);
        QVERIFY(m_pTool);
        QVERIFY(!m_pTool->parent());
    }

    // The rows need no outside network to have a fixed answer: localhost resolves on the machine
    // itself, and .invalid is reserved so that no public name exists under it.
    void reachability_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("reserved .invalid name") << QStringLiteral("nothing-here.invalid") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not a name") << QStringLiteral("bad name..") << false;
    }
    void reachability()
    {
        QFETCH(QString, host);
        QFETCH(bool, reachable);
        // The host is a setting of the shared instance. It is put back at the end because
        // reachabilityDefaultHost() runs later and expects the default.
        const QString before = m_pTool->ReachabilityHost();
        m_pTool->SetReachabilityHost(host);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_pTool->IsHostReachable(), reachable);
        // The one bound that must stay: a caller is never held past the deadline. The margin is
        // wide for a loaded machine; a wait for the resolver itself could last minutes.
        // (The platform test holds a resolver back and checks the deadline without a clock.)
        QVERIFY2(timer.elapsed() < CToolClass::kHostLookupDeadlineMs + 20000, "the lookup overstayed its deadline");
        m_pTool->SetReachabilityHost(before);
    }

    void reachabilityDefaultHost()
    {
        // With the variable gone from this process, the host expected is the constant compiled
        // into the class.
        qunsetenv(CToolClass::kReachabilityHostVariable);
        QCOMPARE(m_pTool->ReachabilityHost(), QString::fromLatin1(CToolClass::kDefaultReachabilityHost));
    }

    void iniGroupRoundTrip()
    {
        const QString file = m_appDir.filePath(QStringLiteral("opendir.ini"));
        // Starts from a known state, so the next two checks really cover a file that does not
        // exist: reading it gives an empty group and must not create it.
        QFile::remove(file);
        QVERIFY(m_pTool->ReadIniGroup(QStringLiteral("path"), QStringLiteral("opendir.ini")).isEmpty());
        QVERIFY2(!QFile::exists(file), "reading created the file");

        // The path mixes non-ASCII letters, a space and a percent sign, characters that an INI
        // writer may escape or re-encode.
        const QString folder = QString::fromUtf8("/home/\xe7\x94\xa8\xe6\x88\xb7/M\xc3\xbcsik 100%");
        m_pTool->WriteIniGroup(QStringLiteral("path"), {{QStringLiteral("DIR"), folder}},
                               QStringLiteral("opendir.ini"));
        QVERIFY(QFile::exists(file));
        QCOMPARE(m_pTool->ReadIniGroup(QStringLiteral("path"), QStringLiteral("opendir.ini"))
                     .value(QStringLiteral("DIR"))
                     .toString(),
                 folder);
        // Reading the raw bytes is needed as well, because a value escaped on writing and
        // unescaped on reading would pass the round trip above.
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        QVERIFY(bytes.contains("[path]"));
        QVERIFY2(bytes.contains("\xe7\x94\xa8\xe6\x88\xb7"), bytes.constData()); // UTF-8 on disk

        // A later write of another key keeps the first.
        m_pTool->WriteIniGroup(QStringLiteral("path"), {{QStringLiteral("Other"), 7}, {QString(), 1}},
                               QStringLiteral("opendir.ini"));
        const QMap<QString, QVariant> group =
            m_pTool->ReadIniGroup(QStringLiteral("path"), QStringLiteral("opendir.ini"));
        // Three entries were handed over in two calls, DIR, Other and one with an empty key. Two
        // are left, so the entry without a key is dropped while the rest of its call is still
        // written.
        QCOMPARE(group.size(), 2);
        QCOMPARE(group.value(QStringLiteral("DIR")).toString(), folder);
    }

    // File names are taken relative to the program folder: one that climbs out with two dots must
    // write nothing there, and an absolute path must read as an empty group.
    void iniFileStaysInTheAppFolder()
    {
        m_pTool->WriteIniGroup(QStringLiteral("path"), {{QStringLiteral("DIR"), 1}}, QStringLiteral("../escaped.ini"));
        QVERIFY(!QFile::exists(m_appDir.filePath(QStringLiteral("../escaped.ini"))));
        QVERIFY(m_pTool->ReadIniGroup(QStringLiteral("path"), QStringLiteral("/etc/hostname")).isEmpty());
    }

    void removeDir()
    {
        // A folder that is not there counts as a failure, not as already removed.
        QVERIFY(!m_pTool->RemoveDir(m_appDir.filePath(QStringLiteral("missing"))));
        QVERIFY(!m_pTool->RemoveDir(QString()));
        const QString tree = m_appDir.filePath(QStringLiteral("tree"));
        QVERIFY(WriteFile(tree + QStringLiteral("/a/b/c.txt"), "c"));
        // A plain QDir listing leaves out dot files, and a removal that missed this one would find
        // the folder not empty and fail.
        QVERIFY(WriteFile(tree + QStringLiteral("/.hidden"), "h"));
        QVERIFY(m_pTool->RemoveDir(tree));
        QVERIFY(!QFileInfo::exists(tree));
    }

    // An entry that cannot be removed makes the whole call fail, and what stays stays.
    void removeDirReportsWhatStayed()
    {
        // Uses a folder of its own because its permissions are opened up below, which the shared
        // one should not suffer.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString tree = scratch.filePath(QStringLiteral("tree"));
        QVERIFY(WriteFile(tree + QStringLiteral("/loose.txt"), "x"));
        QVERIFY(WriteFile(tree + QStringLiteral("/locked/kept.txt"), "k"));
        // QTemporaryDir makes a folder that its owner alone can enter. Without rights for others,
        // the dropped identity could not even reach the tree, and the failure would not come from
        // the locked folder.
        QVERIFY(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
        // With write access here the loose file can be removed, so the locked folder is the one
        // thing in the way.
        QVERIFY(QFile::setPermissions(tree, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::WriteOther | QFile::ExeOther));
        // Removing a file needs write permission on the folder that holds it, not on the file, so
        // taking it from this folder is what protects kept.txt.
        QVERIFY(QFile::setPermissions(tree + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        bool result = true;
        {
            // The guard covers the removal alone. Leaving the block gives root its access back
            // before the permissions are repaired.
            CFsUidGuard user;
            if (!user.Works())
                QSKIP("cannot drop file-system privileges");
            result = m_pTool->RemoveDir(tree);
        }
        // Write access returns before the checks, because a failing check leaves the function at
        // once and the temporary folder could then not be cleared away.
        QFile::setPermissions(tree + QStringLiteral("/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(!result, "a failed removal was reported as success");
        QVERIFY(QFileInfo::exists(tree + QStringLiteral("/locked/kept.txt")));
    }

    void countFiles()
    {
        // A missing folder counts as zero files, not as an error value.
        QCOMPARE(m_pTool->CountFiles(QDir(m_appDir.filePath(QStringLiteral("missing")))), qint64(0));
        const QString tree = m_appDir.filePath(QStringLiteral("count"));
        QVERIFY(WriteFile(tree + QStringLiteral("/a.txt"), "a"));
        QVERIFY(WriteFile(tree + QStringLiteral("/.hidden"), "h"));
        QVERIFY(WriteFile(tree + QStringLiteral("/sub/b.txt"), "b"));
        QVERIFY(WriteFile(tree + QStringLiteral("/sub/deeper/c.txt"), "c"));
        // A link back up the tree would never end if it were followed.
        QVERIFY(QFile::link(tree, tree + QStringLiteral("/sub/loop")));
        QVERIFY(QFile::link(QStringLiteral("../sub"), tree + QStringLiteral("/sub/deeper/up")));
        // The four are a.txt, .hidden, sub/b.txt and sub/deeper/c.txt: hidden files count, while
        // folders and the two links do not.
        QCOMPARE(m_pTool->CountFiles(QDir(tree)), qint64(4));
        QDir(tree).removeRecursively();
    }

    void svgToPixmap_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("isNull");
        // The centre colour is compared just for rows that yield a pixmap, so the null rows carry
        // an invalid colour as filler.
        QTest::addColumn<QColor>("centre");
        const QColor red(255, 0, 0);
        QTest::newRow("renders") << QStringLiteral("red.svg") << QSize(16, 16) << false << red;
        // Paired with the next row, this shows that a side of one pixel is accepted and that 1 by
        // 1 is what gives a null pixmap.
        QTest::newRow("one by five renders") << QStringLiteral("red.svg") << QSize(1, 5) << false << red;
        QTest::newRow("one by one is null") << QStringLiteral("red.svg") << QSize(1, 1) << true << QColor();
        QTest::newRow("empty path is null") << QString() << QSize(16, 16) << true << QColor();
        // A file that exists but cannot be parsed yields a pixmap of the asked size filled with
        // the given colour, unlike an empty path, which yields null.
        QTest::newRow("unreadable gives the colour")
            << QStringLiteral("broken.svg") << QSize(8, 8) << false << QColor(0, 0, 255);
    }
    void svgToPixmap()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(bool, isNull);
        QFETCH(QColor, centre);
        QVERIFY(WriteFile(m_appDir.filePath(QStringLiteral("red.svg")),
                          "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                          "<rect width='10' height='10' fill='#ff0000'/></svg>"));
        QVERIFY(WriteFile(m_appDir.filePath(QStringLiteral("broken.svg")), "<svg <<< not xml"));
        const QString path = file.isEmpty() ? QString() : m_appDir.filePath(file);
        // Rows that should render pass a transparent colour, so a red centre can come from the
        // drawing alone. The broken file passes blue, so the fallback is recognisable.
        const QPixmap pixmap = m_pTool->SvgToPixmap(
            path, size, file == QLatin1String("broken.svg") ? QColor(0, 0, 255) : QColor(Qt::transparent));
        QCOMPARE(pixmap.isNull(), isNull);
        if (isNull)
            return;
        QCOMPARE(pixmap.size(), size);
        const QImage image = pixmap.toImage();
        // Integer halves stay inside the image for the narrow row too: 1 by 5 samples the pixel at
        // 0, 2.
        QCOMPARE(QColor(image.pixel(size.width() / 2, size.height() / 2)), centre);
    }

    void systemInformation()
    {
        const QPair<int, int> counts = m_pTool->GetCpuInfo();
        QVERIFY(counts.first >= 1);
        // The pair is ordered: the second count may equal the first but not fall below it.
        QVERIFY(counts.second >= counts.first);
        const QString name = m_pTool->GetOsName();
        QVERIFY(!name.isEmpty());
        QVERIFY(m_pTool->GetOsVersionText().startsWith(name));
        // The fallback text is accepted on a system without this file. Where the file exists,
        // getting the fallback means the name was not found.
        if (QFile::exists(QStringLiteral("/etc/os-release")))
            QVERIFY2(name != QLatin1String("Computer OS: UnKnown"), qPrintable(name));
    }

    void compareVersion_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // Parts compare as numbers: 2 is less than 10, so the result is -1, whereas comparing the
        // text would put 1.10 first.
        QTest::newRow("1.2 < 1.10") << "1.2"
                                    << "1.10" << -1;
        QTest::newRow("equal") << "2.0.3"
                               << "2.0.3" << 0;
        QTest::newRow("2.1 > 2.0.9") << "2.1"
                                     << "2.0.9" << 1;
        // A missing part is not read as zero: 1.2 ranks below 1.2.0 although the parts they share
        // are equal.
        QTest::newRow("fewer parts is smaller") << "1.2"
                                                << "1.2.0" << -1;
        QTest::newRow("more parts is larger") << "1.2.0"
                                              << "1.2" << 1;
        // The x reads as 0, so 1.x and 1.0 come out equal instead of raising an error.
        QTest::newRow("non-number reads 0") << "1.x"
                                            << "1.0" << 0;
    }
    void compareVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(m_pTool->CompareVersion(a, b), result);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // KB is the smallest unit, so sizes below 1024 bytes become a fraction: 512 / 1024 gives
        // 0.50.
        QTest::newRow("512 B") << qint64(512) << "0.50KB";
        QTest::newRow("1536 B") << qint64(1536) << "1.50KB";
        // Exactly 1024 of one unit already moves to the next: 1048576 bytes is 1024 KB and is
        // shown as 1.00MB.
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00MB";
        // The first factor is widened before multiplying, because 3221225472 does not fit in a
        // 32-bit int.
        QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3.00GB";
        // TB is the largest unit, so 2^50 bytes stays at 1024.00TB instead of moving up once more.
        QTest::newRow("1024^5 B") << (qint64(1) << 50) << "1024.00TB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(m_pTool->SizeText(bytes), text);
    }

    void setProgress_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        // Values are hundredths of a percent: 2500 is 25 percent. A whole percentage is shown
        // without decimals, any other with two, so 1210 gives 12.10%.
        QTest::newRow("quarter") << 2500 << "25%";
        QTest::newRow("two decimals") << 1234 << "12.34%";
        QTest::newRow("trailing zero kept") << 1210 << "12.10%";
        QTest::newRow("zero") << 0 << "0%";
    }
    void setProgress()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QProgressBar bar;
        bar.resize(200, 10);
        // The bar starts with another range and value, so the checks below show that SetProgress()
        // sets the maximum itself and replaces the old value.
        bar.setRange(0, 100);
        bar.setValue(50);
        QLabel text;
        QCOMPARE(m_pTool->SetProgress(value, &bar, &text, 4.0), 0);
        QCOMPARE(text.text(), label);
        QCOMPARE(bar.maximum(), 10000);
        if (value == 0)
            QCOMPARE(bar.value(), 0);
        else
            QCOMPARE(bar.value(), value);
        // Without a bar the value comes straight back as the result, while a successful call
        // returns 0.
        QCOMPARE(m_pTool->SetProgress(77, nullptr, &text, 4.0), 77);
    }

    // Archives are read back by unzip, so a fault the writer and a home-made reader shared
    // would not hide.
    void zipFiles()
    {
        // A missing unzip fails the case instead of skipping it, so the archive checks cannot
        // silently drop out of a run.
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QFAIL("unzip is missing: run tools/install-deps");
        const QString dir = m_appDir.filePath(QStringLiteral("zip"));
        // 200 copies of a 14-byte line make 2800 bytes of repetition, which deflate shrinks far
        // enough that the whole archive, headers included, stays smaller than the text.
        const QByteArray text = QByteArray("line of a log\n").repeated(200);
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        const QByteArray binary("\x00\x01\x02\xff", 4);
        const QString binaryName = QString::fromUtf8("d\xc3\xa4ta.bin");
        QVERIFY(WriteFile(dir + QStringLiteral("/in/app.log"), text));
        // This input lies in a subfolder, so the listing below can show that folders are stripped
        // from the stored names.
        QVERIFY(WriteFile(dir + QStringLiteral("/in/sub/") + binaryName, binary));
        QVERIFY(WriteFile(dir + QStringLiteral("/in/empty.txt"), QByteArray()));
        const QString zipPath = dir + QStringLiteral("/out.zip");
        QVERIFY(m_pTool->ZipFiles(
            zipPath, {dir + QStringLiteral("/in/app.log"), dir + QStringLiteral("/in/sub/") + binaryName}));
        const QByteArray archive = ReadWhole(zipPath);
        QVERIFY(archive.size() < text.size()); // the log was deflated

        QVERIFY2(!Unzip({QStringLiteral("-tq"), zipPath}).isNull(), "unzip found the archive damaged");
        // Bare names, in the order given, UTF-8 intact.
        QCOMPARE(QString::fromUtf8(Unzip({QStringLiteral("-Z1"), zipPath})),
                 QStringLiteral("app.log\n") + binaryName + QLatin1Char('\n'));
        QCOMPARE(Unzip({QStringLiteral("-p"), zipPath, QStringLiteral("app.log")}), text);
        QCOMPARE(Unzip({QStringLiteral("-p"), zipPath, binaryName}), binary);
        // The filter lists files alone, so the input folder is not in the result and a leftover
        // temporary file would be.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("out.zip")}); // no temporary left

        // A missing or empty input fails, and the archive already there stays as it was.
        QVERIFY(!m_pTool->ZipFiles(zipPath, {dir + QStringLiteral("/in/app.log"), dir + QStringLiteral("/in/none")}));
        QVERIFY(!m_pTool->ZipFiles(zipPath, {dir + QStringLiteral("/in/empty.txt")}));
        QVERIFY(!m_pTool->ZipFiles(zipPath, {dir + QStringLiteral("/in/sub")})); // a folder is no file
        // Compares with the bytes saved earlier, so it also covers the call whose first input was
        // good and whose second was missing: nothing of the partly built archive may reach the
        // target.
        QCOMPARE(ReadWhole(zipPath), archive);
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("out.zip")});
        // A place that cannot be written fails without reading anything.
        QVERIFY(
            !m_pTool->ZipFiles(dir + QStringLiteral("/no/such/folder/out.zip"), {dir + QStringLiteral("/in/app.log")}));
    }

    // The writer's own limits: each refusal leaves the target as it was.
    void zipWriterLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        // The cap is inclusive and counts bytes before compression: 100 equal letters would
        // deflate to far less, yet one more letter in the next row is refused.
        QTest::newRow("within the cap") << QStringLiteral("a.txt") << QByteArray(100, 'a') << qint64(100) << true;
        QTest::newRow("past the cap") << QStringLiteral("a.txt") << QByteArray(101, 'a') << qint64(100) << false;
        QTest::newRow("empty name") << QString() << QByteArray("a") << qint64(100) << false;
        // ZIP stores a name's length in 16 bits, so 65535 bytes is the limit and these 65536 are
        // one too many.
        QTest::newRow("name too long for ZIP")
            << QString(0x10000, QLatin1Char('n')) << QByteArray("a") << qint64(100) << false;
    }
    void zipWriterLimits()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        const QString zipPath = m_appDir.filePath(QStringLiteral("limits.zip"));
        // An existing target with known content makes it visible whether a refused write touched
        // it.
        QVERIFY(WriteFile(zipPath, "before"));
        {
            // The block destroys the writer before the target is read, so anything its destructor
            // does is covered as well.
            CZipWriter writer(zipPath, cap);
            QVERIFY(writer.IsOpen());
            QCOMPARE(writer.AddFile(name, content), ok);
            // One refused file closes the whole writer: it no longer reports itself open, and
            // Commit() fails instead of delivering an archive that lacks an entry.
            QCOMPARE(writer.IsOpen(), ok);
            QCOMPARE(writer.Commit(), ok);
        }
        if (ok)
            QCOMPARE(Unzip({QStringLiteral("-p"), zipPath, name}), content);
        else
            QCOMPARE(ReadWhole(zipPath), QByteArray("before"));
        // A writer dropped without Commit() leaves the target alone too.
        const QByteArray kept = ReadWhole(zipPath);
        {
            // No cap is passed here, and the block ends without Commit(), after a file was
            // accepted.
            CZipWriter dropped(zipPath);
            QVERIFY(dropped.AddFile(QStringLiteral("b.txt"), "b"));
        }
        QCOMPARE(ReadWhole(zipPath), kept);
        // The pattern catches temporary files named after the target, hidden ones included, so the
        // target alone may match.
        QCOMPARE(QDir(m_appDir.path()).entryList({QStringLiteral("limits.zip*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("limits.zip")});
    }

    // A disk that fills while the archive is flushed must not leave a cut archive in place.
    void zipWriterFullDisk()
    {
        const QString zipPath = m_appDir.filePath(QStringLiteral("full.zip"));
        QVERIFY(WriteFile(zipPath, "before"));
        QByteArray content;
        for (int i = 0; i < 600; ++i)
            content.append(char((i * 7919 + i / 3) & 0xff)); // poorly compressible, far below Qt's buffer
        // The content is small enough to wait in the buffer, so adding it succeeds and the write
        // error first shows up when Commit() flushes.
        CZipWriter writer(zipPath);
        QVERIFY(writer.AddFile(QStringLiteral("a.bin"), content));

        // Files may not grow past a few bytes while the archive goes out (root ignores modes).
        struct rlimit saved = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. When it
        // is ignored, the write fails with an error instead, as it would on a full disk.
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        // Lowers the soft limit alone. The hard limit keeps its value, so the saved limits can be
        // set again afterwards without extra rights.
        tight.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const bool committed = writer.Commit();
        // The limit is lifted before the signal's old handling returns and before the outcome is
        // checked, because it applies to the whole process, including files the test itself
        // writes.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previous);

        QVERIFY(!committed);
        QCOMPARE(ReadWhole(zipPath), QByteArray("before"));
        QCOMPARE(QDir(m_appDir.path()).entryList({QStringLiteral("full.zip*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("full.zip")});
    }

    void mailSettings()
    {
        // The password travels encrypted in the XML and is expected in plain form in the record,
        // so the key used here has to agree with the one ParseMailSettings() decrypts with.
        const QString secret = CSimpleCrypt(8317).encryptToString(QString::fromUtf8("p\xc3\xa4ss"));
        // The wanted entry sits between two others. Values from the entry before it must be
        // overwritten, and reading must stop at the match, or productPID would end as LATER.
        const QString xml =
            QStringLiteral("<root><entry><sendMailAccount>other@x</sendMailAccount><productPID>OTHER</productPID>"
                           "<sendSever>other.smtp</sendSever></entry>"
                           "<entry><productPID>MINE</productPID><sendMailAccount>me@x</"
                           "sendMailAccount><sendMailPwd>%1</sendMailPwd>"
                           "<receiveMailAccount>in@x</receiveMailAccount><sendSever>smtp.x</"
                           "sendSever><sendSeverPort>465</sendSeverPort>"
                           "<connectType>ssl</connectType><sendType>1</sendType></entry>"
                           "<entry><productPID>LATER</productPID></entry></root>")
                .arg(secret);
        // Has to come before parsing, because the product id decides at which entry the reading
        // stops.
        m_pTool->SetProductPid(QStringLiteral("MINE"));
        m_pTool->ParseMailSettings(xml);
        const STMailSettings s = m_pTool->GetMailSettings();
        QCOMPARE(s.productPID, QStringLiteral("MINE"));
        QCOMPARE(s.sendMailAccount, QStringLiteral("me@x"));
        QCOMPARE(s.sendMailPwd, QString::fromUtf8("p\xc3\xa4ss"));
        QCOMPARE(s.receiveMailAccount, QStringLiteral("in@x"));
        QCOMPARE(s.sendSever, QStringLiteral("smtp.x"));
        QCOMPARE(s.sendSeverPort, QStringLiteral("465"));
        QCOMPARE(s.connectType, QStringLiteral("ssl"));
        QCOMPARE(s.sendType, QStringLiteral("1"));
        // Text that is not XML leaves the record from the good reply in place instead of clearing
        // it.
        m_pTool->ParseMailSettings(QStringLiteral("<not xml"));
        QCOMPARE(m_pTool->GetMailSettings().sendMailAccount, QStringLiteral("me@x"));
    }

    // Replies of every shape: each row starts from a record that a good reply filled, and a
    // reply that is not well-formed XML, or nests deeper than any settings file, leaves it
    // as it was.
    void mailSettingsReplies_data()
    {
        QTest::addColumn<QString>("xml");
        // The last three columns are the record expected after the reply. The word before marks a
        // field that still holds the value from the first, good reply.
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("server");
        // Template for a reply with a single matching entry; each row puts its own fields in place
        // of the marker.
        const QString entry = QStringLiteral("<root><entry><productPID>MINE</productPID>%1</entry></root>");
        // Blanks around a value are kept, while those between tags are ignored. The reply has no
        // sendSever tag, and an absent tag leaves its field as it was.
        QTest::newRow("indented, blanks between tags")
            << QStringLiteral("<?xml version=\"1.0\"?>\n<root>\n  <entry>\n    <productPID>MINE</productPID>\n"
                              "    <sendMailAccount> me@x </sendMailAccount>\n  </entry>\n</root>\n")
            << QStringLiteral("MINE") << QStringLiteral(" me@x ") << QStringLiteral("before");
        // Text is gathered from nested elements too, while the comment and the processing
        // instruction add nothing: a, b, c and d give abcd. CDATA is taken literally, and the
        // separate blank after it is dropped.
        QTest::newRow("all the text inside a field")
            << entry.arg(QStringLiteral("<sendMailAccount>a<!--c-->b<i>c</i><?pi x?>d</sendMailAccount>"
                                        "<sendSever><![CDATA[<s>]]> </sendSever>"))
            << QStringLiteral("MINE") << QStringLiteral("abcd") << QStringLiteral("<s>");
        // A tag that holds nothing but blanks clears its field, unlike an absent tag. The no-break
        // space written as 160 counts as a blank here.
        QTest::newRow("a field of blanks is empty")
            << entry.arg(QStringLiteral("<sendMailAccount> &#32; </sendMailAccount><sendSever>&#160;</sendSever>"))
            << QStringLiteral("MINE") << QString() << QString();
        // Fields are taken over as the entries are read, so when none matches the wanted product
        // the record ends with the other product's values, productPID included.
        QTest::newRow("another product's entry first")
            << QStringLiteral("<root><entry><sendMailAccount>other@x</sendMailAccount><productPID>OTHER</productPID>"
                              "<sendSever>other.smtp</sendSever></entry></root>")
            << QStringLiteral("OTHER") << QStringLiteral("other@x") << QStringLiteral("before");
        // The comment is the first child of the root, so reading ends before the entry and the
        // record does not change, although the reply is well-formed.
        QTest::newRow("entries end at the first that is not an element")
            << QStringLiteral("<root><!-- list --><entry><productPID>MINE</productPID>"
                              "<sendMailAccount>me@x</sendMailAccount></entry></root>")
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        // Tags are compared with their prefix, and the undeclared prefix does not make the reply
        // invalid: the plain field after it is still taken.
        QTest::newRow("a prefixed tag is another tag")
            << entry.arg(QStringLiteral("<x:sendMailAccount>p</x:sendMailAccount><sendSever>s</sendSever>"))
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("s");
        QTest::newRow("declared entity") << QStringLiteral("<!DOCTYPE root [<!ENTITY host \"smtp.x\">]>")
                                                + entry.arg(QStringLiteral("<sendSever>&host;</sendSever>"))
                                         << QStringLiteral("MINE") << QStringLiteral("before")
                                         << QStringLiteral("smtp.x");
        // A reference to an unknown entity is left out and the text around it joined, so me and x
        // give mex, and the reply is still accepted.
        QTest::newRow("undeclared entity")
            << entry.arg(QStringLiteral("<sendMailAccount>me&nbsp;x</sendMailAccount>")) << QStringLiteral("MINE")
            << QStringLiteral("mex") << QStringLiteral("before");
        // The reference to the file adds nothing, so a and b end up side by side and no content of
        // the file appears.
        QTest::newRow("external entity, never read")
            << QStringLiteral("<!DOCTYPE root [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>")
                   + entry.arg(QStringLiteral("<sendMailAccount>a&e;b</sendMailAccount>"))
            << QStringLiteral("MINE") << QStringLiteral("ab") << QStringLiteral("before");
        // The innermost entity has 9 characters and each of the 8 levels repeats the one below ten
        // times, so a short document would expand to 900 million characters. It must be refused,
        // not expanded.
        QString bomb = QStringLiteral("<!DOCTYPE root [<!ENTITY l0 \"lollollol\">");
        for (int i = 1; i <= 8; ++i)
            bomb += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10));
        bomb += QStringLiteral("]>") + entry.arg(QStringLiteral("<sendMailAccount>&l8;</sendMailAccount>"));
        QTest::newRow("entity expansion bomb")
            << bomb << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        // Each entity refers to the other, so expanding them would not end; the reply counts as
        // broken.
        QTest::newRow("entities defined by each other")
            << QStringLiteral("<!DOCTYPE root [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>")
                   + entry.arg(QStringLiteral("<sendMailAccount>&a;</sendMailAccount>"))
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        // The matching entry is complete before the error comes, yet it must not be applied: a
        // reply takes effect as a whole or not at all.
        QTest::newRow("broken after the entry")
            << QStringLiteral("<root><entry><productPID>MINE</productPID><sendMailAccount>new</sendMailAccount>"
                              "</entry><entry></root>")
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        // XML allows one document element, so the extra root makes the reply invalid even though
        // the entry before it is fine.
        QTest::newRow("a second document element")
            << entry.arg(QStringLiteral("<sendMailAccount>new</sendMailAccount>")) + QStringLiteral("<root/>")
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        QTest::newRow("a character XML does not allow")
            << entry.arg(QStringLiteral("<sendMailAccount>a%1b</sendMailAccount>").arg(QChar(0x1)))
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
        QTest::newRow("empty reply") << QString() << QStringLiteral("MINE") << QStringLiteral("before")
                                     << QStringLiteral("before");
        // Far below the download's size cap, far deeper than any settings file.
        QTest::newRow("nested a hundred thousand deep")
            << entry.arg(QStringLiteral("<sendMailAccount>%1new%2</sendMailAccount>")
                             .arg(QStringLiteral("<i>").repeated(100000), QStringLiteral("</i>").repeated(100000)))
            << QStringLiteral("MINE") << QStringLiteral("before") << QStringLiteral("before");
    }
    void mailSettingsReplies()
    {
        QFETCH(QString, xml);
        QFETCH(QString, pid);
        QFETCH(QString, account);
        QFETCH(QString, server);
        // Keeps each row below the download's size cap, so a refusal seen here belongs to the
        // parser. The deepest row has about 700000 characters of nested tags.
        QVERIFY(xml.size() < CToolClass::kMailSettingsMaxBytes);
        m_pTool->SetProductPid(QStringLiteral("MINE"));
        // The instance is shared between rows, so each run first fills the fields again; otherwise
        // a row would see what the previous one left.
        m_pTool->ParseMailSettings(QStringLiteral("<root><entry><productPID>MINE</productPID><sendMailAccount>before"
                                                  "</sendMailAccount><sendSever>before</sendSever></entry></root>"));
        // Confirms that the starting record was taken, without which an unchanged record would
        // prove nothing.
        QCOMPARE(m_pTool->GetMailSettings().sendSever, QStringLiteral("before"));
        m_pTool->ParseMailSettings(xml);
        const STMailSettings s = m_pTool->GetMailSettings();
        QCOMPARE(s.productPID, pid);
        QCOMPARE(s.sendMailAccount, account);
        QCOMPARE(s.sendSever, server);
    }

    // The download has a size cap and a redirect rule; a failed one leaves the record as it
    // was and logs why.
    void mailSettingsDownload_data()
    {
        // The kind is an index into the list of replies in the case itself, so rows and list have
        // to be changed together.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("account");
        // An empty reason means the download should succeed, and the log is then not looked at.
        QTest::addColumn<QByteArray>("reason"); // in the log line of a failure
        QTest::newRow("good reply") << 0 << QStringLiteral("me@x") << QByteArray();
        QTest::newRow("reply over the cap") << 1 << QString() << QByteArray("over the size cap of 1048576 bytes");
        QTest::newRow("server error") << 2 << QString() << QByteArray("HTTP status 500");
        // This reason is the tail of the prefix the case searches for, so the row asks for a
        // logged failure without fixing the wording of the network error.
        QTest::newRow("broken reply") << 3 << QString() << QByteArray("download failed: ");
        QTest::newRow("redirect loop") << 4 << QString() << QByteArray("redirect refused");
        QTest::newRow("redirect to another scheme") << 5 << QString() << QByteArray("redirect refused");
        QTest::newRow("redirect followed") << 6 << QStringLiteral("me@x") << QByteArray();
    }
    void mailSettingsDownload()
    {
        QFETCH(int, kind);
        QFETCH(QString, account);
        QFETCH(QByteArray, reason);
        CTestHttpServer server;
        QVERIFY(server.start());
        const QByteArray xml("<root><entry><productPID>MINE</productPID><sendMailAccount>me@x</sendMailAccount>"
                             "</entry></root>");
        // The position in this list is the kind named by the data rows, so the order matters. The
        // fifth reply redirects to the very path it is served from, which makes the loop.
        const QList<STResponse> replies{
            STResponse::Ok(xml, "text/xml"),
            // parses fine when read whole, so only the cap refuses it
            STResponse::Ok(
                QByteArray(xml).insert(6, "<!--" + QByteArray(int(CToolClass::kMailSettingsMaxBytes), 'x') + "-->"),
                "text/xml"),
            STResponse::Status(500, xml),
            STResponse::Malformed("HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n<root>"),
            STResponse::Redirect(302, "/files/public/emailinfo.xml"),
            STResponse::Redirect(302, "ftp://127.0.0.1/emailinfo.xml"), STResponse::Redirect(302, "/moved.xml")};
        server.setRoute("GET", QStringLiteral("/files/public/emailinfo.xml"), replies.at(kind));
        // Always answers well, and is reached just through the last reply's redirect.
        server.setRoute("GET", QStringLiteral("/moved.xml"), STResponse::Ok(xml, "text/xml"));
        // Set before the new instance is made and cleared after the fetch, so the test server is
        // in force whether the variable is read at creation or at download.
        qputenv("CANTORA_CONFIG_ORIGIN", server.origin().toUtf8());
        // A new instance starts with an empty record, which is what the failing rows expect to
        // find afterwards.
        delete m_pTool;
        m_pTool = CToolClass::GetInstance(nullptr);
        m_pTool->SetProductPid(QStringLiteral("MINE"));
        m_pTool->FetchMailSettings();
        qunsetenv("CANTORA_CONFIG_ORIGIN");
        // The server was really asked, so an unchanged record is not the result of a request that
        // never left.
        QVERIFY(server.requestCount() >= 1);
        QCOMPARE(m_pTool->GetMailSettings().sendMailAccount, account);
        if (!reason.isEmpty()) {
            QFile log(LogFilePath());
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray text = log.readAll();
            // The log also holds failures from earlier rows, so the search starts at the last
            // failure line and looks for the reason from there on.
            const int line = text.lastIndexOf("CToolClass::FetchMailSettings:download failed: ");
            QVERIFY2(line >= 0 && text.indexOf(reason, line) > 0, text.right(300).constData());
        }
    }

    void urlTable()
    {
        // Before the database is opened a table lookup answers false instead of failing, so this
        // check has to come first.
        QVERIFY(!m_pTool->TableExists(QStringLiteral("urltable")));
        QVERIFY(m_pTool->OpenUrlDatabase());
        // Through the module that alone links Qt Sql.
        QVERIFY(UrlTableModule::IsLoaded());
        QVERIFY(QFile::exists(m_appDir.filePath(QStringLiteral("Data.db"))));
        QVERIFY(m_pTool->TableExists(QStringLiteral("urltable")));
        QVERIFY(!m_pTool->TableExists(QStringLiteral("nothing")));
        // Creating the table again when it already exists succeeds, so callers need not check for
        // it first.
        QVERIFY(m_pTool->CreateUrlTable());
    }
};

// Makes a full application object, which the pixmaps, the label and the progress bar used by the
// cases require.
QTEST_MAIN(TestToolServices)
#include "tst_toolservices.moc"
