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

#include <atomic>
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
            description =
                QStringLiteral("big file:%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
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

// How a case runs its program, beyond the plain start.
struct STPlan
{
    bool unprivileged = false;   // as the user "nobody"
    bool fewDescriptors = false; // under a limit of 1,024 open descriptors
    // A bind mount of mountSource at mountTarget, made in a private mount namespace just
    // before the program starts there.
    QString mountSource;
    QString mountTarget;
    // Set: after the first run is checked, this runs and the program runs once more, which
    // must end with 0 and nothing of the installation left.
    std::function<bool()> beforeSecondRun;
};

// A prepared case: the sandbox, the installation, and the program to run.
struct STCase
{
    CUninstallSandbox* box;
    QString install;
    QString list;
    STPlan* plan;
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

// A raw line (NUL bytes included) right after the first.
bool InsertRawLine(const STCase& c, const QByteArray& line)
{
    QByteArray bytes = ReadBytes(c.list);
    const int end = bytes.indexOf('\n');
    if (end < 0)
        return false;
    bytes.insert(end + 1, line + '\n');
    return WriteBytes(c.list, bytes);
}

// A chain of folders "d" levels deep under top, made one level at a time on descriptors (no
// path of the whole depth is ever formed), with a file at the bottom.
bool MakeDeepTree(const QString& top, int levels)
{
    if (!QDir().mkpath(top))
        return false;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    return file >= 0 && ::write(file, "deep", 4) == 4 && ::close(file) == 0;
}

// Mounts "$1" at "$2" (a bind mount) and runs the rest; says "mounted" first, so a run whose
// mount could not be made fails the case instead of passing for a wrong reason.
const char kMountScript[] = "mount --bind \"$1\" \"$2\" || exit 97; echo mounted; shift 2; exec \"$@\"";

// The command line of a run: the program, as the plan wants it started.
QStringList Command(const STPlan& plan, const QString& program, const QStringList& arguments, const passwd* nobody)
{
    QStringList command = QStringList{program} + arguments;
    if (plan.unprivileged && nobody) {
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")}
                  + command;
    }
    if (plan.fewDescriptors)
        command = QStringList{QStringLiteral("prlimit"), QStringLiteral("--nofile=1024:1024"), QStringLiteral("--")}
                  + command;
    if (!plan.mountSource.isEmpty()) {
        command = QStringList{QStringLiteral("unshare"),
                              QStringLiteral("--mount"),
                              QStringLiteral("--propagation"),
                              QStringLiteral("private"),
                              QStringLiteral("--"),
                              QStringLiteral("/bin/sh"),
                              QStringLiteral("-c"),
                              QString::fromLatin1(kMountScript),
                              QStringLiteral("sh"),
                              plan.mountSource,
                              plan.mountTarget}
                  + command;
    }
    return command;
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
    chown.start(QStringLiteral("chown"),
                {QStringLiteral("-hR"), QStringLiteral("%1:%2").arg(user.pw_uid).arg(user.pw_gid), path});
    return chown.waitForFinished(60000) && chown.exitStatus() == QProcess::NormalExit && chown.exitCode() == 0;
}

// Exchanges a folder and a link to an outside folder under one name, again and again, until
// told to stop.
class CSwapper : public QThread
{
public:
    CSwapper(const QString& folder, const QString& link)
        : m_folder(QFile::encodeName(folder))
        , m_link(QFile::encodeName(link))
    {}
    // QThread::wait() joins through Qt's own futex, which the race detector cannot see; the
    // flag makes the end of run() visible before the members go.
    ~CSwapper() override
    {
        wait();
        (void)m_ended.load(std::memory_order_acquire);
    }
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
        m_ended.store(true, std::memory_order_release);
    }

private:
    QByteArray m_folder;
    QByteArray m_link;
    QAtomicInt m_stop{0};
    QAtomicInt m_swaps{0};
    std::atomic<bool> m_ended{false};
};

// Renames a folder away and back again and again, so its name is missing for a moment, until
// told to stop.
class CRenamer : public QThread
{
public:
    CRenamer(const QString& folder, const QString& away)
        : m_folder(QFile::encodeName(folder))
        , m_away(QFile::encodeName(away))
    {}
    // As CSwapper's: the end of run() made visible to the race detector.
    ~CRenamer() override
    {
        wait();
        (void)m_ended.load(std::memory_order_acquire);
    }
    void stop() { m_stop.storeRelaxed(1); }
    int renames() const { return m_renames.loadRelaxed(); }
    // Puts the folder back under its own name.
    bool restore()
    {
        struct stat info;
        if (::lstat(m_folder.constData(), &info) != 0 && ::lstat(m_away.constData(), &info) == 0)
            return ::rename(m_away.constData(), m_folder.constData()) == 0;
        return true;
    }

protected:
    void run() override
    {
        while (!m_stop.loadRelaxed()) {
            if (::rename(m_folder.constData(), m_away.constData()) == 0) {
                ::rename(m_away.constData(), m_folder.constData());
                m_renames.fetchAndAddRelaxed(1);
            }
        }
        m_ended.store(true, std::memory_order_release);
    }

private:
    QByteArray m_folder;
    QByteArray m_away;
    QAtomicInt m_stop{0};
    QAtomicInt m_renames{0};
    std::atomic<bool> m_ended{false};
};

// Runs of the program while a listed parent is renamed away and back.
constexpr int kRenameRuns = 200;
constexpr int kRenamedFolders = 30;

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
    void aParentRenamedAwayAndBack();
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
        const bool ok = QDir().mkpath(twin + "/Uninstaller")
                        && QFile::copy(Program(c), twin + "/Uninstaller/unins000.exe")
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
            ok = WriteBytes(c.install + "/swap/" + name + "/f", "inside")
                 && WriteBytes(outside + "/" + name + "/f", "outside");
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
    // A NUL byte in a line: a system call would read the name only up to it. Beside the
    // installation, a sibling folder and a file of the user's; inside, an unlisted file.
    const auto nulLine = [](const QByteArray& line) {
        return [line](const STCase& c) {
            const QString apps = QFileInfo(c.install).path();
            const bool ok = WriteBytes(apps + "/outside/a.txt", "keep")
                            && WriteBytes(apps + "/outside/sub/b.txt", "keep")
                            && WriteBytes(apps + "/notes.txt", "keep")
                            && WriteBytes(c.install + "/user-notes.txt", "mine") && InsertRawLine(c, line);
            return ok ? Program(c) : QString();
        };
    };
    s["NUL then a sibling folder"] = nulLine(QByteArray("..\0/outside/", 12));
    s["NUL then the parent folder"] = nulLine(QByteArray("..\0/", 4));
    s["NUL then the install folder"] = nulLine(QByteArray(".\0/", 3));
    s["NUL inside a file name"] = nulLine(QByteArray("Cantora\0.bak", 12));
    s["NUL at the end of line one"] = [](const STCase& c) {
        QByteArray bytes = ReadBytes(c.list);
        const int end = bytes.indexOf('\n');
        bytes.insert(end, '\0');
        return end > 0 && WriteBytes(c.list, bytes) ? Program(c) : QString();
    };
    // An outside folder bind-mounted inside a listed folder, and at a listed folder itself.
    s["a bind mount inside a listed folder"] = [](const STCase& c) {
        const QString outside = c.box->path("mounted-outside");
        const bool ok = WriteBytes(outside + "/a.txt", "keep") && WriteBytes(outside + "/sub/b.txt", "keep")
                        && QDir().mkpath(c.install + "/Config/mnt");
        c.plan->mountSource = outside;
        c.plan->mountTarget = c.install + "/Config/mnt";
        return ok ? Program(c) : QString();
    };
    s["a bind mount at a listed folder"] = [](const STCase& c) {
        const QString outside = c.box->path("mounted-outside");
        const bool ok = WriteBytes(outside + "/a.txt", "keep") && WriteBytes(outside + "/sub/b.txt", "keep");
        c.plan->mountSource = outside;
        c.plan->mountTarget = c.install + "/Config";
        return ok ? Program(c) : QString();
    };
    // The desktop entry cannot be removed: the way to a second try must stay. Run as an
    // unprivileged user, since root writes into any folder.
    s["a read-only applications folder"] = [](const STCase& c) {
        const QByteArray apps = QFile::encodeName(c.box->applicationsDir());
        c.plan->unprivileged = true;
        c.plan->beforeSecondRun = [apps] { return ::chmod(apps.constData(), 0755) == 0; };
        return ::chmod(apps.constData(), 0555) == 0 ? Program(c) : QString();
    };
    s["a folder 10,000 levels deep"] = [](const STCase& c) {
        c.plan->fewDescriptors = true;
        return MakeDeepTree(c.install + "/deep", 10000) && InsertLines(c, {"deep/"}) ? Program(c) : QString();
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
    const QStringList own = {".", "Uninstaller", "Uninstaller/unins000.exe", "Uninstaller/installed.txt",
                             "ZQUninstaller"};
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
    QTest::newRow("more than a million lines") << "Cantora"
                                               << "more than a million lines" << silent << 1 << false << none << false;
    QTest::newRow("a list that is a pipe") << "Cantora"
                                           << "a list that is a pipe" << silent << 1 << false << none << false;
    for (const char* nul : {"NUL then a sibling folder", "NUL then the parent folder", "NUL then the install folder",
                            "NUL inside a file name", "NUL at the end of line one"})
        QTest::newRow(nul) << "Cantora" << nul << silent << 1 << false << none << false;
    // Nothing below a mount point is touched; the folder that holds it stays, and so does the
    // way to a second try.
    QTest::newRow("a bind mount inside a listed folder") << "Cantora"
                                                         << "a bind mount inside a listed folder" << silent << 2 << true
                                                         << (own + QStringList{"Config", "Config/mnt"}) << false;
    QTest::newRow("a bind mount at a listed folder") << "Cantora"
                                                     << "a bind mount at a listed folder" << silent << 2 << true
                                                     << (own + QStringList{"Config", "Config/cardInfo.json"}) << false;
    // The product is gone; the desktop entry, ZQUninstaller, the list and its folder stay.
    QTest::newRow("a read-only applications folder")
        << "Cantora"
        << "a read-only applications folder" << silent << 2 << true << own << false;
    QTest::newRow("a folder 10,000 levels deep")
        << "Cantora"
        << "a folder 10,000 levels deep" << silent << 0 << true << none << true;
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

    STPlan plan;
    const STCase c{&box, install, install + QStringLiteral("/Uninstaller/installed.txt"), &plan};
    QVERIFY(Setups().contains(setup));
    const QString program = Setups().value(setup)(c);
    QVERIFY2(!program.isEmpty(), "the case could not be prepared");
    QVERIFY(box.contains(program));

    if (setup == QLatin1String("listed entries in a folder that cannot be entered"))
        plan.unprivileged = true;
    const bool swapping = setup == QLatin1String("a parent swapped for a link while it runs");
    const passwd* nobody = nullptr;
    if (plan.unprivileged) {
        // The test runs as root, which enters and writes any folder: the program runs as "nobody".
        nobody = ::getpwnam("nobody");
        QVERIFY2(nobody, "no user \"nobody\" on this machine");
        QVERIFY(HandTo(box.root(), *nobody));
        QVERIFY(::chmod(QFile::encodeName(box.root()).constData(), 0755) == 0);
    }
    const QStringList command = Command(plan, program, arguments, nobody);

    const TSnapshot before = Snapshot(box.root());
    CSwapper swapper(install + QStringLiteral("/swap"), install + QStringLiteral("/swap.link"));
    if (swapping) {
        swapper.start();
        // At least one exchange before the run starts; how many happen during it is up to the scheduler.
        QTRY_VERIFY_WITH_TIMEOUT(swapper.swaps() > 0, 60000);
    }
    QProcess run;
    run.setProcessEnvironment(box.environment());
    run.start(command.first(), command.mid(1));
    const bool finished = run.waitForFinished(120000);
    swapper.stop();
    swapper.wait();
    QVERIFY(swapper.restore());
    QVERIFY2(finished, "the uninstall program did not end");
    const QByteArray notes = run.readAllStandardError();
    if (!notes.isEmpty())
        qInfo().noquote() << "notes:" << QString::fromUtf8(notes).left(4000);
    // No mount namespace, no case: CI runs as root, so this must work there.
    if (!plan.mountSource.isEmpty())
        QVERIFY2(run.readAllStandardOutput().contains("mounted"), "the bind mount could not be made");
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

    if (!plan.beforeSecondRun)
        return;
    // Once the cause is gone, a second run finishes the job.
    QVERIFY(plan.beforeSecondRun());
    const TSnapshot between = Snapshot(box.root());
    QProcess again;
    again.setProcessEnvironment(box.environment());
    again.start(command.first(), command.mid(1));
    QVERIFY2(again.waitForFinished(120000), "the second run did not end");
    const QByteArray moreNotes = again.readAllStandardError();
    if (!moreNotes.isEmpty())
        qInfo().noquote() << "notes of the second run:" << QString::fromUtf8(moreNotes).left(4000);
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QCOMPARE(again.exitCode(), 0);
    const TSnapshot last = Snapshot(box.root());
    for (auto it = between.cbegin(); it != between.cend(); ++it) {
        const bool ours = it.key() == install || it.key().startsWith(install + QLatin1Char('/')) || it.key() == entry;
        if (ours == last.contains(it.key()))
            wrong << (ours ? QStringLiteral("left: ") : QStringLiteral("removed: ")) + it.key();
        else if (!ours && last.value(it.key()) != it.value())
            wrong << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        if (!between.contains(it.key()))
            wrong << QStringLiteral("new: ") + it.key();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// A listed parent renamed away and back while the program runs (its name missing for a
// moment): whatever the moment of each rename, an exit 0 means every listed entry is gone, and
// nothing outside the installation is touched.
void TestUninstallProgram::aParentRenamedAwayAndBack()
{
    CUninstallSandbox box;
    QVERIFY2(box.isValid(), qPrintable(QStringLiteral("refusing to delete anything: ") + box.error()));
    QVERIFY(WriteBytes(box.path(QStringLiteral("outside/keep.txt")), "keep"));
    const QString remover = TestPaths::BinPath(QStringLiteral("Uninstaller/unins000.exe"));
    int allGone = 0;
    int leftOver = 0;
    int renames = 0;
    for (int round = 0; round < kRenameRuns; ++round) {
        const QString install = box.path(QStringLiteral("apps/Cantora"));
        const QString parent = install + QStringLiteral("/parent");
        QByteArray list = QFile::encodeName(install) + "\nUninstaller/\n";
        const QString copy = install + QStringLiteral("/Uninstaller/unins000.exe");
        // A hard link where the build shares the file system, else a copy.
        bool ok = QDir().mkpath(install + QStringLiteral("/Uninstaller"))
                  && (::link(QFile::encodeName(remover).constData(), QFile::encodeName(copy).constData()) == 0
                      || QFile::copy(remover, copy))
                  && WriteBytes(install + QStringLiteral("/user-notes.txt"), "mine");
        for (int i = 0; ok && i < kRenamedFolders; ++i) {
            ok = WriteBytes(parent + QStringLiteral("/d%1/f").arg(i), "inside");
            list += QStringLiteral("parent/d%1/\n").arg(i).toLatin1();
        }
        QVERIFY2(ok && WriteBytes(install + QStringLiteral("/Uninstaller/installed.txt"), list),
                 "the case could not be prepared");

        const TSnapshot before = Snapshot(box.root());
        CRenamer renamer(parent, parent + QStringLiteral(".away"));
        renamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(renamer.renames() > 0, 60000);
        QProcess run;
        run.setProcessEnvironment(box.environment());
        run.start(install + QStringLiteral("/Uninstaller/unins000.exe"), {QStringLiteral("/VERYSILENT")});
        const bool finished = run.waitForFinished(120000);
        renamer.stop();
        renamer.wait();
        renames += renamer.renames();
        QVERIFY(renamer.restore());
        QVERIFY2(finished, "the uninstall program did not end");
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        const int code = run.exitCode();
        QVERIFY2(code == 0 || code == 2, qPrintable(QStringLiteral("exit %1").arg(code)));

        const TSnapshot after = Snapshot(box.root());
        QStringList wrong;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const bool inside = it.key().startsWith(install + QLatin1Char('/'));
            if (!after.contains(it.key())) {
                if (!inside)
                    wrong << QStringLiteral("removed: ") + it.key();
            } else if (after.value(it.key()) != it.value()) {
                wrong << QStringLiteral("changed: ") + it.key();
            }
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                wrong << QStringLiteral("new: ") + it.key();
        }
        if (code == 0) {
            for (int i = 0; i < kRenamedFolders; ++i) {
                if (QFileInfo::exists(parent + QStringLiteral("/d%1").arg(i)))
                    wrong << QStringLiteral("exit 0, but left: parent/d%1").arg(i);
            }
        }
        if (!wrong.isEmpty())
            qInfo().noquote() << "notes:" << QString::fromUtf8(run.readAllStandardError()).left(4000);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("run %1:\n").arg(round) + wrong.join(QLatin1Char('\n'))));
        ++(code == 0 ? allGone : leftOver);
        QVERIFY(QDir(install).removeRecursively());
    }
    qInfo() << "exit 0 in" << allGone << "runs, exit 2 in" << leftOver << "runs;" << renames << "renames away and back";
}

QTEST_GUILESS_MAIN(TestUninstallProgram)
#include "tst_uninstallprogram.moc"
