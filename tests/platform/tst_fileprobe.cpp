// Regular files opened without blocking: every kind of entry a path may name, and the ASCII
// alias of an open file that a library opening by name is handed.
#include "platform/FileProbe.h"

#include "EntryKinds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kContent("some bytes\n");

} // namespace

class TestFileProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString& name : {QStringLiteral("plain.txt"), QStringLiteral("Lied für dich ♪.mp3")}) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(kContent), qint64(kContent.size()));
        }
        QVERIFY(QFile::link(Path("nowhere"), Path("dangling")));
        // Opening the pipe for reading the usual way would wait forever.
        QVERIFY(MakeOtherEntryKinds(m_dir.path(), Path("plain.txt")));
    }

    void entries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("regular");
        QTest::addColumn<bool>("absentOrRegular");
        QTest::newRow("regular file") << "plain.txt" << true << true;
        QTest::newRow("non-ASCII name") << "Lied für dich ♪.mp3" << true << true;
        QTest::newRow("link to a regular file") << "link" << true << true;
        QTest::newRow("dangling link") << "dangling" << false << true;
        QTest::newRow("missing") << "missing" << false << true;
        QTest::newRow("folder") << "folder" << false << false;
        QTest::newRow("named pipe") << "pipe" << false << false;
        QTest::newRow("device") << "/dev/null" << false << false;
    }

    void entries()
    {
        QFETCH(QString, name);
        QFETCH(bool, regular);
        QFETCH(bool, absentOrRegular);
        const QString path = name.startsWith(QLatin1Char('/')) ? name : Path(name);

        QCOMPARE(Platform::IsReadableRegularFile(path), regular);
        QCOMPARE(Platform::IsAbsentOrRegularFile(path), absentOrRegular);

        QFile file;
        QString error;
        QCOMPARE(Platform::OpenRegularFileForReading(file, path, &error), regular);
        if (regular) {
            QCOMPARE(file.readAll(), kContent);
        } else {
            QVERIFY(!file.isOpen());
            QVERIFY(!error.isEmpty());
        }

        const Platform::OpenRegularFile open(path);
        QCOMPARE(open.IsOpen(), regular);
        const std::string alias = open.AliasPath();
        QCOMPARE(alias.empty(), !regular);
        if (!regular)
            return;
        // Plain ASCII whatever the file's own name, and it names the same file.
        for (const char c : alias)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        QCOMPARE(open.WideAliasPath(), std::wstring(alias.begin(), alias.end()));
        QFile byAlias(QString::fromStdString(alias));
        QVERIFY(byAlias.open(QIODevice::ReadOnly));
        QCOMPARE(byAlias.readAll(), kContent);
    }

    // The alias goes with the object: the descriptor is closed, not left behind.
    void aliasEndsWithTheObject()
    {
        std::string alias;
        {
            const Platform::OpenRegularFile open(Path("plain.txt"));
            QVERIFY(open.IsOpen());
            alias = open.AliasPath();
            QVERIFY(QFile::exists(QString::fromStdString(alias)));
        }
        QVERIFY(!QFile::exists(QString::fromStdString(alias)));
        QVERIFY(!Platform::OpenRegularFile(QString()).IsOpen());
    }
};

QTEST_GUILESS_MAIN(TestFileProbe)
#include "tst_fileprobe.moc"
