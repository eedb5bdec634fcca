// Start-up of the program: the single-instance rule with real processes, the exit code of the
// event loop, and the extension library being optional.
#include "AppMain.h"
#include "CZQMessageBox.h"
#include "MainView.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "Xvfb.h"
#include "platform/AppDir.h"
#include "platform/ProcessExit.h"
#include "platform/SingleInstanceLock.h"

#include <QApplication>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {

bool g_childMode = false;
bool g_answerNotice = false;

// In a child that expects the region notice: once the notice is shown, print what it says,
// then press its button.
class CNoticeAnswerer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<CZQMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && !m_bAnswered) {
            m_bAnswered = true;
            // After the show has run its course, from the notice's own event loop.
            QTimer::singleShot(0, box, [box]() {
                for (const QLabel* label : box->findChildren<QLabel*>()) {
                    if (label->isVisible() && !label->text().isEmpty())
                        std::printf("notice=%s\n", qUtf8Printable(label->text()));
                }
                std::fflush(stdout);
                if (auto* button = box->findChild<QPushButton*>(QStringLiteral("pushButton_continue")))
                    button->click();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_bAnswered = false;
};

QByteArray ReadAll(const QString& path);

void AnswerRegionNotice()
{
    qApp->installEventFilter(new CNoticeAnswerer(qApp));
}

// In a child, once the application object exists: report what the window shows, then end
// the event loop with code 3.
void ChildStartup()
{
    if (!g_childMode)
        return;
    if (g_answerNotice) {
        AnswerRegionNotice();
        return;
    }
    QTimer::singleShot(0, [] {
        MainView* window = MainView::GetInstance();
        QWidget* title = window->GetTitleWidget();
        auto* layout2 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout2"));
        std::printf("visible=%d\n", window->isVisible() ? 1 : 0);
        std::printf("size=%dx%d\n", window->width(), window->height());
        std::printf("pixmaps=%d\n", QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps) ? 1 : 0);
        std::printf("stack=%d\n", window->findChild<QStackedWidget*>(QStringLiteral("content_stackedWgt")) ? 1 : 0);
        std::printf("surface=%d\n", window->windowHandle() ? int(window->windowHandle()->surfaceType()) : -1);
        // Qt's OpenGL integration of the window system, mapped once any window asked for it.
        std::printf("opengl-loaded=%d\n",
                    ReadAll(QStringLiteral("/proc/self/maps")).contains("xcbglintegrations") ? 1 : 0);
        std::printf("discord-at-2=%d\n",
                    layout2 && layout2->itemAt(2) && layout2->itemAt(2)->widget()
                            && layout2->itemAt(2)->widget()->objectName() == QLatin1String("DisCord")
                        ? 1
                        : 0);
        std::fflush(stdout);
        QCoreApplication::exit(3);
    });
}
Q_COREAPP_STARTUP_FUNCTION(ChildStartup)

QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing listens there: outside services fail at once instead of being waited for.
    for (const char* var : {"CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN", "CANTORA_AI_ORIGIN"})
        env.insert(QString::fromLatin1(var), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

// Whether /proc/locks shows a lock of `pid` on the file.
bool IsLockedByProcess(const QString& path, qint64 pid)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inodeSuffix = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <maj:min:inode> 0 EOF"
        if (f.size() >= 6 && f.at(1) == "FLOCK" && f.at(4).toLongLong() == pid && f.at(5).endsWith(inodeSuffix))
            return true;
    }
    return false;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteConfig(const QString& dir, const QString& mutexName)
{
    QFile f(dir + QStringLiteral("/ExeInfoCfg.ini"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("[INFO]\nAPP_NAME=Cantora\nMUTEX_NAME=" + mutexName.toUtf8() + "\n");
    return true;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    // With a display, the child runs on that X server instead of the offscreen platform.
    QMap<QString, QString> RunChild(const QString& appDir, int& exitCode, const QString& ipOrigin = QString(),
                                    QByteArray* standardError = nullptr, const QString& display = QString())
    {
        QProcess child;
        QProcessEnvironment env = ChildEnvironment();
        if (!ipOrigin.isEmpty())
            env.insert(QStringLiteral("CANTORA_IPINFO_ORIGIN"), ipOrigin);
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {ipOrigin.isEmpty() ? QStringLiteral("--child") : QStringLiteral("--child-notice"), appDir});
        const bool finished = child.waitForFinished(60000);
        exitCode = finished ? child.exitCode() : -100;
        if (standardError)
            *standardError = child.readAllStandardError();
        QMap<QString, QString> out;
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                out.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
        }
        return out;
    }

private slots:
    void startOptionsAndUpdaterArguments()
    {
        const QVariantMap options = MakeStartOptions();
        QCOMPARE(options.value(QStringLiteral("windowWidth")).toInt(), 1200);
        QCOMPARE(options.value(QStringLiteral("windowHeight")).toInt(), 800);
        QCOMPARE(options.value(QStringLiteral("expectedRatio")).toDouble(), 1.0);
        QCOMPARE(options.value(QStringLiteral("syncRatio")).toBool(), true);
        QCOMPARE(options.value(QStringLiteral("withoutQt")).toBool(), false);
        QVERIFY(!options.contains(QStringLiteral("ignoreSystemFactor")));

        const QStringList args = MakeUpdaterArguments();
        QCOMPARE(args.size(), 2);
        QVERIFY(args.at(0).startsWith(QLatin1String("--updateURL=http")));
        QVERIFY(args.at(0).endsWith(QLatin1String("/v2/verinfo?bit=2&")));
        QCOMPARE(args.at(1), QStringLiteral("--autoInstall=true"));
    }

    void windowSizeRule_data()
    {
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<QSize>("size");
        QTest::newRow("768") << 768 << QSize(1000, 600);
        QTest::newRow("799") << 799 << QSize(1000, 600);
        QTest::newRow("800") << 800 << QSize(1200, 800);
        QTest::newRow("1080") << 1080 << QSize(1200, 800);
    }
    void windowSizeRule()
    {
        QFETCH(int, screenHeight);
        QFETCH(QSize, size);
        QCOMPARE(MainView::ChooseWindowSize(screenHeight), size);
    }

    void startsWithoutTheExtensionAndReturnsTheLoopsCode()
    {
        QTemporaryDir dir;
        QVERIFY(WriteConfig(dir.path(), QUuid::createUuid().toString()));
        int code = 0;
        const auto out = RunChild(dir.path(), code);
        QCOMPARE(code, 3);
        QCOMPARE(out.value(QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(out.value(QStringLiteral("stack")), QStringLiteral("1"));
        QCOMPARE(out.value(QStringLiteral("discord-at-2")), QStringLiteral("1"));
        // Nothing asked for high-DPI pixmaps: the library was not there.
        QCOMPARE(out.value(QStringLiteral("pixmaps")), QStringLiteral("0"));
    }

    // The program's debug lines ("strExePath:", "Keys:" at every start) stay off the terminal.
    void debugOutputStaysOffTheTerminal()
    {
        QTemporaryDir dir;
        QVERIFY(WriteConfig(dir.path(), QUuid::createUuid().toString()));
        int code = 0;
        QByteArray standardError;
        RunChild(dir.path(), code, QString(), &standardError);
        QCOMPARE(code, 3);
        QVERIFY2(!standardError.contains("strExePath:"), standardError.constData());
        QVERIFY2(!standardError.contains("Keys:"), standardError.constData());
    }

    // Debug and info lines are dropped on the terminal; warnings and worse still reach it.
    void terminalKeepsWarningsOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/stderr.txt");
        const int saved = ::dup(2);
        QVERIFY(saved >= 0);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(file >= 0);
        std::fflush(stderr);
        ::dup2(file, 2);
        ::close(file);
        const QtMessageHandler before = qInstallMessageHandler(nullptr);
        InstallTerminalMessageFilter();
        qDebug("a debug line of the program");
        qInfo("an info line of the program");
        qWarning("a warning of the program");
        qCritical("a critical message of the program");
        qInstallMessageHandler(before);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        const QByteArray seen = ReadAll(path);
        QVERIFY2(!seen.contains("a debug line"), seen.constData());
        QVERIFY2(!seen.contains("an info line"), seen.constData());
        QVERIFY2(seen.contains("a warning of the program"), seen.constData());
        QVERIFY2(seen.contains("a critical message of the program"), seen.constData());
    }

    // A named pipe nobody writes to in the place of a file the start opens: the window still
    // comes at once (a blocked open would hold it until the child is given up after a minute),
    // and the pipe is left as it was, not replaced by a file.
    void startsWithANamedPipeInAFilesPlace_data()
    {
        QTest::addColumn<QStringList>("pipes"); // relative to the child's home ("~/") or its folder
        QTest::addColumn<QByteArray>("warning");
        QTest::newRow("user settings") << QStringList{QStringLiteral("~/.config/Welbrix/Cantora.conf")} << QByteArray();
        QTest::newRow("framework settings")
            << QStringList{QStringLiteral("~/.config/Welbrix/ZQFramework.conf")} << QByteArray();
        // Named by the configuration, or after the executable (this test's own here) when a
        // record of the region check comes first: both, so neither order gets past.
        QTest::newRow("log") << QStringList{QStringLiteral("Log/Cantora.log"), QStringLiteral("Log/")
                                                                                   + QCoreApplication::applicationName()
                                                                                   + QStringLiteral(".log")}
                             << QByteArray("no log file this run");
        QTest::newRow("skin picture named by a style sheet")
            << QStringList{QStringLiteral("skin/PictureNormal/ZQCore/icon_min_normal.svg")}
            << QByteArray("skin picture not used");
        QTest::newRow("skin picture read by the window")
            << QStringList{QStringLiteral("skin/PictureNormal/MainView/logo.png")}
            << QByteArray("skin picture not used");
    }
    void startsWithANamedPipeInAFilesPlace()
    {
        QFETCH(QStringList, pipes);
        QFETCH(QByteArray, warning);
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        const QString app = folder.appDir();
        QVERIFY(WriteConfig(app, QUuid::createUuid().toString()));
        // The product's own skin, copied: the pipe must not land in the build's.
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
        QStringList paths;
        for (const QString& pipe : pipes) {
            const QString path =
                pipe.startsWith(QLatin1String("~/")) ? folder.homeDir() + pipe.mid(1) : app + QLatin1Char('/') + pipe;
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            paths << path;
        }

        int code = 0;
        QByteArray errors;
        const auto out = RunChild(app, code, QString(), &errors);
        QVERIFY2(code == 3, code == -100 ? "the start was held" : errors.constData());
        QCOMPARE(out.value(QStringLiteral("visible")), QStringLiteral("1"));
        for (const QString& path : qAsConst(paths)) {
            struct stat info
            {};
            QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        }
        if (!warning.isEmpty())
            QVERIFY2(errors.contains(warning), errors.constData());
    }

    void loadsTheExtensionFromItsOwnFolder()
    {
        QTemporaryDir dir;
        QVERIFY(WriteConfig(dir.path(), QUuid::createUuid().toString()));
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/libZQBaseExtension.so"),
                            dir.path() + QStringLiteral("/libZQBaseExtension.so")));
        int code = 0;
        const auto out = RunChild(dir.path(), code);
        QCOMPARE(code, 3);
        QCOMPARE(out.value(QStringLiteral("visible")), QStringLiteral("1"));
        // With no display the library only asks for high-DPI pixmaps, and writes nothing.
        QCOMPARE(out.value(QStringLiteral("pixmaps")), QStringLiteral("1"));
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/factor.tmp")));
    }

    // A refused second instance leaves one log record and no region answer behind, even with
    // a live location service answering it.
    void secondInstanceExitsWithMinusOne()
    {
        CTestHttpServer server;
        QVERIFY(server.start());
        const auto answer = [](const QByteArray& code) {
            return STResponse::Json("{\"code\":0,\"data\":{\"city\":\"Z\",\"countryCode\":\"" + code + "\"}}");
        };
        server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STRoute::Sequence({answer("DE"), answer("FR")}));
        QProcessEnvironment env = ChildEnvironment();
        env.insert(QStringLiteral("CANTORA_IPINFO_ORIGIN"), server.origin());

        QTemporaryDir dir;
        const QString mutexName = QStringLiteral("cantora-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(WriteConfig(dir.path(), mutexName));
        const QString exe = dir.path() + QStringLiteral("/Cantora");
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/Cantora"), exe));
        const QString lockPath = Platform::SingleInstanceLock::LockFilePath(mutexName);
        const QString iniPath = dir.path() + QStringLiteral("/userLocal.ini");
        const QString logPath = dir.path() + QStringLiteral("/Log/Cantora.log");

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(exe, {});
        QVERIFY(first.waitForStarted());

        // The first instance holds the name (looking at the kernel's lock table takes nothing,
        // so this cannot race it for the lock) and has stored its region answer.
        QTRY_VERIFY_WITH_TIMEOUT(IsLockedByProcess(lockPath, first.processId()) || first.state() != QProcess::Running,
                                 30000);
        QVERIFY2(first.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the first instance ended: ")
                            + QString::fromLocal8Bit(first.readAllStandardError())));
        // The answer is logged first and stored after: wait for both.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(logPath).contains("ReturnInfo") && ReadAll(iniPath).contains("CountryCode=DE"),
                                 30000);
        const QByteArray iniBefore = ReadAll(iniPath);
        const int logBefore = ReadAll(logPath).size();

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(exe, {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 255);

        // The refused instance writes exactly one record, the refusal; its region answer is
        // neither logged nor stored. (The first instance may still be logging Qt's messages
        // from its own start-up, so records are told apart by what they say.)
        const QString added = QString::fromUtf8(ReadAll(logPath).mid(logBefore));
        static const QRegularExpression kRecordStart(
            QStringLiteral("(^|\\n) ?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
        const QStringList records = added.split(kRecordStart, Qt::SkipEmptyParts);
        int refusals = 0;
        for (const QString& record : records) {
            if (record.contains(QLatin1String("main:main, mutex name has locked")))
                ++refusals;
            QVERIFY2(!record.contains(QLatin1String("CGetIPInfoThread")) && !record.contains(QLatin1String("ip_info")),
                     qPrintable(added));
        }
        QVERIFY2(refusals == 1, qPrintable(added));
        QCOMPARE(ReadAll(iniPath), iniBefore);

        // The first goes on undisturbed and keeps the name.
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(IsLockedByProcess(lockPath, first.processId()));
        first.kill();
        first.waitForFinished(10000);

        // Once the first is gone the kernel has released the name.
        Platform::SingleInstanceLock after;
        QCOMPARE(after.Acquire(mutexName), Platform::SingleInstanceLock::Result::Acquired);
    }

    // The home page plays nothing: the playback library (FFmpeg, FFTW, Qt Quick), Qt
    // Multimedia with PulseAudio, and the TLS library stay out of the process until needed;
    // nor does it show a GIF, JPEG or ICO picture, so those image plug-ins stay out as well,
    // and Qt Sql comes with the tool services' URL table when that is first opened. Qt Xml
    // is no part of the program at all.
    void startsWithoutThePlayersLibraries()
    {
        CTestHttpServer server;
        QVERIFY(server.start());
        server.setRoute("GET", QStringLiteral("/api/tool/ip_info"),
                        STResponse::Json(R"({"code":0,"data":{"city":"Z","countryCode":"DE"}})"));
        QProcessEnvironment env = ChildEnvironment();
        env.insert(QStringLiteral("CANTORA_IPINFO_ORIGIN"), server.origin());
        QTemporaryDir dir;
        const QString mutexName = QStringLiteral("cantora-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(WriteConfig(dir.path(), mutexName));
        const QString exe = dir.path() + QStringLiteral("/Cantora");
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/Cantora"), exe));
        const QString iniPath = dir.path() + QStringLiteral("/userLocal.ini");
        // The product's pictures: the window icon and the home page's cards are read from them.
        QVERIFY(QFile::link(QStringLiteral(CANTORA_BIN_DIR "/skin"), dir.path() + QStringLiteral("/skin")));

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        const QString mapsPath = QStringLiteral("/proc/%1/maps").arg(program.processId());
        // Past the region gate, and the home page's pictures drawn (after the window icon).
        QTRY_VERIFY_WITH_TIMEOUT(
            (ReadAll(iniPath).contains("CountryCode=DE") && ReadAll(mapsPath).contains("imageformats/libqsvg"))
                || program.state() != QProcess::Running,
            30000);
        QVERIFY(program.state() == QProcess::Running);
        const QByteArray maps = ReadAll(mapsPath);
        program.kill();
        program.waitForFinished(30000);
        QVERIFY(maps.contains("libQt5Widgets"));
        for (const char* library : {"libMelvane", "libCantoraMedia", "libavcodec", "libavformat", "libfftw3",
                                    "libQt5Quick", "libQt5Qml", "libQt5Multimedia", "libpulse", "libssl", "libqgif",
                                    "libqjpeg", "libqico", "libQt5Sql", "libCantoraUrlTable", "libQt5Xml"})
            QVERIFY2(!maps.contains(library), library);
    }

    void blockedRegionShowsTheNoticeAndExitsWithOne()
    {
        QProcess standin;
        standin.start(
            QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--region"), QStringLiteral("CN")});
        QVERIFY(standin.waitForStarted());
        // The stand-in prints its address once it listens.
        QString origin;
        while (origin.isEmpty() && (standin.canReadLine() || standin.waitForReadyRead(30000))) {
            while (origin.isEmpty() && standin.canReadLine()) {
                const QByteArray line = standin.readLine();
                if (line.contains("http://"))
                    origin = QString::fromLatin1(line.mid(line.indexOf("http://")).trimmed());
            }
        }
        QVERIFY(!origin.isEmpty());

        // The child's home, to see that nothing of the user's is written.
        CTempAppFolder home;
        QVERIFY(home.isValid());
        QTemporaryDir dir;
        QVERIFY(WriteConfig(dir.path(), QUuid::createUuid().toString()));
        int code = 0;
        const auto out = RunChild(dir.path(), code, origin);
        standin.kill();
        standin.waitForFinished();
        QCOMPARE(code, 1);
        QVERIFY2(out.value(QStringLiteral("notice")).contains(QLatin1String("temporarily unavailable in your region")),
                 qPrintable(out.value(QStringLiteral("notice"))));
        // The answer was stored for the user.
        QSettings local(dir.path() + QStringLiteral("/userLocal.ini"), QSettings::IniFormat);
        QCOMPARE(local.value(QStringLiteral("IPCountryCode/CountryCode")).toString(), QStringLiteral("CN"));
        // Nothing saved: no history, no starred voices, no catalogue cache.
        QDirIterator it(home.homeDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!path.endsWith(QLatin1String("history.xml")), qPrintable(path));
            QVERIFY2(!ReadAll(path).contains("StarSet"), qPrintable(path));
        }
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/Config/cardInfo.json")));
    }

    // No widget of the program embeds OpenGL: on an X server that offers it, the window is a
    // plain raster surface and the OpenGL driver is not loaded before (or for) the first window.
    void firstWindowLoadsNoOpenGL()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        CXvfb xvfb;
        const QString failure = xvfb.Start(QSize(1600, 1000), true);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTemporaryDir dir;
        QVERIFY(WriteConfig(dir.path(), QUuid::createUuid().toString()));
        int code = 0;
        QByteArray errors;
        const auto out = RunChild(dir.path(), code, QString(), &errors, xvfb.Display());
        QVERIFY2(code == 3, errors.constData());
        QCOMPARE(out.value(QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(out.value(QStringLiteral("surface")), QString::number(int(QSurface::RasterSurface)));
        QCOMPARE(out.value(QStringLiteral("opengl-loaded")), QStringLiteral("0"));
    }

    void emptyNameTakesNoLock()
    {
        Platform::SingleInstanceLock a;
        Platform::SingleInstanceLock b;
        QCOMPARE(a.Acquire(QString()), Platform::SingleInstanceLock::Result::Acquired);
        QCOMPARE(b.Acquire(QString()), Platform::SingleInstanceLock::Result::Acquired);
        QVERIFY(!a.Release());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-notice") == 0)) {
        g_childMode = true;
        g_answerNotice = std::strcmp(argv[1], "--child-notice") == 0;
        Platform::SetExecutableDirOverride(QString::fromLocal8Bit(argv[2]));
        // Ends as the program's own main does: no global destructors run beside Qt's threads.
        Platform::EndProcess(CantoraMain(1, argv));
    }
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
