// A host other than the program, in a folder of its own with the library and its two files.
#include "TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

// Checks the library from outside: a separate process loads it, and its whole output is compared
// at once.
class TestAnyHost : public QObject
{
    Q_OBJECT

private slots:
    void everyExportThroughResolve()
    {
        QTemporaryDir dir;
        // QFile::copy carries the permissions over, so the copied host can still be executed. It
        // fails if the target exists.
        const auto copy = [&dir](const QString& from, const QString& name) {
            return QFile::copy(from, dir.filePath(name));
        };
        QVERIFY(copy(QStringLiteral(EXTENSION_HOST), QStringLiteral("extension_host")));
        QVERIFY(
            copy(TestPaths::BinPath(QStringLiteral("libZQBaseExtension.so")), QStringLiteral("libZQBaseExtension.so")));
        QVERIFY(copy(TestPaths::SourcePath(QStringLiteral("resources/bin/productInfo.xml")),
                     QStringLiteral("productInfo.xml")));
        {
            // The enclosing block closes both files, and so writes them out, before the host
            // starts.
            QFile ini(dir.filePath(QStringLiteral("StyleSheetConfig.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // %1 takes the font family, so Japanese yields QWidget{font-family:Meiryo;}. There is
            // no section for Korean.
            ini.write("[Japanese]\nFontFamily=Meiryo\n[Common]\nTemplateQss=QWidget{font-family:%1;}\n");
            QFile sheet(dir.filePath(QStringLiteral("host.qss")));
            QVERIFY(sheet.open(QIODevice::WriteOnly));
            // Only the "b" between the markers is to be replaced; the markers, "a" and "c" must
            // survive.
            sheet.write("a/*font_area_begin*/b/*font_area_end*/c");
        }

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The host has to work without a display, and no inherited library path may lead the
        // loader to another folder.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        host.setProcessEnvironment(env);
        host.start(dir.filePath(QStringLiteral("extension_host")), {});
        // False after 60 seconds, or when the host could not be started.
        QVERIFY(host.waitForFinished(60000));
        // Exit code 3 means the library did not load and 4 that an export is missing; the host's
        // stderr says which.
        QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
                 host.readAllStandardError().constData());
        // Keys 10000 and 10008 lie just outside the answered range and pin down both ends. The
        // system name is asked of Qt here, so the test does not depend on the machine.
        const QByteArray expected =
            "IsHDScreen=false\n"
            "GetAppVersion=0 1.0.0.1\n"
            "GetBusinessData(10000)=0 \n"
            "GetBusinessData(10001)=1 10081\n"
            "GetBusinessData(10002)=1 Cantora\n"
            "GetBusinessData(10003)=1 Welbrix Cantora\n"
            "GetBusinessData(10004)=1 AI covers of your favourite songs\n"
            "GetBusinessData(10005)=1 Welbrix\n"
            "GetBusinessData(10006)=1 support@welbrix.com\n"
            "GetBusinessData(10007)=1 crash@welbrix.com\n"
            "GetBusinessData(10008)=0 \n"
            "GetSystemVersion=0 "
            + QSysInfo::prettyProductName().toUtf8()
            + "\n"
              "SetModifyFunc=Korean\n"
              "ModifyStyleSheet=a/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/c\n";
        QCOMPARE(host.readAllStandardOutput(), expected);
        dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo("kept %s", qPrintable(dir.path()));
    }
};

// Runs with a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestAnyHost)
#include "tst_anyhost.moc"
