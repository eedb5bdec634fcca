#include "TempAppFolder.h"
#include "UserSettings.h"

#include <QDir>
#include <QFile>
#include <QtTest>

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
        QTest::newRow("separators") << QStringLiteral("../../etc/passwd") << QStringLiteral(".mp3")
                                    << QStringLiteral("_.._etc_passwd.mp3");
        QTest::newRow("dot-dot") << QStringLiteral("..") << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("leading dots") << QStringLiteral("...hidden") << QStringLiteral(".mp3")
                                      << QStringLiteral("hidden.mp3");
        QTest::newRow("backslashes") << QStringLiteral("a\\b") << QStringLiteral(".mp3") << QStringLiteral("a_b.mp3");
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\x01") << QStringLiteral(".mp3") << QStringLiteral("a_b_c_.mp3");
        QTest::newRow("empty") << QString() << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral(".mp3") << QStringLiteral("file.mp3");
        QTest::newRow("percent signs stay text")
            << QStringLiteral("100%2 %1") << QStringLiteral(".mp3") << QStringLiteral("100%2 %1.mp3");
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
        QVERIFY(!name.startsWith(QLatin1Char('.')));
        QCOMPARE(QFileInfo(folder + name).absolutePath(), QDir(app.appDir()).absolutePath());
    }

    void percentNamesCountUpWithoutMangling()
    {
        CTempAppFolder app;
        QVERIFY(app.writeFile(QStringLiteral("app/a%2b.mp3"), "x"));
        QCOMPARE(MakeUniqueFileName(app.appDir() + QStringLiteral("/"), QStringLiteral("a%2b"), QStringLiteral(".mp3")),
                 QStringLiteral("a%2b(2).mp3"));
    }

    void longNamesFitTheFileSystem()
    {
        CTempAppFolder app;
        const QString name =
            MakeUniqueFileName(app.appDir() + QStringLiteral("/"), QString(400, QChar(0x00e9)), QStringLiteral(".mp3"));
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(app.writeFile(QStringLiteral("app/") + name, "x"));
    }

    void fileBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows path, two dots") << QStringLiteral("C:\\Music\\a.b.mp3") << QStringLiteral("a.b");
        QTest::newRow("no extension") << QStringLiteral("C:/Music/readme") << QStringLiteral("readme");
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

    void unwritableFileIsReported()
    {
        CTempAppFolder app;
        // A folder where the file should be makes the write fail.
        QVERIFY(QDir().mkpath(app.path(QStringLiteral("app/userLocal.ini"))));
        QVERIFY(
            !WriteUserLocal(QStringLiteral("IPCountryCode"), {{QStringLiteral("CountryCode"), QStringLiteral("DE")}}));
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
