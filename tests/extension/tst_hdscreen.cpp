#include "WindowAdaptation/HDScreenDecision.h"
#include "ExtensionCommon.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

class TestHDScreen : public QObject
{
    Q_OBJECT

private:
    static QVariantMap MainProgramOptions()
    {
        return {{QStringLiteral("windowWidth"), 1200},
                {QStringLiteral("windowHeight"), 800},
                {QStringLiteral("expectedRatio"), 1.0},
                {QStringLiteral("syncRatio"), true},
                {QStringLiteral("withoutQt"), false}};
    }

private slots:
    void decision_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("workArea");
        QTest::addColumn<bool>("qtScaling");
        QTest::addColumn<QString>("factor"); // empty: QT_SCALE_FACTOR untouched
        QTest::addColumn<bool>("deleteFile");
        QTest::addColumn<bool>("writeFile");

        const QVariantMap main = MainProgramOptions();
        QTest::newRow("150 % on 1920x1040 steps down to 1.25")
            << main << 144.0 << QSize(1920, 1040) << false << "1.250000" << true << true;
        QTest::newRow("100 % on 1920x1040 uses Qt's scaling")
            << main << 96.0 << QSize(1920, 1040) << true << QString() << false << false;
        QTest::newRow("empty options at 96 dpi on 1280x960")
            << QVariantMap() << 96.0 << QSize(1280, 960) << true << QString() << false << false;
        QTest::newRow("withoutQt at 96 dpi: 1.000000, file deleted, not written")
            << QVariantMap{{QStringLiteral("withoutQt"), true}} << 96.0 << QSize(1920, 1080) << false << "1.000000"
            << true << false;
        QTest::newRow("ignoreSystemFactor: plain 1")
            << QVariantMap{{QStringLiteral("ignoreSystemFactor"), true}, {QStringLiteral("syncRatio"), true}} << 144.0
            << QSize(1920, 1040) << false << "1" << true << false;
        QTest::newRow("fits at 1.5 but not at 2: stays, no file")
            << main << 144.0 << QSize(2000, 1300) << false << "1.500000" << true << false;
        QTest::newRow("2.5 fitting nowhere stops at 1.0")
            << main << 240.0 << QSize(800, 600) << false << "1.000000" << true << true;
        QTest::newRow("1.3 can end at 1.05")
            << main << 124.8 << QSize(1000, 700) << false << "1.050000" << true << true;
        QTest::newRow("72 dpi counts as 100 %")
            << main << 72.0 << QSize(1920, 1080) << true << QString() << false << false;
        QTest::newRow("no syncRatio: factor lowered, no file")
            << QVariantMap{{QStringLiteral("windowWidth"), 1200}, {QStringLiteral("windowHeight"), 800}} << 144.0
            << QSize(1920, 1040) << false << "1.250000" << true << false;
        QTest::newRow("expectedRatio shrinks the work area")
            << QVariantMap{{QStringLiteral("windowWidth"), 1200},
                           {QStringLiteral("windowHeight"), 800},
                           {QStringLiteral("expectedRatio"), 0.5}}
            << 96.0 << QSize(1920, 1080) << false << "1.000000" << true << false;
        QTest::newRow("unconvertible width reads as 0")
            << QVariantMap{{QStringLiteral("windowWidth"), QStringLiteral("wide")}} << 96.0 << QSize(1280, 960) << true
            << QString() << false << false;
    }
    void decision()
    {
        QFETCH(QVariantMap, options);
        QFETCH(double, dpi);
        QFETCH(QSize, workArea);
        QFETCH(bool, qtScaling);
        QFETCH(QString, factor);
        QFETCH(bool, deleteFile);
        QFETCH(bool, writeFile);

        const STHDScreenDecision d =
            DecideHDScreen(STHDScreenOptions::FromMap(options), dpi, workArea.width(), workArea.height());
        QCOMPARE(d.enableQtScaling, qtScaling);
        QCOMPARE(d.setScaleFactor, !factor.isEmpty());
        QCOMPARE(d.scaleFactorText, factor);
        QCOMPARE(d.deleteFactorFile, deleteFile);
        QCOMPARE(d.writeFactorFile, writeFile);
    }

    void logOfTheWorkedExample()
    {
        const STHDScreenDecision d = DecideHDScreen(STHDScreenOptions::FromMap(MainProgramOptions()), 144, 1920, 1040);
        QCOMPARE(d.log, (QStringList{QStringLiteral("SystemDPI: 144.000000 SystemScaleFactor: 1.500000"),
                                     QStringLiteral("availableGeometry 1920 1040 1.000000"),
                                     QStringLiteral("set QT_SCALE_FACTOR=1.250000")}));
    }

    void factorFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/factor.tmp");
        const STHDScreenDecision lowered =
            DecideHDScreen(STHDScreenOptions::FromMap(MainProgramOptions()), 144, 1920, 1040);
        QVERIFY(ApplyFactorFile(lowered, dir.path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("1.250000"));
        f.close();

        // A decision that deletes without writing removes it.
        const STHDScreenDecision withoutQt =
            DecideHDScreen(STHDScreenOptions::FromMap({{QStringLiteral("withoutQt"), true}}), 96, 1920, 1080);
        QVERIFY(ApplyFactorFile(withoutQt, dir.path()));
        QVERIFY(!QFile::exists(path));

        // Qt's own scaling leaves an existing file alone.
        QVERIFY(ApplyFactorFile(lowered, dir.path()));
        const STHDScreenDecision qtScaling = DecideHDScreen(STHDScreenOptions(), 96, 1920, 1080);
        QVERIFY(ApplyFactorFile(qtScaling, dir.path()));
        QVERIFY(QFile::exists(path));

        // An unwritable folder is reported, not a crash.
        QVERIFY(!ApplyFactorFile(lowered, dir.path() + QStringLiteral("/missing/folder")));
    }

    void helpers()
    {
        QCOMPARE(ZQExtension::DoubleToFixedString(1.25), QStringLiteral("1.250000"));
        QCOMPARE(ZQExtension::DoubleToFixedString(1.0), QStringLiteral("1.000000"));
        QVERIFY(!IsHDWidth(2500));
        QVERIFY(IsHDWidth(2560));
        QVERIFY(ZQExtension::GetAppDir().endsWith(QLatin1Char('/')));
    }

    void exportsByName()
    {
        QLibrary lib(QStringLiteral(CANTORA_BIN_DIR "/ZQBaseExtension"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        for (const char* name : {"EnableHDScreenSupport", "GetAppVersion", "GetBusinessData", "GetSystemVersion",
                                 "IsHDScreen", "ModifyStyleSheet", "SetModifyFunc"})
            QVERIFY2(lib.resolve(name), name);
        // Nothing else leaks out.
        QVERIFY(!lib.resolve("DecideHDScreen"));
    }
};

QTEST_GUILESS_MAIN(TestHDScreen)
#include "tst_hdscreen.moc"
