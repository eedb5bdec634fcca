// The launcher's hand-over to its temporary copy, and the copy's self-removing script.
#include "CConfigMgr.h"
#include "ProcessRunner.h"
#include "SelfRelocation.h"
#include "TempPaths.h"
#include "UninstallSandbox.h"
#include "platform/HostLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// Only a hang reaches this: the script waits two seconds before it removes anything.
constexpr int kScriptWaitMs = 30000;

// Creates the missing parent folders first, so a test can name a deep path in one call. WriteOnly
// without Append truncates, so writing to an existing file replaces its whole content. A failed
// open or a short write both come back as false; mkpath's own result is not looked at, because a
// missing folder makes the open fail.
bool WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Writes the smallest configuration these tests need. AppName goes in unescaped and unchecked, so
// a row can pass a name such as ".." and leave the refusal to the code under test.
bool WriteConfig(const QString& path, const QString& appName)
{
    return WriteFile(path, "[App_Config]\nAppName=" + appName.toUtf8() + "\nExeName=Cantora\nAppId={RelocTest}\n");
}

} // namespace

// QtTest runs each private slot as a test; one with a matching _data slot runs once per row, and
// init() and cleanup() surround every such run. Tests that depend on the temporary folder go
// through UseTemp() first, because TMPDIR and the loaded configuration together decide where the
// copy goes. Process starts are normally answered by Recorder(); scriptRun() is the exception and
// lets the real shell script run.
class TestUninstallerRelocation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void delDirArgument_data();
    void delDirArgument();
    void copyArguments_data();
    void copyArguments();
    void copyDirectory();
    void startupCopy_data();
    void startupCopy();
    void scriptText();
    void scriptRun();
    void scriptRefusals_data();
    void scriptRefusals();
    void networkAvailable();

private:
    // Points TMPDIR at a folder of the sandbox (made private) and loads AppName.
    QString UseTemp(const QString& relative, const QString& appName = QStringLiteral("Cantora"));

    // A new sandbox for each row, so files left by one row cannot satisfy or spoil the checks of
    // the next.
    std::unique_ptr<CUninstallSandbox> m_box;
    // What Recorder() was asked to start, in order. An empty list after a call shows that nothing
    // was launched.
    QList<STProcessCall> m_calls;
    // Scripted answers, taken from the front: {false, true} makes the first start fail and the
    // second succeed.
    QList<bool> m_results;

    // Records each start and answers it from m_results (true once they run out).
    TProcessStarter Recorder()
    {
        // The starter holds this object's pointer and nothing is really launched, so a test can
        // inspect program, arguments and wait flag without side effects. It may only be used while
        // the test object lives.
        return [this](const STProcessCall& call) {
            m_calls.append(call);
            return m_results.isEmpty() ? true : m_results.takeFirst();
        };
    }
    // The working directory before the test. It is process-wide state that DeleteTempDirLater()
    // changes, so cleanup() has to put it back.
    QString m_cwd;
};

// One test object serves all rows, so whatever a row recorded or left unused must be cleared here.
// A leftover false in m_results would otherwise fail the first launch of the following row.
void TestUninstallerRelocation::init()
{
    m_cwd = QDir::currentPath();
    m_box.reset(new CUninstallSandbox);
    QVERIFY2(m_box->isValid(), qPrintable(m_box->error()));
    m_calls.clear();
    m_results.clear();
}

// Runs after failed rows too, which matters because a failing QVERIFY or QCOMPARE returns from the
// test at once and skips any tidying at its end.
void TestUninstallerRelocation::cleanup()
{
    // The resolvers of networkAvailable() refer to that function's local variables. Removing the
    // resolver here keeps a failed run from leaving a callback with dangling references.
    Platform::SetHostResolverForTesting({});
    // Leave the sandbox before it is destroyed: after scriptRun() the working directory lies
    // inside it.
    QDir::setCurrent(m_cwd);
    m_box.reset();
}

// Returns the canonical path of the temporary folder, or an empty string on failure. QVERIFY
// expands to a plain return and cannot be used in a function that returns a value, so each caller
// checks for the empty string itself.
QString TestUninstallerRelocation::UseTemp(const QString& relative, const QString& appName)
{
    const QString temp = m_box->path(relative);
    // The mode is set explicitly because the one mkpath() gives depends on the umask of whoever
    // runs the tests.
    if (!QDir().mkpath(temp) || ::chmod(QFile::encodeName(temp).constData(), 0700) != 0)
        return QString();
    // Set before any call that looks up the temporary folder. encodeName() keeps names with quotes
    // or non-ASCII characters in the file system's own encoding.
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString config = m_box->path(QStringLiteral("config.ini"));
    if (!WriteConfig(config, appName))
        return QString();
    // The configuration object is a singleton shared by all tests, so it is loaded again each time
    // to replace the AppName of the previous row.
    CConfigMgr::GetInstance()->LoadConfigFile(config);
    // The tests compare whole paths as text. Resolving links here gives them the same spelling as
    // the paths the core returns, even where the system's temporary folder is itself reached
    // through a link.
    return QFileInfo(temp).canonicalFilePath();
}

void TestUninstallerRelocation::delDirArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{"prog", "/StartupCopy"} << "";
    QTest::newRow("plain") << QStringList{"prog", "/StartupCopy", "/DelDir=/opt/Can tora"} << "/opt/Can tora";
    // A later argument replaces an earlier one: /a is read first, then /b takes its place.
    QTest::newRow("last one wins") << QStringList{"/DelDir=/a", "/StartupCopy", "/DelDir=/b"} << "/b";
    // The marker is cut out wherever it stands, not only at the front: "/DelDir=/x/DelDir=/y"
    // loses it twice and leaves "/x" and "/y", joined to "/x/y". CanHandOver() exists because of
    // this, see copyArguments().
    QTest::newRow("every occurrence removed") << QStringList{"/DelDir=/x/DelDir=/y"} << "/x/y";
    // The argument is recognised without the equals sign, but only the form with it is removed, so
    // the text comes back whole.
    QTest::newRow("without equals sign") << QStringList{"/DelDir"} << "/DelDir";
    QTest::newRow("case-sensitive") << QStringList{"/deldir=/a"} << "";
    QTest::newRow("empty value") << QStringList{"/DelDir="} << "";
}

void TestUninstallerRelocation::delDirArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(GetDelDirArg(arguments), expected);
    // The stage flag is expected to match as an exact, whole argument, independent of any /DelDir
    // present.
    QCOMPARE(HasStartupCopyArg(arguments), arguments.contains(QStringLiteral("/StartupCopy")));
}

// The column handedOver says whether the directory survives the round trip through quoting,
// splitting and GetDelDirArg(). Quotes and blanks alone are no obstacle; the marker text inside
// the path is.
void TestUninstallerRelocation::copyArguments_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("plain") << "/opt/Cantora" << true;
    QTest::newRow("blanks") << "/home/a b/Program  Files/Cantora" << true;
    QTest::newRow("apostrophe") << "/home/o'neil/Cantora" << true;
    QTest::newRow("double quote") << "/home/x/Can\"tora" << true;
    QTest::newRow("quote at the end") << "/home/x/Cantora\"" << true;
    QTest::newRow("two quotes, a blank") << "/home/x/\"\" y" << true;
    // The text after the quote looks like a second argument. With correct quoting it stays part of
    // the directory, so it neither splits off nor prevents the hand-over.
    QTest::newRow("quote, blank, another argument") << "/a\" /StartupCopy \"/etc" << true;
    // Quoting holds here as well, but GetDelDirArg() removes the inner marker too and would yield
    // /a" "/etc, a different folder.
    QTest::newRow("would come back as another folder") << "/a\" /DelDir=\"/etc" << false;
    // "/DelDir=/opt/x/DelDir=y" would come back as "/opt/xy", so an uninstall would act on the
    // wrong directory.
    QTest::newRow("the marker inside a name") << "/opt/x/DelDir=y" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUninstallerRelocation::copyArguments()
{
    QFETCH(QString, dir);
    QFETCH(bool, handedOver);
    const QString text = StartupCopyArguments(dir);
    QVERIFY(text.startsWith(QStringLiteral("/StartupCopy /DelDir=\"")));
    // The copy sees exactly the two arguments; the directory comes back unchanged, or the
    // launcher refuses to hand it over.
    const QStringList split = QProcess::splitCommand(text);
    // The split list holds exactly two entries, whatever quotes or blanks the directory has; a
    // third would mean that part of the path had become an argument of its own.
    QCOMPARE(split, (QStringList{QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + dir}));
    // An empty directory is the special case: splitting its quoted form yields no argument at all,
    // not an empty one.
    QCOMPARE(QProcess::splitCommand(QuoteArgument(dir)), dir.isEmpty() ? QStringList() : QStringList{dir});
    QCOMPARE(CanHandOver(dir), handedOver);
    // Ties the refusal to its cause: the directory comes back equal exactly when hand-over is
    // allowed. Empty is the one exception, since "/DelDir=" does return an empty string, equal to
    // the input, and is refused all the same.
    QCOMPARE(GetDelDirArg(split) == dir, handedOver || dir.isEmpty());
}

// Checks what a copy takes along and what it leaves: nested folders, overwritten files and execute
// bits come through, while links are dropped whether they lead to a file, a folder or nowhere.
void TestUninstallerRelocation::copyDirectory()
{
    const QString source = m_box->path(QStringLiteral("src"));
    const QString outside = m_box->path(QStringLiteral("outside"));
    QVERIFY(WriteFile(source + QStringLiteral("/a.txt"), "a"));
    QVERIFY(WriteFile(source + QStringLiteral("/sub/deeper/b.bin"), "bb"));
    QVERIFY(WriteFile(source + QStringLiteral("/run me"), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(source + QStringLiteral("/run me"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(WriteFile(outside + QStringLiteral("/secret.txt"), "secret"));
    // Both links lead out of the source tree. Following them would pull foreign files into a
    // folder that is later removed.
    QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), source + QStringLiteral("/file-link")));
    QVERIFY(QFile::link(outside, source + QStringLiteral("/dir-link")));
    QVERIFY(QFile::link(source + QStringLiteral("/missing"), source + QStringLiteral("/dangling")));

    const QString target = m_box->path(QStringLiteral("dst"));
    // Longer than the new content on purpose: overwriting without truncating would leave a tail,
    // and the comparison with "a" below would fail.
    QVERIFY(WriteFile(target + QStringLiteral("/a.txt"), "stale content, longer"));
    QVERIFY(CopyDirectory(source, target));
    // System is part of the filter because QDir lists a dangling link only with it; without it a
    // copied "dangling" would go unnoticed.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name),
             (QStringList{"a.txt", "run me", "sub"}));
    QFile copied(target + QStringLiteral("/a.txt"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("a"));
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/sub/deeper/b.bin")));
    QVERIFY(QFileInfo(target + QStringLiteral("/run me")).isExecutable());

    // A target that cannot be made, and a file in the way of a folder, fail.
    QVERIFY(!CopyDirectory(source, m_box->path(QStringLiteral("no/such/parent"))));
    const QString blocked = m_box->path(QStringLiteral("blocked"));
    QVERIFY(WriteFile(blocked + QStringLiteral("/sub"), "a file where a folder goes"));
    // The target folder itself exists here. The failure comes from deeper down, where "sub" is a
    // folder in the source and a file in the target, so an error in a nested copy must reach the
    // top.
    QVERIFY(!CopyDirectory(source, blocked));
}

void TestUninstallerRelocation::startupCopy_data()
{
    QTest::addColumn<QString>("temp"); // TMPDIR below the sandbox
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QList<bool>>("results"); // of the launches, in order
    QTest::addColumn<int>("expected");        // ENStartupCopyResult
    QTest::addColumn<int>("launches");
    // The enumeration travels as int, a type that QtTest columns already know and can print when a
    // comparison fails.
    const auto started = int(ENStartupCopyResult::Started);
    QTest::newRow("started") << "tmp"
                             << "Cantora" << QList<bool>() << started << 1;
    QTest::newRow("blanks and quotes in the temporary folder") << "tmp/it's a \"temp\""
                                                               << "Cantora" << QList<bool>() << started << 1;
    // One failed launch is retried once: the list {false, true} is used up by two calls, and the
    // second decides the result.
    QTest::newRow("started at the retry") << "tmp"
                                          << "Cantora" << QList<bool>{false, true} << started << 2;
    QTest::newRow("two failures") << "tmp"
                                  << "Cantora" << QList<bool>{false, false} << int(ENStartupCopyResult::LaunchFailed)
                                  << 2;
    // Taken literally, ".." below _uninstall_temp_00 is the temporary folder itself, which would
    // then be filled and later removed. Hence no launch is expected.
    QTest::newRow("AppName refused") << "tmp"
                                     << ".." << QList<bool>() << int(ENStartupCopyResult::NoTempDir) << 0;
}

// Builds a small installation, runs the launcher's part on it with recorded starts, then checks
// the calls and what lies on disk.
void TestUninstallerRelocation::startupCopy()
{
    QFETCH(QString, temp);
    QFETCH(QString, appName);
    QFETCH(QList<bool>, results);
    QFETCH(int, expected);
    QFETCH(int, launches);

    const QString tempDir = UseTemp(temp, appName);
    QVERIFY(!tempDir.isEmpty());
    const bool unsafe = expected == int(ENStartupCopyResult::UnsafeInstallDir);
    const QString install = m_box->path(unsafe ? QStringLiteral("opt/DelDir=x") : QStringLiteral("opt/Can tora \"x\""));
    const QString exe = install + QStringLiteral("/ZQUninstaller");
    QVERIFY(WriteFile(exe, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(WriteFile(install + QStringLiteral("/Uninstaller/unins000.exe"), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(install + QStringLiteral("/Uninstaller/unins000.exe"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(WriteFile(install + QStringLiteral("/Uninstaller/installed.txt"), "list"));
    // Stands for the rest of the installation; the listing at the end shows that it is not copied.
    QVERIFY(WriteFile(install + QStringLiteral("/Cantora"), "the product"));
    m_results = results;

    QCOMPARE(int(StartupCopy(exe, install, Recorder())), expected);
    QCOMPARE(m_calls.size(), launches);
    const QString copyDir = tempDir + QStringLiteral("/_uninstall_temp_00/") + appName;
    for (const STProcessCall& call : qAsConst(m_calls)) {
        // Checked for each attempt, so a retry has to repeat the same program and arguments.
        QCOMPARE(call.program, copyDir + QStringLiteral("/unins000.exe"));
        QCOMPARE(call.argumentList,
                 (QStringList{QStringLiteral("/StartupCopy"), QStringLiteral("/DelDir=") + install}));
        // The launcher must not wait: the copy can only remove the installation once the launcher
        // has ended.
        QVERIFY(!call.wait);
    }
    // A refusal comes before anything is created, so not even the parent folder may exist. The
    // rows with two failed launches do not return here: their copy stays on disk and passes the
    // checks below.
    if (launches == 0) {
        QVERIFY(!QFileInfo::exists(tempDir + QStringLiteral("/_uninstall_temp_00")));
        return;
    }
    // The copy: the program under the uninstall program's name, and the uninstall folder;
    // nothing else of the installation.
    QVERIFY(QFileInfo(copyDir + QStringLiteral("/unins000.exe")).isExecutable());
    QVERIFY(QFileInfo(copyDir + QStringLiteral("/Uninstaller/unins000.exe")).isExecutable());
    QVERIFY(QFileInfo::exists(copyDir + QStringLiteral("/Uninstaller/installed.txt")));
    QCOMPARE(QDir(copyDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             (QStringList{"Uninstaller", "unins000.exe"}));
    // Only this user may enter the copy.
    QCOMPARE(QFile::permissions(copyDir) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
}

// Fixes the script byte for byte. Inside single quotes the shell expands nothing; an apostrophe is
// written as '\'' (close, escaped apostrophe, reopen), so it's becomes 'it'\''s'. The "--" ends
// the options, and the script removes itself last, with -f so that it does not complain if the
// folder took it along.
void TestUninstallerRelocation::scriptText()
{
    QCOMPARE(TempScriptText(QStringLiteral("/tmp/x y/it's")),
             QByteArray("sleep 2\nrm -rf -- '/tmp/x y/it'\\''s'\nrm -f -- \"$0\""));
}

void TestUninstallerRelocation::scriptRun()
{
    // Each character here would break a careless script: blanks split words, quotes end strings,
    // and $HOME or backticks would be expanded inside double quotes.
    const QString tempDir = UseTemp(QStringLiteral("tmp/a b's \"temp\" $HOME `x`"));
    QVERIFY(!tempDir.isEmpty());
    const QString copyDir = GetTempCopyDir();
    QCOMPARE(copyDir, tempDir + QStringLiteral("/_uninstall_temp_00/Cantora"));
    QVERIFY(WriteFile(copyDir + QStringLiteral("/unins000.exe"), "copy"));
    QVERIFY(WriteFile(copyDir + QStringLiteral("/Uninstaller/unins000.exe"), "copy"));
    // Neighbours that share a prefix, or lie one level up, stay.
    QVERIFY(WriteFile(tempDir + QStringLiteral("/_uninstall_temp_00/Cantora2/keep"), "keep"));
    QVERIFY(WriteFile(tempDir + QStringLiteral("/_uninstall_temp_00/Cantora x/keep"), "keep"));
    QVERIFY(WriteFile(tempDir + QStringLiteral("/keep"), "keep"));

    // No starter is passed, so this launches the real script. The call returns before the folder
    // is gone, which is why the test polls below.
    QVERIFY(DeleteTempDirLater(copyDir, copyDir));
    // The script does not keep the folder it removes busy.
    QCOMPARE(QDir::currentPath(), tempDir + QStringLiteral("/_uninstall_temp_00"));
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well to
    // make sure that nothing is left under the name.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copyDir) && !QFileInfo(copyDir).isSymLink(), kScriptWaitMs);
    QVERIFY(QFileInfo::exists(tempDir + QStringLiteral("/_uninstall_temp_00/Cantora2/keep")));
    QVERIFY(QFileInfo::exists(tempDir + QStringLiteral("/_uninstall_temp_00/Cantora x/keep")));
    QVERIFY(QFileInfo::exists(tempDir + QStringLiteral("/keep")));
}

// Only the exact copy folder of the configured application, existing as a real directory, may be
// removed. Each row breaks that rule in one way.
void TestUninstallerRelocation::scriptRefusals_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder, or "@abs:" + sandbox-relative
    QTest::addColumn<QString>("setup");  // what lies there
    QTest::newRow("not made yet") << "_uninstall_temp_00/Cantora"
                                  << "none";
    QTest::newRow("a file") << "_uninstall_temp_00/Cantora"
                            << "file";
    QTest::newRow("a link to a folder") << "_uninstall_temp_00/Cantora"
                                        << "link";
    QTest::newRow("another application's") << "_uninstall_temp_00/Other"
                                           << "dir";
    QTest::newRow("the parent") << "_uninstall_temp_00"
                                << "dir";
    QTest::newRow("the temporary folder") << ""
                                          << "dir";
    // Resolves to the permitted folder, yet is refused: the path must be given in its plain form.
    QTest::newRow("a detour through ..") << "_uninstall_temp_00/Other/../Cantora"
                                         << "dir";
    QTest::newRow("a folder outside") << "@abs:home"
                                      << "dir";
    // A marker of its own, because an empty target already stands for the temporary folder.
    QTest::newRow("empty") << "@empty"
                           << "dir";
}

void TestUninstallerRelocation::scriptRefusals()
{
    QFETCH(QString, target);
    QFETCH(QString, setup);
    const QString tempDir = UseTemp(QStringLiteral("tmp"));
    QVERIFY(!tempDir.isEmpty());
    const QString expected = GetTempCopyDir();
    // Also creates _uninstall_temp_00, which QFile::link() needs below, since it makes no parent
    // folders.
    QVERIFY(QDir().mkpath(tempDir + QStringLiteral("/_uninstall_temp_00/Other")));
    const QString outside = m_box->path(QStringLiteral("outside"));
    QVERIFY(WriteFile(outside + QStringLiteral("/keep"), "keep"));
    if (setup == QLatin1String("file"))
        QVERIFY(WriteFile(expected, "not a folder"));
    else if (setup == QLatin1String("link"))
        QVERIFY(QFile::link(outside, expected));
    else if (setup == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(expected));

    QString dir;
    if (target == QLatin1String("@empty"))
        dir.clear();
    else if (target.startsWith(QLatin1String("@abs:")))
        dir = m_box->path(target.mid(5));
    else
        dir = tempDir + (target.isEmpty() ? QString() : QLatin1Char('/') + target);

    const QString cwd = QDir::currentPath();
    // With the recorder in place, even a wrongly accepted folder would not be deleted; the test
    // would just fail on the recorded call.
    QVERIFY(!DeleteTempDirLater(dir, dir, Recorder()));
    QVERIFY(m_calls.isEmpty());
    // A refusal must leave no trace: the working directory is unchanged and no script has been
    // written.
    QCOMPARE(QDir::currentPath(), cwd);
    // The folder "outside" is included because a script written through the link would end up
    // there. An empty dir is skipped, as it would turn into "/temp.bat" in the root folder.
    for (const QString& folder : {expected, outside, dir}) {
        if (!folder.isEmpty())
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/temp.bat")));
    }
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
}

void TestUninstallerRelocation::networkAvailable()
{
    // Counter and list are guarded so that the resolver may be called from a thread other than the
    // test's.
    std::atomic<int> asked{0};
    QStringList order;
    QMutex orderMutex;
    auto resolver = [&](bool okOn) {
        // okOn is captured by value, as the parameter is gone once resolver() has returned; the
        // counter, list and mutex outlive the calls and are captured by reference.
        return [&, okOn](const std::string& name) {
            const int n = ++asked;
            QMutexLocker lock(&orderMutex);
            order << QString::fromStdString(name);
            // Succeeds from the third question on: two go to first.invalid, so the very first one
            // for localhost is answered with yes.
            return okOn && n >= 3 && name == "localhost";
        };
    };
    Platform::SetHostResolverForTesting(resolver(false));
    QVERIFY(!IsNetworkAvailable({QStringLiteral("first.invalid"), QStringLiteral("localhost")}));
    // Each host is asked twice before the next; nothing more after both failed.
    QCOMPARE(order, (QStringList{"first.invalid", "first.invalid", "localhost", "localhost"}));

    // The count must start again, or the threshold of three would already be passed when the
    // second part begins.
    asked = 0;
    order.clear();
    Platform::SetHostResolverForTesting(resolver(true));
    QVERIFY(IsNetworkAvailable({QStringLiteral("first.invalid"), QStringLiteral("localhost")}));
    // Three entries instead of four: the first success ends the search, without a second question
    // for localhost.
    QCOMPARE(order, (QStringList{"first.invalid", "first.invalid", "localhost"}));

    QVERIFY(!IsHostReachable(QString()));
    QVERIFY(!IsNetworkAvailable({}));
    // The real resolver knows "localhost" without leaving the machine.
    Platform::SetHostResolverForTesting({});
    QVERIFY(IsHostReachable(QStringLiteral("localhost")));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUninstallerRelocation)
#include "tst_uninstaller_relocation.moc"
