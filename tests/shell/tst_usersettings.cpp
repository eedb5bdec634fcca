/*
 * Checks how a free file name is built from arbitrary text, how a path is reduced to its base
 * name, and how groups of settings are read from and written to userLocal.ini. The cases that
 * touch the disk each create their own CTempAppFolder first, so no case sees another's files. The
 * settings functions take no folder, so that object has to be alive before they are called. Helper
 * paths such as "app/song.mp3" start at the temporary root, while appDir() is the "app" folder
 * inside it.
 */
#include "TempAppFolder.h"
#include "UserSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

// Qt Test runs the private slots one by one. A slot named like a test plus "_data" fills that
// test's table, and the test then runs once per row, so the two names must stay in step.
class TestUserSettings : public QObject
{
    Q_OBJECT

private slots:
    void uniqueNames()
    {
        CTempAppFolder app;
        QVERIFY(app.isValid());
        const QString folder = app.appDir() + QStringLiteral("/");
        QCOMPARE(MakeUniqueFileName(folder, QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song.mp3"));
        // Asking for a name does not reserve it: only a file on disk makes the next call count up.
        // The first duplicate gets (2), not (1).
        QVERIFY(app.writeFile(QStringLiteral("app/song.mp3"), "x"));
        QCOMPARE(MakeUniqueFileName(folder, QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song(2).mp3"));
        QVERIFY(app.writeFile(QStringLiteral("app/song(2).mp3"), "x"));
        QCOMPARE(MakeUniqueFileName(folder, QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song(3).mp3"));
        // A folder without its separator is taken as the same folder.
        QCOMPARE(MakeUniqueFileName(app.appDir(), QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song(3).mp3"));
    }

    void hostileNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        // The leading ".." is dropped and each slash becomes an underscore: "/../etc/passwd" turns
        // into "_.._etc_passwd". The inner dots may stay, since without a separator they lead
        // nowhere.
        QTest::newRow("separators") << QStringLiteral("../../etc/passwd") << QStringLiteral(".mp3")
                                    << QStringLiteral("_.._etc_passwd.mp3");
        // Nothing is left once the dots are gone, so the fallback name "file" steps in, as it does
        // for empty and blank names.
        QTest::newRow("dot-dot") << QStringLiteral("..") << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("leading dots") << QStringLiteral("...hidden") << QStringLiteral(".mp3")
                                      << QStringLiteral("hidden.mp3");
        // Dots and blanks must be stripped together; one pass for each kind would stop at the
        // first character of the other. The extension's leading run likewise comes down to a
        // single dot.
        QTest::newRow("dots between blanks")
            << QStringLiteral(" . . .hidden ") << QStringLiteral(". .mp3") << QStringLiteral("hidden.mp3");
        QTest::newRow("backslashes") << QStringLiteral("a\\b") << QStringLiteral(".mp3") << QStringLiteral("a_b.mp3");
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\x01") << QStringLiteral(".mp3") << QStringLiteral("a_b_c_.mp3");
        QTest::newRow("empty") << QString() << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("percent signs stay text")
            << QStringLiteral("100%2 %1") << QStringLiteral(".mp3") << QStringLiteral("100%2 %1.mp3");
        // The extension is cleaned as well: "./../x" becomes "._.._x", so it cannot bring in a
        // separator behind a harmless base.
        QTest::newRow("hostile extension")
            << QStringLiteral("song") << QStringLiteral("./../x") << QStringLiteral("song._.._x");
        QTest::newRow("no extension") << QStringLiteral("song") << QString() << QStringLiteral("song");
        QTest::newRow("non-ASCII kept") << QString::fromUtf8("Lied \xc3\xbc") << QStringLiteral(".mp3")
                                        << QString::fromUtf8("Lied \xc3\xbc.mp3");
    }
    void hostileNamesStayInTheFolder()
    {
        QFETCH(QString, base);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        CTempAppFolder app;
        const QString folder = app.appDir() + QStringLiteral("/");
        const QString name = MakeUniqueFileName(folder, base, extension);
        QCOMPARE(name, expected);
        QVERIFY(!name.contains(QLatin1Char('/')));
        // A leading dot would hide the file on Unix, and it would also let "." or ".." through.
        QVERIFY(!name.startsWith(QLatin1Char('.')));
        // The parent of the joined path must still be the folder itself; a separator left in the
        // name would move it.
        QCOMPARE(QFileInfo(folder + name).absolutePath(), QDir(app.appDir()).absolutePath());
    }

    // The base holds "%2", which is a place marker to QString::arg(). Putting it into "%1(%2)%3"
    // first and the count afterwards would give "a2b(2).mp3".
    void percentNamesCountUpWithoutMangling()
    {
        CTempAppFolder app;
        QVERIFY(app.writeFile(QStringLiteral("app/a%2b.mp3"), "x"));
        QCOMPARE(MakeUniqueFileName(app.appDir() + QStringLiteral("/"), QStringLiteral("a%2b"), QStringLiteral(".mp3")),
                 QStringLiteral("a%2b(2).mp3"));
    }

    void longNamesFitTheFileSystem_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected"); // empty: only the size is checked
        const int mib = 1 << 20;
        // 400 characters of two bytes each make 800 bytes, so a limit counted in characters would
        // let far too much through.
        QTest::newRow("two-byte characters") << QString(400, QChar(0x00e9)) << QStringLiteral(".mp3") << QString();
        QTest::newRow("1 MiB name") << QString(mib, QLatin1Char('a')) << QStringLiteral(".mp3") << QString();
        // Removing the dots one at a time from the front could move the remaining text a million
        // times; the time limit in the test catches that.
        QTest::newRow("1 MiB of leading dots") << QString(mib, QLatin1Char('.')) + QStringLiteral("song")
                                               << QStringLiteral(".mp3") << QStringLiteral("song.mp3");
        QTest::newRow("1 MiB of dots only")
            << QString(mib, QLatin1Char('.')) << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("1 MiB of three-byte characters")
            << QString(mib, QChar(0x6b4c)) << QStringLiteral(".flac") << QString();
        // Each round adds one character made of two QChars, hence mib / 2 rounds for mib QChars. A
        // cut between the two halves would leave text that UTF-8 cannot carry.
        QString pairs;
        for (int i = 0; i < mib / 2; ++i)
            pairs += QString::fromUtf8("\xf0\x9f\x8e\xb5");
        QTest::newRow("1 MiB of surrogate pairs") << pairs << QStringLiteral(".mp3") << QString();
        // The base has only four characters, so the lower size bound in the test does not apply
        // here; only the upper one does.
        QTest::newRow("1 MiB extension") << QStringLiteral("song") << QString(mib, QLatin1Char('m')) << QString();
    }
    void longNamesFitTheFileSystem()
    {
        QFETCH(QString, base);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        CTempAppFolder app;
        QElapsedTimer timer;
        timer.start();
        const QString name = MakeUniqueFileName(app.appDir() + QStringLiteral("/"), base, extension);
        // The cover rows call this on the GUI thread with server text.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        if (!expected.isEmpty())
            QCOMPARE(name, expected);
        const QByteArray utf8 = name.toUtf8();
        QVERIFY2(utf8.size() <= 255, qPrintable(QString::number(utf8.size())));
        if (expected.isEmpty() && base.size() >= 400)
            QVERIFY2(utf8.size() >= 190, qPrintable(name)); // cut to the limit, not far below it
        // Cut between characters: the name survives a round trip unchanged.
        QCOMPARE(QString::fromUtf8(utf8), name);
        QVERIFY(!name.startsWith(QLatin1Char('.')));
        // The write shows that the file system accepts the name, and it makes the next call
        // collide.
        QVERIFY(app.writeFile(QStringLiteral("app/") + name, "x"));
        // A second file of the same name counts up and still fits.
        const QString second = MakeUniqueFileName(app.appDir() + QStringLiteral("/"), base, extension);
        // The count has to survive the shortening: if it were appended and then cut off again, the
        // taken name would come back.
        QVERIFY(second != name);
        QVERIFY(second.toUtf8().size() <= 255);
        QVERIFY(app.writeFile(QStringLiteral("app/") + second, "x"));
    }

    void linksCountAsTaken_data()
    {
        QTest::addColumn<QString>("target"); // relative to the temporary root
        // An existence check that follows links reports a dangling one as free, and writing to
        // that name would then create the target, here outside the folder.
        QTest::newRow("dangling, out of the folder") << QStringLiteral("outside/stolen.mp3");
        QTest::newRow("dangling, inside the folder") << QStringLiteral("app/missing.mp3");
        QTest::newRow("to a file outside") << QStringLiteral("outside/existing.mp3");
        QTest::newRow("to a folder") << QStringLiteral("outside");
    }
    void linksCountAsTaken()
    {
        QFETCH(QString, target);
        CTempAppFolder app;
        // Provides the targets of the last two rows: the file and the folder that holds it.
        QVERIFY(app.writeFile(QStringLiteral("outside/existing.mp3"), "keep"));
        const QString folder = app.appDir() + QStringLiteral("/");
        QVERIFY(QFile::link(app.path(target), folder + QStringLiteral("song.mp3")));
        QCOMPARE(MakeUniqueFileName(folder, QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song(2).mp3"));
        // A dangling link further up the count is skipped too.
        QVERIFY(QFile::link(app.path(QStringLiteral("outside/other.mp3")), folder + QStringLiteral("song(2).mp3")));
        QCOMPARE(MakeUniqueFileName(folder, QStringLiteral("song"), QStringLiteral(".mp3")),
                 QStringLiteral("song(3).mp3"));
        // Choosing a name must neither create a link's target nor change it.
        QVERIFY(!app.exists(QStringLiteral("outside/stolen.mp3")));
        QCOMPARE(app.readFile(QStringLiteral("outside/existing.mp3")), QByteArray("keep"));
    }

    void fileBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Backslashes separate folders on every platform, and only the part after the last dot is
        // dropped, so "a.b.mp3" gives "a.b".
        QTest::newRow("windows path, two dots") << QStringLiteral("C:\\Music\\a.b.mp3") << QStringLiteral("a.b");
        QTest::newRow("no extension") << QStringLiteral("C:/Music/readme") << QStringLiteral("readme");
        // Without a separator the result is empty, not "song"; callers have to pass a path with a
        // folder.
        QTest::newRow("no folder") << QStringLiteral("song.mp3") << QString();
        QTest::newRow("unix path") << QStringLiteral("/home/u/Music/cover.mp3") << QStringLiteral("cover");
    }
    void fileBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FileBaseName(path), expected);
    }

    void userLocalGroups()
    {
        CTempAppFolder app;
        const QString file = QStringLiteral("app/userLocal.ini");
        // An empty map creates nothing.
        QVERIFY(WriteUserLocal(QStringLiteral("IPCountryCode"), {}));
        QVERIFY(!app.exists(file));
        QVERIFY(ReadUserLocal(QStringLiteral("IPCountryCode")).isEmpty());

        QVERIFY(app.writeFile(file, "[IPCountryCode]\nDebugIp=1.2.3.4\n"));
        // Writing merges into the group: DebugIp, which is not in the map, has to survive, and the
        // entry with the empty key is dropped without failing the call. That leaves the two keys
        // counted below.
        QVERIFY(WriteUserLocal(QStringLiteral("IPCountryCode"), {{QStringLiteral("CountryCode"), QStringLiteral("DE")},
                                                                 {QString(), QStringLiteral("skipped")}}));
        const QMap<QString, QVariant> group = ReadUserLocal(QStringLiteral("IPCountryCode"));
        QCOMPARE(group.value(QStringLiteral("DebugIp")).toString(), QStringLiteral("1.2.3.4"));
        QCOMPARE(group.value(QStringLiteral("CountryCode")).toString(), QStringLiteral("DE"));
        QCOMPARE(group.size(), 2);

        // An empty map leaves an existing file untouched.
        const QByteArray before = app.readFile(file);
        QVERIFY(WriteUserLocal(QStringLiteral("IPCountryCode"), {}));
        QCOMPARE(app.readFile(file), before);

        // UTF-8 values survive the round trip.
        const QString text = QString::fromUtf8("M\xc3\xbcnchen \xe6\x9d\xb1\xe4\xba\xac");
        QVERIFY(WriteUserLocal(QStringLiteral("Other"), {{QStringLiteral("City"), text}}));
        QCOMPARE(ReadUserLocal(QStringLiteral("Other")).value(QStringLiteral("City")).toString(), text);
    }

    // The map must not be empty here, because an empty one returns true without touching the file.
    // A folder in the way also stops a user whom permission bits would not, such as root.
    void unwritableFileIsReported()
    {
        CTempAppFolder app;
        // A folder where the file should be makes the write fail.
        QVERIFY(QDir().mkpath(app.path(QStringLiteral("app/userLocal.ini"))));
        QVERIFY(
            !WriteUserLocal(QStringLiteral("IPCountryCode"), {{QStringLiteral("CountryCode"), QStringLiteral("DE")}}));
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included because the
// Q_OBJECT class is declared in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
