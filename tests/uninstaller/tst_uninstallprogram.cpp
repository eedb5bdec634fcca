// The installer's uninstall program over fake installations: what it removes, what it must
// leave, and its exit status. Every case runs in its own sandbox.
#include "TestPaths.h"
#include "UninstallSandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <QAtomicInt>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry of a tree: its kind and, for a link, where it points, for a file, a hash of
// its content.
using TSnapshot = QMap<QString, QString>;

constexpr qint64 kMaxHashedBytes = 64 * 1024 * 1024;
// Every listed folder the swapping row puts under its swapped parent.
constexpr int kSwappedFolders = 400;

TSnapshot Snapshot(const QString& root)
{
    TSnapshot snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString description;
        if (info.isSymLink()) {
            description = QStringLiteral("link:") + info.symLinkTarget();
        } else if (info.isDir()) {
            description = QStringLiteral("dir");
        } else if (info.isFile() && info.size() > kMaxHashedBytes) {
            // A huge sparse list: its size and time say whether it changed.
            description = QStringLiteral("big file:%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
        } else if (info.isFile()) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            description = QStringLiteral("file:") + QString::fromLatin1(hash.result().toHex());
        } else {
            description = QStringLiteral("other");
        }
        snapshot.insert(path, description);
    }
    return snapshot;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A prepared case: the sandbox, the installation, and the program to run.
struct STCase
{
    CUninstallSandbox* box;
    QString install;
    QString list;
};

using TSetup = std::function<QString(const STCase&)>; // the program to run; empty: setup failed

QString Program(const STCase& c)
{
    return c.install + QStringLiteral("/Uninstaller/unins000.exe");
}

bool AppendLines(const STCase& c, const QStringList& lines)
{
    QByteArray bytes = ReadBytes(c.list);
    for (const QString& line : lines)
        bytes += QFile::encodeName(line) + '\n';
    return WriteBytes(c.list, bytes);
}

// Lines right after the first, so they meet the tree before anything is removed.
bool InsertLines(const STCase& c, const QStringList& lines)
{
    QByteArray bytes = ReadBytes(c.list);
    const int end = bytes.indexOf('\n');
    if (end < 0)
        return false;
    QByteArray inserted;
    for (const QString& line : lines)
        inserted += QFile::encodeName(line) + '\n';
    bytes.insert(end + 1, inserted);
    return WriteBytes(c.list, bytes);
}

bool ReplaceInList(const STCase& c, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = ReadBytes(c.list);
    if (!bytes.contains(from))
        return false;
    bytes.replace(from, to);
    return WriteBytes(c.list, bytes);
}

QHash<QString, TSetup>& Setups()
{
    static QHash<QString, TSetup> setups;
    return setups;
}

// Hands a tree to the unprivileged user (links themselves, not what they name).
bool HandTo(const QString& path, const passwd& user)
{
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-hR"), QStringLiteral("%1:%2").arg(user.pw_uid).arg(user.pw_gid), path});
    return chown.waitForFinished(60000) && chown.exitStatus() == QProcess::NormalExit && chown.exitCode() == 0;
}

// Exchanges a folder and a link to an outside folder under one name, again and again, until
// told to stop.
class CSwapper : public QThread
{
public:
    CSwapper(const QString& folder, const QString& link) : m_folder(QFile::encodeName(folder)), m_link(QFile::encodeName(link)) {}
    void stop() { m_stop.storeRelaxed(1); }
    int swaps() const { return m_swaps.loadRelaxed(); }
    // Puts the folder back under its own name.
    bool restore()
    {
        struct stat info;
        if (::lstat(m_folder.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0;
        return true;
    }

protected:
    void run() override
    {
        while (!m_stop.loadRelaxed()) {
            if (::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0)
                m_swaps.fetchAndAddRelaxed(1);
        }
    }

private:
    QByteArray m_folder;
    QByteArray m_link;
    QAtomicInt m_stop{0};
    QAtomicInt m_swaps{0};
};

} // namespace

Q_DECLARE_METATYPE(QStringList)

class TestUninstallProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buildFolderCarriesNoList();
    void uninstall_data();
    void uninstall();
};

void TestUninstallProgram::initTestCase()
{
    QVERIFY2(QFileInfo(TestPaths::BinPath(QStringLiteral("Uninstaller/unins000.exe"))).isExecutable(),
             "the build's output folder holds no uninstall program");
    QVERIFY(QFileInfo(TestPaths::SourcePath(QStringLiteral("tools/make-fake-install"))).isExecutable());

    auto& s = Setups();
    s["plain"] = [](const STCase& c) { return Program(c); };
    s["run-time folders with more inside"] = [](const STCase& c) {
        return WriteBytes(c.install + "/Log/older.log", "x") && WriteBytes(c.install + "/image/a/b/c.png", "png")
                       && WriteBytes(c.install + "/Config/.hidden", "h")
                   ? Program(c)
                   : QString();
    };
    s["links to an outside file and folder"] = [](const STCase& c) {
        const QString outside = c.box->path("outside");
        const bool ok = WriteBytes(outside + "/victim.txt", "keep me") && WriteBytes(outside + "/logs/a.log", "keep")
                        && QFile::link(outside + "/victim.txt", c.install + "/image/cover.png")
                        && QFile::link(outside + "/victim.txt", c.install + "/shortcut")
                        && QDir(c.install + "/Log").removeRecursively()
                        && QFile::link(outside + "/logs", c.install + "/Log")
                        && QFile::link(outside + "/logs", c.install + "/Config/logs")
                        // Through the linked folder: resolves outside and is skipped.
                        && InsertLines(c, {"Log/a.log", "Config/logs/a.log", "Config/logs/", "shortcut"});
        return ok ? Program(c) : QString();
    };
    s["unsafe lines"] = [](const STCase& c) {
        const QString victim = c.box->path("outside/victim.txt");
        const bool ok = WriteBytes(victim, "keep me") && WriteBytes(c.box->path("outside/a/x"), "keep")
                        && InsertLines(c, {"../outside/victim.txt", victim, "Config/../../outside/victim.txt",
                                           "a/../../x", "..", "./", "/", "..foo"});
        return ok ? Program(c) : QString();
    };
    s["a sibling that starts with the install name"] = [](const STCase& c) {
        const QString sibling = c.install + "-old";
        const bool ok = WriteBytes(sibling + "/data.txt", "keep") && WriteBytes(c.install + "2/data.txt", "keep")
                        && QFile::link(sibling, c.install + "/Config/sib")
                        && InsertLines(c, {"Config/sib/data.txt", "Config/sib/x/"});
        return ok ? Program(c) : QString();
    };
    s["a foreign desktop entry"] = [](const STCase& c) {
        const QString entry = c.box->applicationsDir() + "/welbrix-cantora.desktop";
        QByteArray bytes = ReadBytes(entry);
        const QByteArray exec = "Exec=\"" + QFile::encodeName(c.install) + "/ZQUninstaller\"";
        if (!bytes.contains(exec))
            return QString();
        bytes.replace(exec, "Exec=\"/opt/other place/ZQUninstaller\"");
        return WriteBytes(entry, bytes) ? Program(c) : QString();
    };
    s["a desktop entry that is a link"] = [](const STCase& c) {
        const QString entry = c.box->applicationsDir() + "/welbrix-cantora.desktop";
        const QString elsewhere = c.box->path("outside/entry.desktop");
        const bool ok =
            WriteBytes(elsewhere, ReadBytes(entry)) && QFile::remove(entry) && QFile::link(elsewhere, entry);
        return ok ? Program(c) : QString();
    };
    s["a mismatched first line"] = [](const STCase& c) {
        QByteArray bytes = ReadBytes(c.list);
        const int end = bytes.indexOf('\n');
        bytes.replace(0, end, QFile::encodeName(c.box->path("somewhere-else")));
        return WriteBytes(c.list, bytes) ? Program(c) : QString();
    };
    s["no list"] = [](const STCase& c) { return QFile::remove(c.list) ? Program(c) : QString(); };
    s["a copy of the folder elsewhere"] = [](const STCase& c) {
        const QString copy = c.box->tmpDir() + "/_uninstall_temp_00/Cantora/Uninstaller";
        const bool ok = QDir().mkpath(copy) && QFile::copy(Program(c), copy + "/unins000.exe")
                        && QFile::copy(c.list, copy + "/installed.txt");
        return ok ? copy + "/unins000.exe" : QString();
    };
    s["an entry that cannot be removed"] = [](const STCase& c) {
        // Listed as a plain name, a folder goes only when empty; this one holds a user file.
        const bool ok =
            ReplaceInList(c, "\nConfig/\n", "\nConfig\n") && WriteBytes(c.install + "/Config/user-notes.txt", "mine");
        return ok ? Program(c) : QString();
    };
    s["an empty listed folder"] = [](const STCase& c) {
        const bool ok = QDir().mkpath(c.install + "/plugins/empty") && AppendLines(c, {"plugins/empty", "plugins"});
        return ok ? Program(c) : QString();
    };
    s["CRLF list without a last line break"] = [](const STCase& c) {
        QByteArray bytes = ReadBytes(c.list);
        bytes.replace("\n", "\r\n");
        bytes.chop(2);
        return WriteBytes(c.list, bytes) ? Program(c) : QString();
    };
    s["listed entries already gone"] = [](const STCase& c) {
        return AppendLines(c, {"never-installed.dll", "gone/", "gone/deeper/file"}) ? Program(c) : QString();
    };
    // The program runs from a folder whose name ends in a line break, beside a look-alike
    // installation whose list it carries: the first line names the look-alike, not this one.
    s["an install folder name that ends in a line break"] = [](const STCase& c) {
        const QString twin = c.install + QLatin1Char('\n');
        const bool ok = QDir().mkpath(twin + "/Uninstaller") && QFile::copy(Program(c), twin + "/Uninstaller/unins000.exe")
                        && QFile::copy(c.list, twin + "/Uninstaller/installed.txt");
        return ok ? twin + "/Uninstaller/unins000.exe" : QString();
    };
    // A link whose target holds a line break and then an outside path: an empty outside
    // folder must survive.
    s["a link target that holds a line break"] = [](const STCase& c) {
        const QString outsideEmpty = c.box->path("elsewhere/empty");
        const QString target = QStringLiteral("a\n") + outsideEmpty;
        const bool ok = QDir().mkpath(outsideEmpty) && QDir().mkpath(c.install + "/Config/" + target)
                        && QFile::link(target, c.install + "/Config/lnk") && InsertLines(c, {"Config/lnk/x"});
        return ok ? Program(c) : QString();
    };
    // The parent of listed folders is swapped for a link to an outside twin while it runs.
    s["a parent swapped for a link while it runs"] = [](const STCase& c) {
        const QString outside = c.box->path("outside-twin");
        QStringList lines;
        bool ok = QFile::link(outside, c.install + "/swap.link");
        for (int i = 0; ok && i < kSwappedFolders; ++i) {
            const QString name = QStringLiteral("d%1").arg(i);
            ok = WriteBytes(c.install + "/swap/" + name + "/f", "inside") && WriteBytes(outside + "/" + name + "/f", "outside");
            lines << QStringLiteral("swap/") + name + QLatin1Char('/');
        }
        return ok && InsertLines(c, lines) ? Program(c) : QString();
    };
    // The parent of listed entries is a link to an outside folder from start to end.
    s["a parent that stays a link"] = [](const STCase& c) {
        const QString outside = c.box->path("outside-kept");
        const bool ok = WriteBytes(outside + "/d0/f", "outside") && WriteBytes(outside + "/d1", "outside")
                        && QFile::link(outside, c.install + "/extra") && InsertLines(c, {"extra/d0/", "extra/d1"});
        return ok ? Program(c) : QString();
    };
    // Run as an unprivileged user: a folder it cannot enter holds listed entries.
    s["listed entries in a folder that cannot be entered"] = [](const STCase& c) {
        const bool ok = WriteBytes(c.install + "/plugins/a.so", "so") && QDir().mkpath(c.install + "/plugins/sub")
                        && InsertLines(c, {"plugins/a.so", "plugins/sub/"})
                        && ::chmod(QFile::encodeName(c.install + "/plugins").constData(), 0) == 0;
        return ok ? Program(c) : QString();
    };
    s["two dots inside a name"] = [](const STCase& c) {
        const bool ok = WriteBytes(c.install + "/v1..2.txt", "v") && WriteBytes(c.install + "/docs/..notes", "n")
                        && InsertLines(c, {"v1..2.txt", "docs/..notes", "docs"});
        return ok ? Program(c) : QString();
    };
    // A list that never ends: a sparse file of 8 GB.
    s["a list of 8 GB"] = [](const STCase& c) {
        QFile list(c.list);
        return list.resize(8LL * 1024 * 1024 * 1024) ? Program(c) : QString();
    };
    s["a line over 4 KiB"] = [](const STCase& c) {
        return AppendLines(c, {QString(4097, QLatin1Char('x'))}) ? Program(c) : QString();
    };
    s["more than a million lines"] = [](const STCase& c) {
        QByteArray bytes = ReadBytes(c.list);
        bytes += QByteArray(1000001, '\n');
        return WriteBytes(c.list, bytes) ? Program(c) : QString();
    };
    s["a list that is a pipe"] = [](const STCase& c) {
        const bool ok = QFile::remove(c.list) && ::mkfifo(QFile::encodeName(c.list).constData(), 0600) == 0;
        return ok ? Program(c) : QString();
    };
}

void TestUninstallProgram::buildFolderCarriesNoList()
{
    // A run from the build's output folder must find nothing to remove.
    QVERIFY(!QFile::exists(TestPaths::BinPath(QStringLiteral("Uninstaller/installed.txt"))));
}

void TestUninstallProgram::uninstall_data()
{
    QTest::addColumn<QString>("installName");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("removesInstall");    // everything under the install directory goes ...
    QTest::addColumn<QStringList>("keptInside"); // ... except these (relative; "." is the folder itself)
    QTest::addColumn<bool>("removesDesktopEntry");

    const QStringList silent = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"};
    const QStringList none;
    QTest::newRow("listed files and folders") << "Cantora"
                                              << "plain" << silent << 0 << true << none << true;
    QTest::newRow("user data switch changes nothing")
        << "Cantora"
        << "plain" << (silent + QStringList{"/SaveUserData"}) << 0 << true << none << true;
    QTest::newRow("blanks and quotes in the install path") << "My 'Apps' \"Cantora\" $x"
                                                           << "plain" << silent << 0 << true << none << true;
    QTest::newRow("run-time folders with more inside")
        << "Cantora"
        << "run-time folders with more inside" << silent << 0 << true << none << true;
    QTest::newRow("links to an outside file and folder")
        << "Cantora"
        << "links to an outside file and folder" << silent << 0 << true << none << true;
    QTest::newRow("unsafe lines") << "Cantora"
                                  << "unsafe lines" << silent << 0 << true << none << true;
    QTest::newRow("a sibling that starts with the install name")
        << "Cantora"
        << "a sibling that starts with the install name" << silent << 0 << true << none << true;
    QTest::newRow("a foreign desktop entry") << "Cantora"
                                             << "a foreign desktop entry" << silent << 0 << true << none << false;
    QTest::newRow("a desktop entry that is a link")
        << "Cantora"
        << "a desktop entry that is a link" << silent << 0 << true << none << false;
    QTest::newRow("a mismatched first line") << "Cantora"
                                             << "a mismatched first line" << silent << 1 << false << none << false;
    QTest::newRow("no list") << "Cantora"
                             << "no list" << silent << 1 << false << none << false;
    QTest::newRow("a copy of the folder elsewhere")
        << "Cantora"
        << "a copy of the folder elsewhere" << silent << 1 << false << none << false;
    // Something listed is left: the uninstaller, its list and its desktop entry stay for
    // another try.
    const QStringList own = {".", "Uninstaller", "Uninstaller/unins000.exe", "Uninstaller/installed.txt", "ZQUninstaller"};
    QTest::newRow("an entry that cannot be removed")
        << "Cantora"
        << "an entry that cannot be removed" << silent << 2 << true
        << (own + QStringList{"Config", "Config/cardInfo.json", "Config/user-notes.txt"}) << false;
    QTest::newRow("an empty listed folder") << "Cantora"
                                            << "an empty listed folder" << silent << 0 << true << none << true;
    QTest::newRow("CRLF list without a last line break")
        << "Cantora"
        << "CRLF list without a last line break" << silent << 0 << true << none << true;
    QTest::newRow("listed entries already gone")
        << "Cantora"
        << "listed entries already gone" << silent << 0 << true << none << true;
    QTest::newRow("an install folder name that ends in a line break")
        << "Cantora"
        << "an install folder name that ends in a line break" << silent << 1 << false << none << false;
    QTest::newRow("a link target that holds a line break")
        << "Cantora"
        << "a link target that holds a line break" << silent << 0 << true << none << true;
    // Its own check below: what is removed inside depends on the moment of each swap.
    QTest::newRow("a parent swapped for a link while it runs")
        << "Cantora"
        << "a parent swapped for a link while it runs" << silent << 0 << true << none << true;
    // The link is not inside the install folder: a note, not a failure that a second run
    // could never clear. The unlisted link keeps the install folder.
    QTest::newRow("a parent that stays a link")
        << "Cantora"
        << "a parent that stays a link" << silent << 0 << true << QStringList{".", "extra"} << true;
    QTest::newRow("listed entries in a folder that cannot be entered")
        << "Cantora"
        << "listed entries in a folder that cannot be entered" << silent << 2 << true
        << (own + QStringList{"plugins", "plugins/a.so", "plugins/sub"}) << false;
    QTest::newRow("two dots inside a name") << "Cantora"
                                            << "two dots inside a name" << silent << 0 << true << none << true;
    QTest::newRow("a list of 8 GB") << "Cantora"
                                    << "a list of 8 GB" << silent << 1 << false << none << false;
    QTest::newRow("a line over 4 KiB") << "Cantora"
                                       << "a line over 4 KiB" << silent << 1 << false << none << false;
    QTest::newRow("more than a million lines")
        << "Cantora"
        << "more than a million lines" << silent << 1 << false << none << false;
    QTest::newRow("a list that is a pipe") << "Cantora"
                                           << "a list that is a pipe" << silent << 1 << false << none << false;
}

void TestUninstallProgram::uninstall()
{
    QFETCH(QString, installName);
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, removesInstall);
    QFETCH(QStringList, keptInside);
    QFETCH(bool, removesDesktopEntry);

    CUninstallSandbox box;
    QVERIFY2(box.isValid(), qPrintable(QStringLiteral("refusing to delete anything: ") + box.error()));

    const QString install = box.path(QStringLiteral("apps/") + installName);
    QVERIFY(box.contains(install));
    {
        QProcess make;
        QProcessEnvironment env = box.environment();
        env.insert(QStringLiteral("CANTORA_BUILD_BIN"), TestPaths::BinDir());
        make.setProcessEnvironment(env);
        make.start(TestPaths::SourcePath(QStringLiteral("tools/make-fake-install")),
                   {install, QStringLiteral("http://127.0.0.1:9")});
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0, make.readAllStandardError());
    }
    const QString entry = box.applicationsDir() + QStringLiteral("/welbrix-cantora.desktop");
    QVERIFY(QFile::exists(entry));
    QVERIFY(QFile::exists(install + QStringLiteral("/Cantora")));
    QVERIFY(QFile::exists(install + QStringLiteral("/uninstall_data.json")));

    const STCase c{&box, install, install + QStringLiteral("/Uninstaller/installed.txt")};
    QVERIFY(Setups().contains(setup));
    const QString program = Setups().value(setup)(c);
    QVERIFY2(!program.isEmpty(), "the case could not be prepared");
    QVERIFY(box.contains(program));

    const bool unprivileged = setup == QLatin1String("listed entries in a folder that cannot be entered");
    const bool swapping = setup == QLatin1String("a parent swapped for a link while it runs");
    QString runner = program;
    QStringList runnerArguments = arguments;
    if (unprivileged) {
        // The test runs as root, which enters any folder: the program runs as "nobody".
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY2(nobody, "no user \"nobody\" on this machine");
        QVERIFY(HandTo(box.root(), *nobody));
        QVERIFY(::chmod(QFile::encodeName(box.root()).constData(), 0755) == 0);
        runner = QStringLiteral("setpriv");
        runnerArguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                      QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                                      QStringLiteral("--"), program}
                          + arguments;
    }

    const TSnapshot before = Snapshot(box.root());
    CSwapper swapper(install + QStringLiteral("/swap"), install + QStringLiteral("/swap.link"));
    if (swapping) {
        swapper.start();
        // At least one exchange before the run starts; how many happen during it is up to the scheduler.
        QTRY_VERIFY_WITH_TIMEOUT(swapper.swaps() > 0, 60000);
    }
    QProcess run;
    run.setProcessEnvironment(box.environment());
    run.start(runner, runnerArguments);
    const bool finished = run.waitForFinished(120000);
    swapper.stop();
    swapper.wait();
    QVERIFY(swapper.restore());
    QVERIFY2(finished, "the uninstall program did not end");
    const QByteArray notes = run.readAllStandardError();
    if (!notes.isEmpty())
        qInfo().noquote() << "notes:" << QString::fromUtf8(notes).left(4000);
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    const TSnapshot after = Snapshot(box.root());

    if (swapping) {
        // Outside the install folder nothing changed (but the desktop entry, once everything
        // listed is gone); inside, what is left is as it was.
        QVERIFY(swapper.swaps() > 0);
        int removedFolders = 0;
        QStringList wrong;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const bool inside = it.key() == install || it.key().startsWith(install + QLatin1Char('/'));
            if (!after.contains(it.key())) {
                if (!inside && !(it.key() == entry && run.exitCode() == 0))
                    wrong << QStringLiteral("removed: ") + it.key();
                else if (QFileInfo(it.key()).path() == install + QLatin1String("/swap"))
                    ++removedFolders;
            } else if (after.value(it.key()) != it.value()) {
                wrong << QStringLiteral("changed: ") + it.key();
            }
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                wrong << QStringLiteral("new: ") + it.key();
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Whether a line met the folder or the link depends on the scheduler (on a loaded machine
        // the swapper may not run at all while the remover does): only the report must be true.
        qInfo() << "removed" << removedFolders << "of" << kSwappedFolders << "listed folders";
        QCOMPARE(run.exitCode(), removedFolders == kSwappedFolders ? 0 : 2);
        return;
    }
    QCOMPARE(run.exitCode(), exitCode);

    // What should be gone; every other entry of the whole tree must be exactly as before.
    QSet<QString> expectedGone;
    if (removesInstall) {
        QSet<QString> kept;
        for (const QString& relative : keptInside)
            kept.insert(relative == QLatin1String(".") ? install : install + QLatin1Char('/') + relative);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if ((it.key() == install || it.key().startsWith(install + QLatin1Char('/'))) && !kept.contains(it.key()))
                expectedGone.insert(it.key());
        }
    }
    if (removesDesktopEntry)
        expectedGone.insert(entry);

    QStringList wrong;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const bool gone = !after.contains(it.key());
        if (gone != expectedGone.contains(it.key()))
            wrong << (gone ? QStringLiteral("removed: ") : QStringLiteral("left: ")) + it.key();
        else if (!gone && after.value(it.key()) != it.value())
            wrong << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            wrong << QStringLiteral("new: ") + it.key();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestUninstallProgram)
#include "tst_uninstallprogram.moc"
