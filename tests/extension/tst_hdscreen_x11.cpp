// EnableHDScreenSupport against a real X server: Xvfb with the scale in the resource database
// and a work area set the way window managers set it.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "Xvfb.h"

#include <map>
#include <memory>
#include <utility>

namespace {

// An exitCode of -1 covers every run without a proper end: not started, timed out or crashed.
// Callers therefore need to compare with 0 and can show err as the reason.
struct SRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and gathers what it printed. It blocks, for up to 30 seconds until the
// start and up to 60 until the end.
SRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
         const QByteArray& input = QByteArray())
{
    SRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        r.err = p.errorString().toLocal8Bit();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing the input gives the program an end of file. A tool that reads standard input to its
    // end, as xrdb does here, would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        // Waiting after the kill collects the process, so none is left running when QProcess is
        // destroyed. Output printed before that is not returned.
        p.kill();
        p.waitForFinished(30000);
        r.err = "did not finish";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // After a crash exitCode() says nothing useful, so -1 is stored instead.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The probe prints lines of the form key=value, so "QtScaling=1" gives "1". A key without a line
// gives "<missing>", which differs from an empty value: a test that expects an empty
// QT_SCALE_FACTOR still notices when the probe did not print it.
QByteArray ProbeValue(const QByteArray& out, const QByteArray& key)
{
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return "<missing>";
}

} // namespace

// The library is exercised in processes of their own, each with an environment made for the row.
// The scale variable and the display of the test process are neither used nor changed.
class TestHDScreenX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    // One server per screen size, kept for the later rows on the same screen: starting one
    // costs more than all the rest of a row. A row that changes the outputs has its own.
    std::map<std::pair<int, int>, std::unique_ptr<CXvfb>> m_servers;

    // The probe runs from the temporary folder: the library writes "factor.tmp" beside the host.
    QString CopyProbe()
    {
        // Copied once per folder; later runs in the same row use the copy. QFile::copy also
        // carries over the permissions, so the copy can be executed. An empty path reports a
        // failed copy.
        const QString probe = m_dir->filePath(QStringLiteral("hdscreen_probe"));
        if (!QFile::exists(probe) && !QFile::copy(QStringLiteral(HDSCREEN_PROBE), probe))
            return QString();
        return probe;
    }

    SRun RunProbe(const QProcessEnvironment& env)
    {
        const QString probe = CopyProbe();
        // The default result has exit code -1, so a failed copy shows up in the caller's check
        // like a failed run.
        if (probe.isEmpty())
            return SRun();
        return Run(probe, {QStringLiteral(CANTORA_BIN_DIR "/ZQBaseExtension")}, env);
    }

    // An inherited QT_SCALE_FACTOR would be read back as if the library had set it. DISPLAY and
    // XAUTHORITY would lead to the desktop the tests are started from, so callers add the display
    // they want.
    static QProcessEnvironment CleanEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

private slots:
    // Just the folder is renewed for each row. The servers in m_servers stay, which is why
    // onXvfb() has to clean their root windows itself.
    void init() { m_dir = new QTemporaryDir; }
    void cleanup()
    {
        m_dir->setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo("kept %s", qPrintable(m_dir->path()));
        delete m_dir;
        m_dir = nullptr;
    }

    void onXvfb_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("primaryMode"); // empty: the screen's own single output as Xvfb sets it up
        QTest::addColumn<QString>("workArea");  // empty: no _NET_WORKAREA
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QByteArray>("factor"); // QT_SCALE_FACTOR and factor.tmp; empty: neither
        QTest::addColumn<bool>("qtScaling");
        QTest::addColumn<bool>("resourcesByXprop"); // the property itself, else through xrdb
        QTest::addColumn<bool>("hd");               // IsHDScreen
        QTest::addColumn<QStringList>("records");   // what the host's handler receives; empty: not checked

        // 144 / 96 gives 1.5, and 1800 by 1200 is too tall for 1040 lines; 1.25 gives 1500 by
        // 1000, which fits.
        QTest::newRow("one 1920x1080 monitor at 150 %, panel at the bottom")
            << QSize(1920, 1080) << QSize() << "0, 0, 1920, 1040" << 144 << QByteArray("1.250000") << false << false
            << false << QStringList();
        QTest::newRow("one 1920x1080 monitor at 100 %, no work area")
            << QSize(1920, 1080) << QSize() << QString() << 96 << QByteArray() << true << false << false
            << QStringList();
        // The worked example: 1920 by 1040 at 150 %.
        const QString record =
            QStringLiteral("[ZQBaseExtension][INFO][WindowAdaptation:<n>][EnableHDScreenSupport]\\t");
        // The marker <n> stands for digits that may vary. The two characters \t at the end of the
        // prefix are a backslash and a letter, not a tab, because that is how the probe's output
        // is compared.
        QTest::newRow("1920x1040 at 144 dpi set on the root window")
            << QSize(1920, 1040) << QSize() << QString() << 144 << QByteArray("1.250000") << false << true << false
            << QStringList{record + QStringLiteral("Screen info: 1920 x 1040 <n> inch"),
                           record + QStringLiteral("SystemDPI: 144.000000 SystemScaleFactor: 1.500000"),
                           record + QStringLiteral("availableGeometry 1920 1040 1.000000"),
                           record + QStringLiteral("set QT_SCALE_FACTOR=1.250000")};
        QTest::newRow("1920x1040 at 96 dpi set on the root window")
            << QSize(1920, 1040) << QSize() << QString() << 96 << QByteArray() << true << true << false
            << QStringList{record + QStringLiteral("Screen info: 1920 x 1040 <n> inch"),
                           record + QStringLiteral("SystemDPI: 96.000000 SystemScaleFactor: 1.000000"),
                           record + QStringLiteral("availableGeometry 1920 1040 1.000000"),
                           record + QStringLiteral("Enable High Dpi Scaling")};
        QTest::newRow("2500 wide is not high-definition") << QSize(2500, 1400) << QSize() << QString() << 96
                                                          << QByteArray() << true << true << false << QStringList();
        QTest::newRow("2560 wide is high-definition")
            << QSize(2560, 1440) << QSize() << QString() << 96 << QByteArray() << true << true << true << QStringList();
        // The desktop spans 3000x1920 as with a portrait monitor beside the primary; only the
        // primary 1920x1080 may count, or Qt's 2x scaling makes a window that does not fit.
        QTest::newRow("1080-pixel primary on a 3000x1920 desktop at 200 %")
            << QSize(3000, 1920) << QSize(1920, 1080) << "0, 0, 3000, 1880" << 192 << QByteArray("1.250000") << false
            << false << false << QStringList();
    }
    void onXvfb()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, primaryMode);
        QFETCH(QString, workArea);
        QFETCH(int, dpi);
        QFETCH(QByteArray, factor);
        QFETCH(bool, qtScaling);
        QFETCH(bool, resourcesByXprop);
        QFETCH(bool, hd);
        QFETCH(QStringList, records);

        // A missing Xvfb skips the row, but once it is there the helper tools are required, and a
        // missing one fails the row by name.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (tools/install-deps installs it)");
        for (const char* tool : {"xprop", "xrdb", "xrandr"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);

        // The probe reads the screen through Xlib and RandR only: no OpenGL.
        std::unique_ptr<CXvfb> own;
        CXvfb* xvfb = nullptr;
        // Servers are looked up by screen size. The two 1920 by 1080 rows share one, and so do the
        // two 1920 by 1040 rows.
        const auto size = std::make_pair(screen.width(), screen.height());
        const auto kept = m_servers.find(size);
        // QSize() is not valid, so a row without its own mode may share a server. A row with a
        // mode changes the output for good and gets a fresh one.
        const bool reused = !primaryMode.isValid() && kept != m_servers.end();
        if (reused) {
            xvfb = kept->second.get();
        } else {
            own = std::make_unique<CXvfb>();
            const QString error = own->Start(screen, false);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            xvfb = own.get();
            // The map takes over the server, which then lives as long as the test object.
            // Otherwise own keeps it and stops it when this row ends, on a failure too.
            if (!primaryMode.isValid())
                xvfb = (m_servers[size] = std::move(own)).get();
        }
        QProcessEnvironment env = CleanEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb->Display());

        // Holds env by reference, so DISPLAY has to be in it before the first call. The tool's own
        // error text is printed here, since the caller sees just true or false.
        const auto tool = [&env](const char* name, const QStringList& args, const QByteArray& input = QByteArray()) {
            const SRun r = Run(QStandardPaths::findExecutable(QString::fromLatin1(name)), args, env, input);
            if (r.exitCode != 0)
                qWarning("%s %s: %s", name, qPrintable(args.join(QLatin1Char(' '))), r.err.constData());
            return r.exitCode == 0;
        };

        // What an earlier row left on the root window goes first.
        if (reused)
            QVERIFY(
                tool("xprop", {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("RESOURCE_MANAGER"),
                               QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")}));
        // The scale lives in the resource database on the root window, as desktops keep it.
        if (resourcesByXprop)
            QVERIFY(tool("xprop", {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"),
                                   QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
                                   QStringLiteral("Xft.dpi: %1\n").arg(dpi)}));
        else
            QVERIFY(tool("xrdb", {QStringLiteral("-nocpp"), QStringLiteral("-merge")},
                         QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1()));
        // The format 32c writes the text as four 32-bit cardinals: x, y, width and height. Without
        // this step the library finds no work area, which some rows want.
        if (!workArea.isEmpty())
            QVERIFY(tool("xprop",
                         {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                          QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"), workArea}));
        if (primaryMode.isValid()) {
            // Shrink the one output to the mode and keep the framebuffer at the full desktop.
            const int w = primaryMode.width();
            const int h = primaryMode.height();
            // After the clock come four horizontal and four vertical timings, each rising by 1:
            // for 1920 by 1080 they are 1920 to 1923 and 1080 to 1083. They only have to be in
            // order, as no real monitor is driven.
            QStringList modeLine{QStringLiteral("--newmode"), QStringLiteral("primary"), QStringLiteral("100")};
            for (int v : {w, w + 1, w + 2, w + 3, h, h + 1, h + 2, h + 3})
                modeLine << QString::number(v);
            // The order is fixed: a mode has to exist before it can be added to the output, and
            // has to be added before it can be selected.
            QVERIFY(tool("xrandr", modeLine));
            QVERIFY(tool("xrandr", {QStringLiteral("--addmode"), QStringLiteral("screen"), QStringLiteral("primary")}));
            QVERIFY(tool("xrandr", {QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--mode"),
                                    QStringLiteral("primary"), QStringLiteral("--primary")}));
            // Comes last because xrandr fits the desktop to the active outputs when it switches a
            // mode. This brings back 3000 by 1920 around the smaller primary.
            QVERIFY(tool("xrandr",
                         {QStringLiteral("--fb"), QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height())}));
        }

        const SRun probe = RunProbe(env);
        QVERIFY2(probe.exitCode == 0, probe.err.constData());
        // The probe reports the variable as its own process sees it after the call; an empty value
        // means the library left it alone.
        QCOMPARE(ProbeValue(probe.out, "QT_SCALE_FACTOR"), factor);
        QCOMPARE(ProbeValue(probe.out, "QtScaling"), QByteArray(qtScaling ? "1" : "0"));
        QCOMPARE(ProbeValue(probe.out, "IsHDScreen"), QByteArray(hd ? "1" : "0"));
        if (!records.isEmpty()) {
            QStringList received;
            for (const QByteArray& line : probe.out.split('\n')) {
                if (line.startsWith("log="))
                    received << QString::fromUtf8(line.mid(4));
            }
            // Checked before the loop, so that received.at(i) stays in range and an extra record
            // counts as a failure too.
            QCOMPARE(received.size(), records.size());
            for (int i = 0; i < records.size(); ++i) {
                // Byte for byte but for the source line and the inches Xvfb's size gives.
                QStringList pieces = records.at(i).split(QStringLiteral("<n>"));
                // The pieces between the markers are matched literally, brackets and backslashes
                // included. Joined with \d+, "1920 x 1040 <n> inch" accepts any whole number
                // before "inch".
                for (QString& piece : pieces)
                    piece = QRegularExpression::escape(piece);
                const QString pattern = pieces.join(QStringLiteral("\\d+"));
                QVERIFY2(
                    QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(received.at(i)).hasMatch(),
                    qPrintable(received.at(i)));
            }
        }

        // The folder is new for each row, so a file here can only come from this run of the probe.
        QFile file(m_dir->filePath(QStringLiteral("factor.tmp")));
        if (factor.isEmpty()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QCOMPARE(file.readAll(), factor);
        }
    }

    // The program itself on the worked example's screen: it writes "factor.tmp" beside itself
    // and its 1200 by 800 window comes out at 1.25 times that size.
    void programWindowAtScaleFactor()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (tools/install-deps installs it)");
        CXvfb xvfb;
        const QString error = xvfb.Start(QSize(1920, 1040), true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QProcessEnvironment env = CleanEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.Display());
        // An inherited platform choice, such as offscreen, would keep the window away from the X
        // server where it is looked for below.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
        // Nothing listens there: outside services fail at once.
        for (const char* var : {"CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN", "CANTORA_AI_ORIGIN"})
            env.insert(QString::fromLatin1(var), QStringLiteral("http://127.0.0.1:9"));
        // The scale has to be on the root window before the program starts, because the factor is
        // decided at startup.
        const SRun set = Run(QStandardPaths::findExecutable(QStringLiteral("xprop")),
                             {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"),
                              QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
                              QStringLiteral("Xft.dpi: 144\n")},
                             env);
        QVERIFY2(set.exitCode == 0, set.err.constData());

        // The program and the library go into one folder of their own, so the factor file lands
        // there too and not in the build folder.
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/Cantora"), m_dir->filePath(QStringLiteral("Cantora"))));
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/libZQBaseExtension.so"),
                            m_dir->filePath(QStringLiteral("libZQBaseExtension.so"))));
        {
            // The scope closes the file before the program starts. The process id in the name
            // keeps two test runs at the same time from using the same one.
            QFile ini(m_dir->filePath(QStringLiteral("ExeInfoCfg.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[INFO]\nAPP_NAME=Cantora\nMUTEX_NAME=cantora-hdscreen-"
                      + QByteArray::number(qApp->applicationPid()) + "\n");
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(m_dir->filePath(QStringLiteral("Cantora")), {});
        QVERIFY(program.waitForStarted(30000));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QVERIFY(!xwininfo.isEmpty() && !xdotool.isEmpty());
        // One waiting process watches for the window, rather than a new xwininfo every few
        // milliseconds, each one taking the processor from the program that is starting.
        QProcess search;
        search.setProcessEnvironment(env);
        // With --sync, xdotool stays running until a matching visible window exists, so its end is
        // the signal that the window is there.
        search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--class"), QStringLiteral("^Cantora$")});
        QVERIFY(search.waitForStarted(30000));
        // The second condition ends the wait at once if the program dies early; the next line then
        // reports what it printed instead of a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(search.state() == QProcess::NotRunning || program.state() != QProcess::Running, 60000);
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
        QCOMPARE(search.exitCode(), 0);
        // Matches the line of the window tree with title, instance and class "Cantora" and
        // captures width and height, as in 1500x1000+.
        static const QRegularExpression window(
            QStringLiteral("\"Cantora\": \\(\"Cantora\" \"Cantora\"\\)\\s+(\\d+)x(\\d+)\\+"));
        // The tree has to be read while the program still runs; killing it removes the window.
        const QByteArray tree = Run(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")}, env).out;
        const QRegularExpressionMatch match = window.match(QString::fromUtf8(tree));
        QVERIFY2(match.hasMatch(), tree.constData());
        program.kill();
        program.waitForFinished(30000);

        // 1200 by 800 times 1.25. At the screen's own 1.5 it would be 1800 by 1200, taller than
        // the 1040 lines.
        QCOMPARE(QSize(match.captured(1).toInt(), match.captured(2).toInt()), QSize(1500, 1000));
        QFile file(m_dir->filePath(QStringLiteral("factor.tmp")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1.250000"));
    }

    // Without a display nothing can be measured: no factor, and a factor file already there stays.
    void withoutDisplay_data()
    {
        QTest::addColumn<QString>("display"); // empty: DISPLAY unset
        QTest::newRow("DISPLAY unset") << QString();
        QTest::newRow("DISPLAY names no server") << QStringLiteral(":65000");
        QTest::newRow("DISPLAY is garbage") << QStringLiteral("not a display\x01");
    }
    void withoutDisplay()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = CleanEnvironment();
        // CleanEnvironment() has already taken DISPLAY out, so skipping the insert leaves it unset
        // rather than empty.
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);

        const QString path = m_dir->filePath(QStringLiteral("factor.tmp"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The eight characters have to survive unchanged. The scope closes the file, so they
            // are on disk before the probe starts.
            QCOMPARE(file.write("1.500000"), qint64(8));
        }
        const SRun probe = RunProbe(env);
        // The probe must end normally with 0, so a display that cannot be opened may not bring
        // down the host.
        QVERIFY2(probe.exitCode == 0, probe.err.constData());
        QCOMPARE(ProbeValue(probe.out, "QT_SCALE_FACTOR"), QByteArray());
        QCOMPARE(ProbeValue(probe.out, "QtScaling"), QByteArray("0"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1.500000"));
    }
};

// The test process needs no display itself; it starts the X servers and clients as separate
// programs.
QTEST_GUILESS_MAIN(TestHDScreenX11)
#include "tst_hdscreen_x11.moc"
