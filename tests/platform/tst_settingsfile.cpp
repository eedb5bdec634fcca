// Settings files read whole by QSettings: read once through a checked descriptor within a cap,
// and replaced whole; anything else in their place is left exactly as it is.
#include "platform/UserSettingsFile.h"

#include "EntryKinds.h"
#include "NamedPipe.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kCap = 256;
const QByteArray kContent = "[General]\nkept=1\n";

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What is at the path, without following a link: kind, inode and size.
QString Entry(const QString& path)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 %2 %3").arg(info.st_mode & S_IFMT).arg(info.st_ino).arg(info.st_size);
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CNamedPipe> m_pipe; // rescues an open that would block, and says so

    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteBytes(Path("plain.conf"), kContent));
        QVERIFY(WriteBytes(Path("over-cap.conf"), kContent + QByteArray(int(kCap), ';')));
        // Sparse: eight gigabytes that take no room.
        QVERIFY(WriteBytes(Path("huge.conf"), kContent));
        QVERIFY(::truncate(QFile::encodeName(Path("huge.conf")).constData(), 8LL << 30) == 0);
        QVERIFY(MakeOtherEntryKinds(m_dir.path(), Path("plain.conf")));
        QVERIFY(QDir(m_dir.path()).remove(QStringLiteral("pipe")));
        m_pipe = std::make_unique<CNamedPipe>(Path("pipe"));
        QVERIFY(m_pipe->made());
        QVERIFY(QFile::link(Path("pipe"), Path("link-to-pipe")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Path("endless")));
    }

    void cleanupTestCase()
    {
        QVERIFY2(!m_pipe->rescued(), "the pipe was opened");
        QVERIFY(m_pipe->stillThere());
    }

    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refuseLinks");
        QTest::addColumn<QString>("refusal"); // empty: read
        QTest::addColumn<bool>("kept");       // "kept=1" read
        QTest::newRow("regular file") << "plain.conf" << false << QString() << true;
        QTest::newRow("link to it") << "link" << false << QString() << true;
        QTest::newRow("nothing there") << "absent.conf" << false << QString() << false;
        QTest::newRow("named pipe") << "pipe" << false << "not a regular file" << false;
        QTest::newRow("link to a pipe") << "link-to-pipe" << false << "not a regular file" << false;
        QTest::newRow("folder") << "folder" << false << "not a regular file" << false;
        QTest::newRow("endless device") << "endless" << false << "not a regular file" << false;
        QTest::newRow("past the cap") << "over-cap.conf" << false << "larger than 256 bytes (273 bytes)" << false;
        QTest::newRow("eight gigabytes") << "huge.conf" << false << "larger than 256 bytes (8589934592 bytes)" << false;
        QTest::newRow("link where links are refused") << "link" << true << "a link" << false;
    }
    void read()
    {
        QFETCH(QString, name);
        QFETCH(bool, refuseLinks);
        QFETCH(QString, refusal);
        QFETCH(bool, kept);
        QString refused = QStringLiteral("not cleared");
        const std::unique_ptr<QSettings> settings =
            Platform::ReadSettingsFile(Path(name), kCap, &refused,
                                       refuseLinks ? Platform::SettingsLinks::Refuse : Platform::SettingsLinks::Follow);
        QCOMPARE(settings->value(QStringLiteral("kept")).toString(), kept ? QStringLiteral("1") : QString());
        if (refusal.isEmpty())
            QCOMPARE(refused, QString());
        else
            QCOMPARE(refused, refusal + QStringLiteral(", left alone: ") + Path(name));
    }

    // A save that cannot read the file writes nothing: the entry stays as it was.
    void writeLeavesRefusedAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("link to a pipe") << "link-to-pipe";
        QTest::newRow("folder") << "folder";
        QTest::newRow("past the cap") << "over-cap.conf";
        QTest::newRow("eight gigabytes") << "huge.conf";
    }
    void writeLeavesRefusedAlone()
    {
        QFETCH(QString, name);
        const QString before = Entry(Path(name));
        QString error;
        QVERIFY(!Platform::WriteSettingsFile(
            Path(name), [](QSettings& settings) { settings.setValue(QStringLiteral("new"), 2); }, kCap, &error));
        QVERIFY2(error.endsWith(QStringLiteral(", left alone: ") + Path(name)), qPrintable(error));
        QCOMPARE(Entry(Path(name)), before);
    }

    // The file is replaced whole by a new one (never rewritten in place), keeps its mode and
    // the keys the change does not touch, and nothing else is left in its folder.
    void writeReplacesWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("own.conf"));
        QVERIFY(WriteBytes(path, kContent));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const QString before = Entry(path);
        QVERIFY(Platform::WriteSettingsFile(
            path, [](QSettings& settings) { settings.setValue("new", 2); }, kCap));
        QVERIFY(Entry(path) != before);
        struct stat info
        {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("own.conf")});
        const std::unique_ptr<QSettings> settings = Platform::ReadSettingsFile(path, kCap);
        QCOMPARE(settings->value("kept").toInt(), 1);
        QCOMPARE(settings->value("new").toInt(), 2);

        // A change that would take the file past the cap is not saved: it could never be read.
        const QString full = Entry(path);
        QString error;
        QVERIFY(!Platform::WriteSettingsFile(
            path, [](QSettings& settings) { settings.setValue("big", QString(int(kCap), QLatin1Char('x'))); }, kCap,
            &error));
        QVERIFY2(error.contains(QStringLiteral("larger than 256 bytes")), qPrintable(error));
        QCOMPARE(Entry(path), full);
    }

    // With no usable temporary folder the change is made beside the file, and nothing of it
    // is left there.
    void writeWithoutATemporaryFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("own.conf"));
        const QByteArray saved = qgetenv("TMPDIR");
        // A file where the folder should be: no folder can be made in it, not even by root.
        qputenv("TMPDIR", QFile::encodeName(Path(QStringLiteral("plain.conf"))));
        const bool written = Platform::WriteSettingsFile(
            path, [](QSettings& settings) { settings.setValue("new", 2); }, kCap);
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
        QVERIFY(written);
        QCOMPARE(Platform::ReadSettingsFile(path, kCap)->value("new").toInt(), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("own.conf")});
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
