/*
 * Tests CTempAppFolder, which redirects the home folder, the XDG folders, the settings and the
 * executable folder into a temporary tree while it lives. The tests snapshot the environment,
 * create the fixture in an inner scope and compare again once its destructor has run. Whether the
 * tree survives a failing test is checked in a child process, since a failure provoked here would
 * fail this test as well.
 */
#include "TempAppFolder.h"
#include "TestPaths.h"

#include "platform/AppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

const char* const Variables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_MUSIC_DIR", "XDG_DOWNLOAD_DIR"};

QMap<QByteArray, QByteArray> Snapshot()
{
    QMap<QByteArray, QByteArray> values;
    // qgetenv gives an empty array for an unset variable as well as for an empty one. The marker
    // keeps the two apart, so a variable restored as empty instead of absent is noticed.
    for (const char* name : Variables)
        values.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray("<unset>"));
    return values;
}

QString SettingsFile()
{
    // Asks a fresh QSettings each time, so the result follows the folder in force at the moment of
    // the call.
    return QSettings(QStringLiteral("CantoraTestOrg"), QStringLiteral("CantoraTestApp")).fileName();
}

} // namespace

class TempAppFolderSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void pointsEverythingInsideAndRestores();
    void nestedFixturesRestoreInOrder();
    void files();
    void keptOnlyWhenTheTestFails_data();
    void keptOnlyWhenTheTestFails();
};

void TempAppFolderSelfTest::pointsEverythingInsideAndRestores()
{
    // One variable set to something, one absent: both must come back exactly.
    qputenv("XDG_CACHE_HOME", "/nonexistent/cache");
    qunsetenv("XDG_RUNTIME_DIR");
    // Taken after the two changes above, so it holds one set and one absent variable to be
    // restored.
    const QMap<QByteArray, QByteArray> before = Snapshot();
    const QString exeDirBefore = Platform::ExecutableDir();
    const QString settingsBefore = SettingsFile(); // QSettings has fixed its folder by now
    QString root;
    {
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        root = folder.root();
        QVERIFY(QDir(root).exists());
        // The trailing slash stops a sibling with the same beginning from matching: "/tmp/ab"
        // starts with "/tmp/a" but not with "/tmp/a/".
        const QString inside = root + QLatin1Char('/');

        QCOMPARE(Platform::ExecutableDir(), folder.appDir());
        QCOMPARE(QDir::homePath(), folder.homeDir());
        const QList<QStandardPaths::StandardLocation> locations{
            QStandardPaths::HomeLocation,        QStandardPaths::GenericConfigLocation, QStandardPaths::AppDataLocation,
            QStandardPaths::GenericDataLocation, QStandardPaths::CacheLocation,         QStandardPaths::RuntimeLocation,
            QStandardPaths::DownloadLocation,    QStandardPaths::DocumentsLocation,     QStandardPaths::TempLocation,
        };
        for (const auto location : locations) {
            const QString where = QStandardPaths::writableLocation(location);
            if (location == QStandardPaths::TempLocation)
                QVERIFY(!where.startsWith(inside)); // untouched on purpose
            else
                QVERIFY2(where.startsWith(inside), qPrintable(where));
        }
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), folder.musicDir());
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), folder.runtimeDir());
        QVERIFY2(SettingsFile().startsWith(folder.configDir() + QLatin1Char('/')), qPrintable(SettingsFile()));
    }
    // The fixture's destructor has run here, so these checks see what it restored.
    QCOMPARE(Snapshot(), before);
    QCOMPARE(Platform::ExecutableDir(), exeDirBefore);
    QCOMPARE(SettingsFile(), settingsBefore);
    QVERIFY(!QDir(root).exists());
}

void TempAppFolderSelfTest::nestedFixturesRestoreInOrder()
{
    const QMap<QByteArray, QByteArray> before = Snapshot();
    const QString exeDirBefore = Platform::ExecutableDir();
    {
        CTempAppFolder outer;
        const QMap<QByteArray, QByteArray> outerValues = Snapshot();
        {
            CTempAppFolder inner;
            QCOMPARE(Platform::ExecutableDir(), inner.appDir());
            QCOMPARE(QDir::homePath(), inner.homeDir());
        }
        // The inner fixture must restore the outer one's values, not those from before both; the
        // checks after the outer scope cover the latter.
        QCOMPARE(Snapshot(), outerValues);
        QCOMPARE(Platform::ExecutableDir(), outer.appDir());
    }
    QCOMPARE(Snapshot(), before);
    QCOMPARE(Platform::ExecutableDir(), exeDirBefore);
}

void TempAppFolderSelfTest::files()
{
    CTempAppFolder folder;
    QVERIFY(folder.writeFile("app/skin/a/b.qss", "QWidget{}"));
    QCOMPARE(folder.readFile("app/skin/a/b.qss"), QByteArray("QWidget{}"));
    QVERIFY(folder.exists("app/skin/a"));
    // A missing file reads as empty, so readFile alone can't tell it from an empty file.
    QCOMPARE(folder.readFile("app/missing"), QByteArray());

    // Paths that would leave the tree are refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("leaves the temporary folder"));
    // writeFile reports a refused path by returning false, while path() below gives an empty
    // string.
    QVERIFY(!folder.writeFile("../escape", "x"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("absolute path"));
    QVERIFY(folder.path("/etc/passwd").isEmpty());

    QVERIFY(folder.copyFromSource("tests/support/TestPaths.h", "app/copied/TestPaths.h"));
    QFile source(TestPaths::SourcePath("tests/support/TestPaths.h"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(folder.readFile("app/copied/TestPaths.h"), source.readAll());
    // A folder is copied with its contents, under the new name.
    QVERIFY(folder.copyFromSource("tests/support_selftest", "app/selftest"));
    QVERIFY(folder.exists("app/selftest/CMakeLists.txt"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no such source file"));
    QVERIFY(!folder.copyFromSource("no/such/file", "app/x"));
}

void TempAppFolderSelfTest::keptOnlyWhenTheTestFails_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("kept");
    QTest::newRow("passing test") << QStringLiteral("passes") << false;
    QTest::newRow("failing test") << QStringLiteral("fails") << true;
}

void TempAppFolderSelfTest::keptOnlyWhenTheTestFails()
{
    QFETCH(QString, function);
    QFETCH(bool, kept);
    QProcess child;
    // Merged, so that the ROOT line and the message about the kept folder are both found,
    // whichever stream they use.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A function name as argument makes Qt Test run only that function.
    child.start(QStringLiteral(CANTORA_TEMPAPPFOLDER_CHILD), {function});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Qt Test's exit code counts the failures: 0 for "passes", 1 for "fails". A wrong result here
    // means the child did not behave as the row assumes.
    QCOMPARE(child.exitCode() != 0, kept);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("ROOT=(.*)\n")).match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const QString root = match.captured(1);
    // The pattern can also match an empty path. QDir would take that as the current directory,
    // which must never reach removeRecursively() below.
    QVERIFY(!root.isEmpty());
    const bool exists = QFileInfo::exists(root + QStringLiteral("/home/evidence.txt"));
    // The child's kept folder is removed before the comparison, because a failing QCOMPARE returns
    // at once and would leave it behind.
    if (exists)
        QDir(root).removeRecursively();
    QCOMPARE(exists, kept);
    // Checked both ways: the message must name the kept folder after a failure and must be absent
    // after a pass.
    QCOMPARE(output.contains(QStringLiteral("its folder is kept: ") + root), kept);
}

QTEST_GUILESS_MAIN(TempAppFolderSelfTest)
#include "tst_TempAppFolder.moc"
