// Which message-centre plug-in the program picks, in child processes (a chosen plug-in stays
// loaded for the life of a process): the local copy beside the program against the last
// downloaded one, by version, with hostile folder names, and the "custom" switch.
#include "CAdvPushManager.h"
#include "TempAppFolder.h"
#include "platform/AppDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// Path of a plug-in built for these tests; the tag fills %1, so "205" gives
// libTestMessageCenter205.so in the test plug-in folder. The macro has to expand to a string
// literal, because it is joined to the file name at compile time.
QString PluginFile(const QString& tag)
{
    return QStringLiteral(CANTORA_TEST_PLUGIN_DIR "/libTestMessageCenter%1.so").arg(tag);
}

// In a child: runs the manager the way the main window does and prints what happened.
int RunChild(int argc, char** argv)
{
    const QString appDir = QString::fromLocal8Bit(argv[2]);
    // Set before the application object and the manager exist, so that a lookup beside the program
    // made by either goes to the test's folder and not to the folder of this test executable.
    Platform::SetExecutableDirOverride(appDir);
    QApplication app(argc, argv);
    CAdvPushManager* manager = CAdvPushManager::GetInstance();
    int readStates = 0;
    int popups = 0;
    // A functor connected without a context object is called directly in the emitting thread, so
    // no event loop is needed and the counts are up to date when printed. A read state of false
    // adds nothing.
    QObject::connect(manager, &CAdvPushManager::SignalAdvReadState, [&](bool bRead) { readStates += bRead ? 1 : 0; });
    QObject::connect(manager, &CAdvPushManager::SignalUnReadMessageOpenADV, [&]() { ++popups; });
    const bool enabled = manager->IsEnabled();
    if (enabled) {
        manager->Init(appDir);
        manager->SetLanguage(QStringLiteral("English"));
        manager->SetAppName(QStringLiteral("Cantora"));
        // A second Init changes nothing once a plug-in is chosen.
        manager->Init(appDir);
    }
    QWidget parent;
    // Called even when the manager is disabled or found no plug-in; the tests then expect an empty
    // call log, so this must be harmless without one.
    manager->ShowMessageCenter(QPoint(10, 20), &parent);
    std::printf("enabled=%d\n", enabled ? 1 : 0);
    // A plug-in beside the program prints as its bare file name, a downloaded one as
    // MessageCenter/data/dl1/..., which keeps the random temporary path out of the expected
    // values. An empty path stays empty and prints as "chosen=".
    std::printf("chosen=%s\n", qUtf8Printable(QDir(appDir).relativeFilePath(manager->GetPluginPath())));
    std::printf("ver=%s\n", qUtf8Printable(manager->GetPluginVersion()));
    std::printf("relayed=%d,%d\n", readStates, popups);
    std::fflush(stdout);
    return 0;
}

} // namespace

// Each test lays out a program folder under a fresh temporary root, starts this executable again
// as a child on it through Run, and compares the printed values, the plug-in's call log and the
// files left on disk. The parent itself loads no plug-in, so rows cannot influence each other.
class TestMessageCenter : public QObject
{
    Q_OBJECT

private:
    // Root folder of the running test or data row; cleanup() releases it before the next one
    // starts.
    std::unique_ptr<QTemporaryDir> m_pDir;

    // Replaces the held folder, deleting the previous one if there still is one. The reference is
    // valid until the next call or until cleanup().
    QTemporaryDir& NewDir()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        return *m_pDir;
    }

    // Runs a child on `appDir`; returns its printed values and fills the plug-in's call log.
    QMap<QString, QString> Run(const QString& appDir, QStringList& calls)
    {
        // The log lies in the root, one level above the program folder, so it is not among the
        // files searched for a plug-in.
        const QString logPath = appDir + QStringLiteral("/../plugin-calls.log");
        // With any older log gone, a missing file after the run means that no plug-in recorded a
        // call.
        QFile::remove(logPath);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CANTORA_TEST_PLUGIN_LOG"), logPath);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Exactly two arguments, which is what main() looks for to enter RunChild. A child that
        // cannot be started shows up as a false result of the wait below.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), appDir});
        const bool finished = child.waitForFinished(60000);
        QMap<QString, QString> out;
        // The exit code has meaning only after a normal exit, hence the order of the tests. The
        // "failed" key is inserted even if the child wrote no error text, so callers test for the
        // key and not for its value; `calls` is left as it was in this case.
        if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            out.insert(QStringLiteral("failed"), QString::fromLocal8Bit(child.readAllStandardError()));
            return out;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            // Splits at the first '=', so a value may contain more of them. "chosen=" gives an
            // empty value, while the empty piece after the last newline has no '=' and is dropped.
            const int eq = line.indexOf('=');
            if (eq > 0)
                out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        QFile log(logPath);
        calls.clear();
        // A log that does not exist is no error: it leaves the list empty.
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (!line.isEmpty())
                    calls.append(QString::fromUtf8(line));
            }
        }
        return out;
    }

private slots:
    // Qt Test calls this after every test function and every data row, including those that
    // stopped early at a failed check.
    void cleanup()
    {
        if (!m_pDir)
            return;
        // The folder of a failed test is kept for inspection. This has to be set before the reset
        // below, which destroys the object and with it the files.
        m_pDir->setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo("kept %s", qPrintable(m_pDir->path()));
        m_pDir.reset();
    }

    void choice_data()
    {
        // Files are "<tag>@<folder below the root>"; the app folder is "app".
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QString>("lastChecked"); // null: no version.ini
        QTest::addColumn<QString>("chosen");      // relative to the app folder; empty: none
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("gone");  // plug-in files deleted by the choice
        QTest::addColumn<QStringList>("stays"); // plug-in files left on disk

        const QString dl = QStringLiteral("app/MessageCenter/data/dl1");
        QTest::newRow("local only, no version.ini")
            << QStringList{QStringLiteral("205@app")} << QString() << QStringLiteral("libTestMessageCenter205.so")
            << QStringLiteral("2.0.5") << QStringList() << QStringList();
        QTest::newRow("downloaded newer")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("210@") + dl} << QStringLiteral("dl1")
            << QStringLiteral("MessageCenter/data/dl1/libTestMessageCenter210.so") << QStringLiteral("2.1.0")
            << QStringList() << QStringList();
        // On equal versions the download wins: 2.0.5 against 2.0.5 loads the copy in dl1.
        QTest::newRow("downloaded as new")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("205@") + dl} << QStringLiteral("dl1")
            << QStringLiteral("MessageCenter/data/dl1/libTestMessageCenter205.so") << QStringLiteral("2.0.5")
            << QStringList() << QStringList();
        QTest::newRow("downloaded older stays on disk")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("19@") + dl} << QStringLiteral("dl1")
            << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5") << QStringList()
            << QStringList{dl + QStringLiteral("/libTestMessageCenter19.so")};
        QTest::newRow("downloaded without version")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("NoVer@") + dl} << QStringLiteral("dl1")
            << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5") << QStringList()
            << QStringList{dl + QStringLiteral("/libTestMessageCenterNoVer.so")};
        // The folder is listed beside the file, because the whole dl1 folder goes, not just the
        // plug-in in it. The choice then falls back to the local copy.
        QTest::newRow("downloaded newer without the interface is deleted")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("Other210@") + dl} << QStringLiteral("dl1")
            << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5")
            << QStringList{dl + QStringLiteral("/libTestMessageCenterOther210.so"), dl} << QStringList();
        // Version 1.9 loses against a local 2.0.5 in the row above, but is taken when there is
        // nothing to compare it with.
        QTest::newRow("no local copy") << QStringList{QStringLiteral("19@") + dl} << QStringLiteral("dl1")
                                       << QStringLiteral("MessageCenter/data/dl1/libTestMessageCenter19.so")
                                       << QStringLiteral("1.9") << QStringList() << QStringList();
        // A local copy that lacks the interface is not chosen either, but unlike a downloaded one
        // it stays on disk.
        QTest::newRow("no copy offers the interface")
            << QStringList{QStringLiteral("Other210@app")} << QString() << QString() << QString() << QStringList()
            << QStringList{QStringLiteral("app/libTestMessageCenterOther210.so")};
        // Here version.ini names a folder that was never created.
        QTest::newRow("nothing at all") << QStringList() << QStringLiteral("dl1") << QString() << QString()
                                        << QStringList() << QStringList();
        // The plug-in is found by its name: anything with "MessageCenter" before the library
        // suffix, in any case; nothing else.
        QTest::newRow("name in another case") << QStringList{QStringLiteral("205@app=LIBtestMESSAGECENTER205.SO")}
                                              << QString() << QStringLiteral("LIBtestMESSAGECENTER205.SO")
                                              << QStringLiteral("2.0.5") << QStringList() << QStringList();
        // The copy with the higher version carries the wrong ending, so 1.9 is chosen although a
        // 2.0.5 lies beside it.
        QTest::newRow("name without the library suffix")
            << QStringList{QStringLiteral("205@app=libTestMessageCenter205.so.old"),
                           QStringLiteral("19@app=libTestMessageCenter19.so")}
            << QString() << QStringLiteral("libTestMessageCenter19.so") << QStringLiteral("1.9") << QStringList()
            << QStringList{QStringLiteral("app/libTestMessageCenter205.so.old")};
        QTest::newRow("name without MessageCenter")
            << QStringList{QStringLiteral("205@app=libTestMessage205.so")} << QString() << QString() << QString()
            << QStringList() << QStringList{QStringLiteral("app/libTestMessage205.so")};

        // Hostile folder names: only a plain name inside the data folder counts, so nothing
        // outside it is loaded, let alone deleted.
        const QString outside = QStringLiteral("app/MessageCenter/evil");
        // Seen from app/MessageCenter/data, the first three lead to app/MessageCenter/evil, where
        // the plug-in is planted; ".." is the parent folder and "." the data folder itself.
        const QStringList hostile = {QStringLiteral("../evil"), QStringLiteral("../../MessageCenter/evil"),
                                     QStringLiteral("dl1/../../evil"), QStringLiteral(".."), QStringLiteral(".")};
        for (const QString& name : hostile) {
            // The planted plug-in lacks the interface, so if it were ever considered as a download
            // it would be deleted, as in the row for dl1 above. Its survival shows that the name
            // was turned down first.
            QTest::newRow(qPrintable(QStringLiteral("hostile last_checked ") + name))
                << QStringList{QStringLiteral("205@app"), QStringLiteral("Other210@") + outside} << name
                << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5") << QStringList()
                << QStringList{outside + QStringLiteral("/libTestMessageCenterOther210.so")};
        }
        // The root is not known until the row runs; choice() puts it in place of @ROOT@.
        QTest::newRow("hostile absolute last_checked")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("Other210@") + outside}
            << QStringLiteral("@ROOT@/app/MessageCenter/evil") << QStringLiteral("libTestMessageCenter205.so")
            << QStringLiteral("2.0.5") << QStringList()
            << QStringList{outside + QStringLiteral("/libTestMessageCenterOther210.so")};
        // "version.ini" that QSettings must not open: a pipe nobody writes to would block the
        // start for ever; one grown past the size limit is no file the plug-in wrote. Either
        // reads as no file, so the local copy is chosen over the newer download it names.
        QTest::newRow("version.ini a named pipe")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("210@") + dl} << QStringLiteral("@FIFO@")
            << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5") << QStringList()
            << QStringList{dl + QStringLiteral("/libTestMessageCenter210.so")};
        // The text after @BIG@ is a good folder name holding a newer plug-in, so the size is the
        // one reason left for choosing the local copy.
        QTest::newRow("version.ini over the size limit")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("210@") + dl} << QStringLiteral("@BIG@dl1")
            << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5") << QStringList()
            << QStringList{dl + QStringLiteral("/libTestMessageCenter210.so")};
        // "link" is a plain name and passes as such; that it leaves the data folder shows only
        // when the link is resolved. The entry "link@" makes choice() create it.
        QTest::newRow("hostile link out of the data folder")
            << QStringList{QStringLiteral("205@app"), QStringLiteral("Other210@") + outside, QStringLiteral("link@")}
            << QStringLiteral("link") << QStringLiteral("libTestMessageCenter205.so") << QStringLiteral("2.0.5")
            << QStringList() << QStringList{outside + QStringLiteral("/libTestMessageCenterOther210.so")};
    }
    // Builds the folder a row describes, writes its version.ini, runs one child and checks what
    // was chosen, deleted, kept and called.
    void choice()
    {
        QFETCH(QStringList, plugins);
        QFETCH(QString, lastChecked);
        QFETCH(QString, chosen);
        QFETCH(QString, version);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, stays);

        QTemporaryDir& dir = NewDir();
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        // Needed in every row: the link, the pipe and version.ini are created in this folder, and
        // none of those steps creates a missing parent for itself in all cases.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/app/MessageCenter/data")));
        for (const QString& entry : plugins) {
            const QString tag = entry.section(QLatin1Char('@'), 0, 0);
            // Everything after the first '@', so "210@app/MessageCenter/data/dl1" gives tag "210"
            // and the folder path.
            QString folder = entry.section(QLatin1Char('@'), 1);
            if (tag == QLatin1String("link")) {
                QVERIFY(QFile::link(root + QStringLiteral("/app/MessageCenter/evil"),
                                    root + QStringLiteral("/app/MessageCenter/data/link")));
                continue;
            }
            // "<tag>@<folder>=<file name>" puts the plug-in under a name of its own.
            QString fileName = QStringLiteral("libTestMessageCenter") + tag + QStringLiteral(".so");
            if (folder.contains(QLatin1Char('='))) {
                // The name is taken before the next line cuts it off:
                // "205@app=LIBtestMESSAGECENTER205.SO" ends as folder "app" with that file name.
                fileName = folder.section(QLatin1Char('='), 1);
                folder = folder.section(QLatin1Char('='), 0, 0);
            }
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folder));
            // QFile::copy does not overwrite, so two entries with the same target in one row fail
            // here.
            QVERIFY(QFile::copy(PluginFile(tag), root + QLatin1Char('/') + folder + QLatin1Char('/') + fileName));
        }
        const QString iniPath = root + QStringLiteral("/app/MessageCenter/data/version.ini");
        if (lastChecked == QLatin1String("@FIFO@")) {
            QCOMPARE(::mkfifo(QFile::encodeName(iniPath).constData(), 0600), 0);
        } else if (lastChecked.startsWith(QLatin1String("@BIG@"))) {
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // mid(5) drops the marker "@BIG@". For "dl1" the body is 65536 filler bytes plus 29
            // others, 65565 in all, and the entry itself comes first and is well formed.
            const QByteArray body =
                "[plugin]\nlast_checked=" + lastChecked.mid(5).toUtf8() + "\n# " + QByteArray(64 * 1024, 'x') + "\n";
            // The file is closed when `ini` leaves this block, before the child starts.
            QCOMPARE(ini.write(body), qint64(body.size()));
        } else if (!lastChecked.isNull()) {
            // Tests for null and not for empty, because a null string is the sign for no file at
            // all.
            QSettings ini(root + QStringLiteral("/app/MessageCenter/data/version.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("plugin/last_checked"),
                         QString(lastChecked).replace(QStringLiteral("@ROOT@"), root));
            // Writes now, so that the status checked next covers the write and the child finds the
            // finished file.
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        // Removed whenever a plug-in is chosen.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/app/MessageCenter/data/del/inner")));

        QStringList calls;
        const auto out = Run(root + QStringLiteral("/app"), calls);
        // Checked first, so that a crashed or hung child is reported with its own error output and
        // not as a wrong choice.
        QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(out.value(QStringLiteral("failed"))));
        QCOMPARE(out.value(QStringLiteral("enabled")), QStringLiteral("1"));
        QCOMPARE(out.value(QStringLiteral("chosen")), chosen);
        QCOMPARE(out.value(QStringLiteral("ver")), version);
        for (const QString& path : gone)
            QVERIFY2(!QFileInfo::exists(root + QLatin1Char('/') + path), qPrintable(path));
        for (const QString& path : stays)
            QVERIFY2(QFileInfo::exists(root + QLatin1Char('/') + path), qPrintable(path));
        // The "del" folder is gone exactly when something was chosen; with no plug-in it must
        // still be there.
        QCOMPARE(QFileInfo::exists(root + QStringLiteral("/app/MessageCenter/data/del")), chosen.isEmpty());

        if (chosen.isEmpty()) {
            QCOMPARE(calls, QStringList());
            QCOMPARE(out.value(QStringLiteral("relayed")), QStringLiteral("0,0"));
            return;
        }
        // Set up once, in order, then the forwarded calls; both signals relayed.
        const QString tag =
            chosen.section(QStringLiteral("libTestMessageCenter"), 1, 1, QString::SectionCaseInsensitiveSeps)
                .section(QLatin1Char('.'), 0, 0);
        // One Init line although the child calls Init twice, and the tag on each line proves which
        // copy really ran. The position and "parent" come from the arguments RunChild passes to
        // ShowMessageCenter.
        const QStringList expected = {
            tag + QStringLiteral(" Init ") + root + QStringLiteral("/app"),
            tag + QStringLiteral(" Start"),
            tag + QStringLiteral(" GetSignalSource"),
            tag + QStringLiteral(" SetLanguage English"),
            tag + QStringLiteral(" SetAppName Cantora"),
            tag + QStringLiteral(" ShowMessageCenter 10,20 parent"),
        };
        QCOMPARE(calls, expected);
        QCOMPARE(out.value(QStringLiteral("relayed")), QStringLiteral("1,1"));
    }

    // "custom" beside the program switches the message centre off before any file is touched.
    void customSwitchesItOff()
    {
        QTemporaryDir& dir = NewDir();
        const QString app = dir.path() + QStringLiteral("/app");
        // This folder disappears when a plug-in is chosen, so it serves below as the sign that
        // nothing was touched.
        QVERIFY(QDir().mkpath(app + QStringLiteral("/MessageCenter/data/del")));
        // A usable plug-in is present, so the switch is the only reason for none being chosen.
        QVERIFY(QFile::copy(PluginFile(QStringLiteral("205")), app + QStringLiteral("/libTestMessageCenter205.so")));
        // The file stays empty: its presence is enough.
        QFile custom(app + QStringLiteral("/custom"));
        QVERIFY(custom.open(QIODevice::WriteOnly));
        custom.close();
        QStringList calls;
        const auto out = Run(app, calls);
        QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(out.value(QStringLiteral("failed"))));
        QCOMPARE(out.value(QStringLiteral("enabled")), QStringLiteral("0"));
        QCOMPARE(out.value(QStringLiteral("chosen")), QString());
        QCOMPARE(calls, QStringList());
        QVERIFY(QFileInfo::exists(app + QStringLiteral("/MessageCenter/data/del")));
    }

    // The message centre shipped with the program loads and offers the interface.
    void shippedPluginLoads()
    {
        QTemporaryDir& dir = NewDir();
        const QString app = dir.path() + QStringLiteral("/app");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_BIN_DIR "/libCantoraMessageCenter.so"),
                            app + QStringLiteral("/libCantoraMessageCenter.so")));
        // Filled because Run asks for it, but not checked: this test looks at the choice and not
        // at the calls.
        QStringList calls;
        const auto out = Run(app, calls);
        QVERIFY2(!out.contains(QStringLiteral("failed")), qPrintable(out.value(QStringLiteral("failed"))));
        QCOMPARE(out.value(QStringLiteral("chosen")), QStringLiteral("libCantoraMessageCenter.so"));
        // Any version will do, so a new version number of the shipped plug-in does not break the
        // test.
        QVERIFY(!out.value(QStringLiteral("ver")).isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Decided before an application object exists, since RunChild creates its own and a process
    // may have just one. Other arguments, such as test names, go on to Qt Test.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    TestMessageCenter test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_messagecenter.moc"
