/*
 * Checks how a window's scale factor is decided from options, DPI and work area, using plain
 * numbers instead of a display. The larger table test picks a monitor with PrimaryWorkArea and
 * feeds the size of its work area to DecideHDScreen, so both steps are checked in the order they
 * depend on each other. Another test passes finished decisions to ApplyFactorFile and looks at the
 * file in a temporary folder. The DPI caches belong to the whole process, so their test puts in a
 * source of its own and takes it out at the end. The last test loads the built library and looks
 * up its exports by name.
 */
#include "WindowAdaptation/HDScreenDecision.h"
#include "ExtensionCommon.h"
#include "WindowAdaptation/SystemScale.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <vector>

using OutputList = std::vector<Platform::ScreenOutput>;
// Test columns are stored through Qt's metatype system, so both types must be declared before
// addColumn and QFETCH use them. The macro specialises a Qt template and has to stand outside any
// namespace.
Q_DECLARE_METATYPE(OutputList)
Q_DECLARE_METATYPE(Platform::ScreenRect)

namespace {

// The values are separate bits, so a row can combine them: Connected | Primary is 3, and Output()
// tests each bit on its own.
enum OutputFlag { Connected = 1, Primary = 2 };

// Plain numbers rather than QRect, which cannot hold a rectangle reaching the end of int.
Platform::ScreenRect Rect(int x, int y, int width, int height)
{
    Platform::ScreenRect r;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}

// Turns a rectangle into a list that QCOMPARE can compare and print; on a failure it names the
// first position that differs.
QList<int> Numbers(const Platform::ScreenRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// Without flags the output is connected but not primary. Without a size both millimetre fields are
// -1, which is what an empty QSize holds; rows that leave it out do not check them.
Platform::ScreenOutput Output(const Platform::ScreenRect& geometry, int flags = Connected, QSize mm = QSize())
{
    Platform::ScreenOutput out;
    out.geometry = geometry;
    out.connected = flags & Connected;
    out.primary = flags & Primary;
    out.widthMM = mm.width();
    out.heightMM = mm.height();
    return out;
}

} // namespace

class TestHDScreen : public QObject
{
    Q_OBJECT

private:
    // The 1200 by 800 window behind most of the factors below: it needs 1500 by 1000 at 1.25, 1800
    // by 1200 at 1.5 and 2400 by 1600 at 2.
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
        // 144 / 96 gives 1.5. The window would be 1800 by 1200, too tall for 1040, so the factor
        // drops by 0.25; 1500 by 1000 fits. A lowered factor together with syncRatio is what gets
        // the file written.
        QTest::newRow("150 % on 1920x1040 steps down to 1.25")
            << main << 144.0 << QSize(1920, 1040) << false << "1.250000" << true << true;
        QTest::newRow("100 % on 1920x1040 uses Qt's scaling")
            << main << 96.0 << QSize(1920, 1040) << true << QString() << false << false;
        QTest::newRow("empty options at 96 dpi on 1280x960")
            << QVariantMap() << 96.0 << QSize(1280, 960) << true << QString() << false << false;
        // Compare with the row above: at 96 dpi the factor is 1 either way, but withoutQt rules
        // out Qt's scaling, so the variable is set explicitly. Nothing was lowered, so the old
        // file goes and no new one comes.
        QTest::newRow("withoutQt at 96 dpi: 1.000000, file deleted, not written")
            << QVariantMap{{QStringLiteral("withoutQt"), true}} << 96.0 << QSize(1920, 1080) << false << "1.000000"
            << true << false;
        // The 144 dpi are not used at all. The text is "1", not "1.000000", so this case does not
        // go through the six-digit formatting.
        QTest::newRow("ignoreSystemFactor: plain 1")
            << QVariantMap{{QStringLiteral("ignoreSystemFactor"), true}, {QStringLiteral("syncRatio"), true}} << 144.0
            << QSize(1920, 1040) << false << "1" << true << false;
        // At 1.5 the window takes 1800 by 1200 of 2000 by 1300 and fits, so nothing is lowered. At
        // 2 it would need 2400 by 1600, and Qt's scaling is not chosen.
        QTest::newRow("fits at 1.5 but not at 2: stays, no file")
            << main << 144.0 << QSize(2000, 1300) << false << "1.500000" << true << false;
        // 240 / 96 is 2.5. Even 1200 by 800 is too big for 800 by 600, yet the steps end at 1.0:
        // the factor does not go below that to make the window fit.
        QTest::newRow("2.5 fitting nowhere stops at 1.0")
            << main << 240.0 << QSize(800, 600) << false << "1.000000" << true << true;
        // 124.8 / 96 is 1.3, and one step of 0.25 gives 1.05. That is still too wide at 1260
        // pixels, but another step would land at 0.80, below 1, so the descent ends at 1.05.
        QTest::newRow("1.3 can end at 1.05")
            << main << 124.8 << QSize(1000, 700) << false << "1.050000" << true << true;
        QTest::newRow("72 dpi counts as 100 %")
            << main << 72.0 << QSize(1920, 1080) << true << QString() << false << false;
        // The factor is the same as in the first row. Only writeFactorFile differs, because
        // syncRatio is missing from the options.
        QTest::newRow("no syncRatio: factor lowered, no file")
            << QVariantMap{{QStringLiteral("windowWidth"), 1200}, {QStringLiteral("windowHeight"), 800}} << 144.0
            << QSize(1920, 1040) << false << "1.250000" << true << false;
        // Half of 1920 by 1080 leaves 960 by 540, too small for the window even at 1, so Qt's
        // scaling is refused although the screen runs at 96 dpi.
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
        // An empty text in the table stands for "do not set the variable", so the flag and the
        // text have to agree.
        QCOMPARE(d.setScaleFactor, !factor.isEmpty());
        QCOMPARE(d.scaleFactorText, factor);
        QCOMPARE(d.deleteFactorFile, deleteFile);
        QCOMPARE(d.writeFactorFile, writeFile);
    }

    // The monitor is chosen from the output list and cut to the work area; the decision then
    // sees only that monitor, however wide the desktop of all monitors together is.
    void primaryMonitor_data()
    {
        QTest::addColumn<OutputList>("outputs");
        QTest::addColumn<Platform::ScreenRect>("workArea"); // as the window manager reports it, spanning all monitors
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<Platform::ScreenRect>("monitor");
        QTest::addColumn<Platform::ScreenRect>("usable");
        QTest::addColumn<bool>("qtScaling");
        QTest::addColumn<QString>("factor");

        const Platform::ScreenRect fullHD = Rect(0, 0, 1920, 1080);
        // Unless a row says otherwise, the usable part is where the monitor and the work area
        // overlap. Here that cuts the lower 40 pixels: 1080 becomes 1040.
        QTest::newRow("one monitor, not marked primary")
            << OutputList{Output(fullHD)} << Rect(0, 0, 1920, 1040) << QSize(1920, 1080) << 144.0 << fullHD
            << Rect(0, 0, 1920, 1040) << false << "1.250000";
        QTest::newRow("one monitor marked primary")
            << OutputList{Output(fullHD, Connected | Primary)} << Rect(0, 0, 1920, 1040) << QSize(1920, 1080) << 96.0
            << fullHD << Rect(0, 0, 1920, 1040) << true << QString();
        QTest::newRow("no outputs listed: the whole desktop, as before")
            << OutputList{} << Rect(0, 0, 1920, 1040) << QSize(1920, 1080) << 144.0 << fullHD << Rect(0, 0, 1920, 1040)
            << false << "1.250000";
        QTest::newRow("two side by side, primary on the left")
            << OutputList{Output(fullHD, Connected | Primary), Output(Rect(1920, 0, 1920, 1080))}
            << Rect(0, 0, 3840, 1040) << QSize(3840, 1080) << 144.0 << fullHD << Rect(0, 0, 1920, 1040) << false
            << "1.250000";
        // The work area is 1400 high because of the taller left monitor. Cut to the primary, it
        // keeps that monitor's 1080 lines and its offset of 2560.
        QTest::newRow("two side by side, primary on the right")
            << OutputList{Output(Rect(0, 0, 2560, 1440)), Output(Rect(2560, 0, 1920, 1080), Connected | Primary)}
            << Rect(0, 0, 4480, 1400) << QSize(4480, 1440) << 144.0 << Rect(2560, 0, 1920, 1080)
            << Rect(2560, 0, 1920, 1080) << false << "1.250000";
        // 192 / 96 is 2. On 1920 by 1080 the factors 2, 1.75 and 1.5 all make the window too big;
        // 1.25 needs 1500 by 1000. Measured against the whole 3000 by 1920 desktop, 2 would have
        // fitted.
        QTest::newRow("portrait beside a 1080-pixel primary at 200 %")
            << OutputList{Output(fullHD, Connected | Primary), Output(Rect(1920, 0, 1080, 1920))}
            << Rect(0, 0, 3000, 1880) << QSize(3000, 1920) << 192.0 << fullHD << fullHD << false << "1.250000";
        QTest::newRow("portrait primary beside a landscape one")
            << OutputList{Output(Rect(0, 0, 1080, 1920), Connected | Primary), Output(Rect(1080, 0, 2560, 1440))}
            << Rect(0, 0, 3640, 1880) << QSize(3640, 1920) << 96.0 << Rect(0, 0, 1080, 1920) << Rect(0, 0, 1080, 1880)
            << false << "1.000000";
        QTest::newRow("no primary: the output holding the origin, not the first listed")
            << OutputList{Output(Rect(1280, 0, 1920, 1080)), Output(Rect(0, 0, 1280, 1024))} << Rect(0, 0, 3200, 1080)
            << QSize(3200, 1080) << 144.0 << Rect(0, 0, 1280, 1024) << Rect(0, 0, 1280, 1024) << false << "1.000000";
        // The first listed output is not connected and is passed over. The second starts at x =
        // 100, so it does not hold the origin and is taken as the first connected one.
        QTest::newRow("no primary, nothing at the origin: the first connected")
            << OutputList{Output(Rect(2020, 0, 1280, 1024), 0), Output(Rect(100, 0, 1920, 1080))}
            << Rect(0, 0, 3300, 1080) << QSize(3300, 1080) << 144.0 << Rect(100, 0, 1920, 1080)
            << Rect(100, 0, 1920, 1080) << false << "1.250000";
        // An output can be connected and primary and still have no size. It is skipped, and the
        // search goes on to the third entry, which holds the origin, rather than to the second.
        QTest::newRow("primary switched off: the output holding the origin")
            << OutputList{Output(Platform::ScreenRect(), Connected | Primary), Output(Rect(1920, 0, 2560, 1440)),
                          Output(fullHD)}
            << Rect(0, 0, 4480, 1440) << QSize(4480, 1440) << 144.0 << fullHD << fullHD << false << "1.250000";
        QTest::newRow("every output off: the whole desktop")
            << OutputList{Output(Platform::ScreenRect(), Connected | Primary), Output(Platform::ScreenRect(), 0)}
            << Rect(0, 0, 1920, 1040) << QSize(1920, 1080) << 144.0 << fullHD << Rect(0, 0, 1920, 1040) << false
            << "1.250000";
        QTest::newRow("panel on the primary's left edge")
            << OutputList{Output(fullHD, Connected | Primary)} << Rect(64, 0, 1856, 1080) << QSize(1920, 1080) << 96.0
            << fullHD << Rect(64, 0, 1856, 1080) << true << QString();
        QTest::newRow("work area missing the monitor: the whole monitor")
            << OutputList{Output(fullHD, Connected | Primary), Output(Rect(1920, 0, 1920, 1080))}
            << Rect(1920, 0, 1920, 1040) << QSize(3840, 1080) << 144.0 << fullHD << fullHD << false << "1.250000";
        QTest::newRow("no work area: the whole monitor")
            << OutputList{Output(fullHD, Connected | Primary)} << Platform::ScreenRect() << QSize(1920, 1080) << 144.0
            << fullHD << fullHD << false << "1.250000";
        // The right edge, INT_MAX - 1000 + 1920, does not fit in an int, so the overlap needs
        // wider arithmetic. The work area ends at INT_MAX, which leaves 1000 by 1000; the
        // 1200-wide window does not fit there.
        QTest::newRow("values at the ends of int stay in range")
            << OutputList{Output(Rect(INT_MAX - 1000, INT_MAX - 1000, 1920, 1080), Connected | Primary)}
            << Rect(0, 0, INT_MAX, INT_MAX) << QSize(1920, 1080) << 96.0
            << Rect(INT_MAX - 1000, INT_MAX - 1000, 1920, 1080) << Rect(INT_MAX - 1000, INT_MAX - 1000, 1000, 1000)
            << false << "1.000000";
        // The distance from INT_MIN to the origin is too large for an int. A test for "holds the
        // origin" that wrapped around could wrongly accept this output.
        QTest::newRow("an output at the far negative end: still the one at the origin")
            << OutputList{Output(Rect(INT_MIN, INT_MIN, 1920, 1080)), Output(Rect(0, 0, 1280, 1024))}
            << Rect(0, 0, 1280, 1024) << QSize(1280, 1024) << 96.0 << Rect(0, 0, 1280, 1024) << Rect(0, 0, 1280, 1024)
            << true << QString();
    }
    void primaryMonitor()
    {
        QFETCH(OutputList, outputs);
        QFETCH(Platform::ScreenRect, workArea);
        QFETCH(QSize, desktop);
        QFETCH(double, dpi);
        QFETCH(Platform::ScreenRect, monitor);
        QFETCH(Platform::ScreenRect, usable);
        QFETCH(bool, qtScaling);
        QFETCH(QString, factor);

        const STPrimaryArea area = PrimaryWorkArea(outputs, workArea, Rect(0, 0, desktop.width(), desktop.height()));
        QCOMPARE(Numbers(area.monitor), Numbers(monitor));
        QCOMPARE(Numbers(area.work), Numbers(usable));

        // The decision gets just the width and height; where the monitor lies on the desktop no
        // longer matters here.
        const STHDScreenDecision d =
            DecideHDScreen(STHDScreenOptions::FromMap(MainProgramOptions()), dpi, area.work.width, area.work.height);
        QCOMPARE(d.enableQtScaling, qtScaling);
        QCOMPARE(d.scaleFactorText, factor);
    }

    void primaryMonitorSize()
    {
        const STPrimaryArea area =
            PrimaryWorkArea({Output(Rect(0, 0, 2560, 1440), Connected, QSize(597, 336)),
                             Output(Rect(2560, 0, 1920, 1080), Connected | Primary, QSize(527, 296))},
                            Rect(0, 0, 4480, 1440), Rect(0, 0, 4480, 1440));
        // The size in millimetres comes from the chosen monitor, not from the first in the list.
        // With no outputs at all it is 0.
        QCOMPARE(area.widthMM, 527);
        QCOMPARE(area.heightMM, 296);
        QCOMPARE(PrimaryWorkArea({}, Platform::ScreenRect(), Rect(0, 0, 800, 600)).widthMM, 0);
    }

    void logOfTheWorkedExample()
    {
        const STHDScreenDecision d = DecideHDScreen(STHDScreenOptions::FromMap(MainProgramOptions()), 144, 1920, 1040);
        // The order counts as well: scale first, then the area, then the result.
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
        // The file holds the bare eight characters, with no line break, just as they go into
        // QT_SCALE_FACTOR.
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
        // Default options at 96 dpi lead to Qt's scaling, a decision with neither the delete nor
        // the write flag set. The file has to be written again first, because the step before
        // removed it.
        const STHDScreenDecision qtScaling = DecideHDScreen(STHDScreenOptions(), 96, 1920, 1080);
        QVERIFY(ApplyFactorFile(qtScaling, dir.path()));
        QVERIFY(QFile::exists(path));

        // An unwritable folder is reported, not a crash.
        QVERIFY(!ApplyFactorFile(lowered, dir.path() + QStringLiteral("/missing/folder")));
    }

    // The DPI and the scale are read once per process; an unknown screen is asked again.
    void systemScaleCaches_data()
    {
        QTest::addColumn<QList<double>>("readings"); // what the screen says, call by call
        QTest::addColumn<float>("dpi");              // GetSystemDpi after the first reading
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("reads"); // readings taken by two calls of each
        // GetSystemDpi takes the first 144 and GetSystemScaleFactor the second, 144 / 96 = 1.5;
        // each keeps its own value. The 96s would show up only if a later call read again, hence
        // two readings for four calls.
        QTest::newRow("150 %, later changes unseen") << QList<double>{144, 144, 96, 96} << 144.0f << 1.5 << 2;
        QTest::newRow("72 dpi: scale 0.75, the caller clamps") << QList<double>{72, 72, 96, 96} << 72.0f << 0.75 << 2;
        // A reading of 0 means the screen is unknown. The defaults are returned but not kept, so
        // each of the four calls asks again.
        QTest::newRow("unknown: 96 and 1.0, asked every time") << QList<double>{0, 0, 0, 0} << 96.0f << 1.0 << 4;
    }
    void systemScaleCaches()
    {
        QFETCH(QList<double>, readings);
        QFETCH(float, dpi);
        QFETCH(double, scale);
        QFETCH(int, reads);
        int taken = 0;
        // Setting a source also has to clear the caches, or this row would see the values of the
        // row before. The function counts through a reference to a local variable, so it must not
        // stay installed after the test returns.
        ZQExtension::SetDpiSourceForTest([&taken, readings]() { return readings.value(taken++, 96); });
        QCOMPARE(ZQExtension::GetSystemDpi(), dpi);
        QCOMPARE(ZQExtension::GetSystemDpi(), dpi);
        QCOMPARE(ZQExtension::GetSystemScaleFactor(), scale);
        QCOMPARE(ZQExtension::GetSystemScaleFactor(), scale);
        QCOMPARE(taken, reads);
        ZQExtension::SetDpiSourceForTest(nullptr);
    }

    void helpers()
    {
        QCOMPARE(ZQExtension::DoubleToFixedString(1.25), QStringLiteral("1.250000"));
        QCOMPARE(ZQExtension::DoubleToFixedString(1.0), QStringLiteral("1.000000"));
        // These are the widths on either side of the limit; where exactly between them it lies is
        // not pinned down here.
        QVERIFY(!IsHDWidth(2500));
        QVERIFY(IsHDWidth(2560));
        // The slash at the end lets callers append a file name directly.
        QVERIFY(ZQExtension::GetAppDir().endsWith(QLatin1Char('/')));
    }

    void exportsByName()
    {
        // The name has neither prefix nor suffix; QLibrary tries the platform's forms, such as
        // libZQBaseExtension.so. The functions are found by plain names, so they must be exported
        // with C linkage.
        QLibrary lib(QStringLiteral(CANTORA_BIN_DIR "/ZQBaseExtension"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        for (const char* name : {"EnableHDScreenSupport", "GetAppVersion", "GetBusinessData", "GetSystemVersion",
                                 "IsHDScreen", "ModifyStyleSheet", "SetModifyFunc"})
            QVERIFY2(lib.resolve(name), name);
        // Nothing else leaks out.
        QVERIFY(!lib.resolve("DecideHDScreen"));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestHDScreen)
#include "tst_hdscreen.moc"
