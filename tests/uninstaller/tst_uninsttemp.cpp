// The uninstaller's temporary folders: which root, and refusal of anything not private.
#include "CConfigMgr.h"
#include "TempPaths.h"
#include "TestPaths.h"
#include "UninstallSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An owner that differs from the test's own user in the rows that use it, since those run only as
// root, whose id is 0.
constexpr uid_t kNobody = 65534;

// Makes missing parents too, but only the last folder gets `mode`; the parents keep what the umask
// leaves. An existing folder is accepted and has its mode changed.
bool MakeDir(const QString& path, mode_t mode)
{
    // chmod after mkdir: the umask must not decide the mode under test.
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t ModeOf(const QString& path)
{
    struct stat st;
    // lstat() looks at the entry itself, so a link in the folder's place reports its own mode and
    // not its target's. The mask keeps the sticky and set-id bits, so 0700 matches only a folder
    // without them. A failed call gives mode_t(-1), which no masked mode can equal.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

QString OwnName()
{
    // Must be the name GetUninstallTempRoot() gives its private folder: user id 1000 makes
    // "uninstaller-1000".
    return QStringLiteral("uninstaller-%1").arg(::getuid());
}

// Lays out TMPDIR for one case; returns false when it cannot.
using TSetup = std::function<bool(const QString& tmp)>;

} // namespace

class TestUninstTemp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roots_data();
    void roots();
    void appNames_data();
    void appNames();
    void configuredAppName();
    void cacheFolder();

private:
    std::unique_ptr<CUninstallSandbox> m_box;
};

void TestUninstTemp::init()
{
    // Qt Test calls init() before each data row, so a row never meets folders left by another. A
    // failure here keeps the row's test from running.
    m_box.reset(new CUninstallSandbox);
    QVERIFY2(m_box->isValid(), qPrintable(m_box->error()));
}

void TestUninstTemp::cleanup()
{
    // Folders handed to another user must come back before the sandbox is removed.
    if (m_box && ::getuid() == 0) {
        // Only root can have given folders away, so other users skip the walk. Links are not
        // followed and lchown() changes a link itself, so nothing a link points to is touched.
        // Hidden and System add dot entries and dangling links.
        QDirIterator it(m_box->root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            (void)::lchown(QFile::encodeName(it.next()).constData(), 0, 0);
    }
    m_box.reset();
}

// The two answers are tested apart: a row with "tmp" but no copy directory means that TMPDIR
// itself is accepted while an entry below it is refused. Without a root there can be no copy
// directory either.
void TestUninstTemp::roots_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("expectedRoot"); // "tmp", "own" (a private folder inside), "" (none)
    QTest::addColumn<bool>("copyDir");         // a copy directory is given

    QTest::newRow("user-owned TMPDIR") << "private" << false << "tmp" << true;
    QTest::newRow("group-writable TMPDIR") << "group-writable" << false << "own" << true;
    QTest::newRow("shared sticky folder") << "sticky" << false << "own" << true;
    QTest::newRow("TMPDIR through a link") << "link" << false << "tmp" << true;
    QTest::newRow("missing TMPDIR") << "missing" << false << "" << false;
    // In these three rows the private folder's name is already taken by something unsuitable. It
    // is refused, not repaired or replaced by another name, so no root is left.
    QTest::newRow("own folder taken by a link") << "own link" << false << "" << false;
    QTest::newRow("own folder open to others") << "own open" << false << "" << false;
    QTest::newRow("own folder of another user") << "own foreign" << true << "" << false;
    QTest::newRow("temp folder as a link") << "temp link" << false << "tmp" << false;
    QTest::newRow("temp folder open to others") << "temp open" << false << "tmp" << false;
    QTest::newRow("temp folder of another user") << "temp foreign" << true << "tmp" << false;
    QTest::newRow("temp folder a file") << "temp file" << false << "tmp" << false;
    QTest::newRow("copy directory as a link") << "copy link" << false << "tmp" << false;
    QTest::newRow("copy directory a file") << "copy file" << false << "tmp" << false;
    // The existing copy directory has mode 0755 and is accepted, whereas the same mode on the
    // folder above it is refused.
    QTest::newRow("copy directory already there") << "copy there" << false << "tmp" << true;
}

void TestUninstTemp::roots()
{
    QFETCH(QString, setup);
    QFETCH(bool, needsRoot);
    QFETCH(QString, expectedRoot);
    QFETCH(bool, copyDir);

    if (needsRoot && ::getuid() != 0)
        QSKIP("giving a folder to another user needs root");

    const QString base = m_box->path(QStringLiteral("t"));
    QString tmp = base + QStringLiteral("/tmp");
    const QString elsewhere = m_box->path(QStringLiteral("elsewhere"));
    // Private itself, so a row that links here is refused for the link and not for its target's
    // mode.
    QVERIFY(MakeDir(elsewhere, 0700));
    const QString own = tmp + QLatin1Char('/') + OwnName();
    // Must be the folder GetTempCopyDirFor() uses, or the obstacles prepared below would not stand
    // in its way.
    const QString temp = tmp + QStringLiteral("/_uninstall_temp_00");
    const QByteArray tempNative = QFile::encodeName(temp);

    bool ok = true;
    // The blank belongs to the prefix. The "temp " and "copy " rows share a TMPDIR of mode 0700,
    // so only the entry made below it can cause a refusal; the "own " rows share a sticky one,
    // which forces the private folder into play.
    if (setup == QLatin1String("private") || setup.startsWith(QLatin1String("temp "))
        || setup.startsWith(QLatin1String("copy "))) {
        ok = MakeDir(tmp, 0700);
        if (setup == QLatin1String("temp link"))
            ok = ok && QFile::link(elsewhere, temp);
        else if (setup == QLatin1String("temp open"))
            ok = ok && MakeDir(temp, 0755);
        else if (setup == QLatin1String("temp foreign"))
            ok = ok && MakeDir(temp, 0700) && ::chown(tempNative.constData(), kNobody, kNobody) == 0;
        else if (setup == QLatin1String("temp file"))
            ok = ok && QFile(temp).open(QIODevice::WriteOnly);
        else if (setup == QLatin1String("copy link"))
            ok = ok && MakeDir(temp, 0700) && QFile::link(elsewhere, temp + QStringLiteral("/Cantora"));
        else if (setup == QLatin1String("copy file"))
            ok = ok && MakeDir(temp, 0700) && QFile(temp + QStringLiteral("/Cantora")).open(QIODevice::WriteOnly);
        else if (setup == QLatin1String("copy there"))
            ok = ok && MakeDir(temp, 0700) && MakeDir(temp + QStringLiteral("/Cantora"), 0755);
    } else if (setup == QLatin1String("group-writable")) {
        ok = MakeDir(tmp, 0770);
    } else if (setup == QLatin1String("sticky") || setup.startsWith(QLatin1String("own "))) {
        ok = MakeDir(tmp, 01777);
        if (setup == QLatin1String("own link"))
            ok = ok && QFile::link(elsewhere, own);
        else if (setup == QLatin1String("own open"))
            ok = ok && MakeDir(own, 0755);
        else if (setup == QLatin1String("own foreign"))
            ok = ok && MakeDir(own, 0700) && ::chown(QFile::encodeName(own).constData(), kNobody, kNobody) == 0;
    } else if (setup == QLatin1String("link")) {
        ok = MakeDir(elsewhere + QStringLiteral("/real tmp"), 0700) && QDir().mkpath(base)
             && QFile::link(elsewhere + QStringLiteral("/real tmp"), tmp);
        // From here `tmp` names the link's target, while TMPDIR still receives the link's path.
        // The expected root is therefore the resolved "elsewhere/real tmp", blank included.
        tmp = elsewhere + QStringLiteral("/real tmp");
    } else if (setup == QLatin1String("missing")) {
        ok = true;
    }
    QVERIFY2(ok, "the case could not be prepared");
    qputenv("TMPDIR", QFile::encodeName(base + QStringLiteral("/tmp")));
    // Resolves links in the sandbox's own path as well. Empty for the missing folder, whose row
    // does not compare with it.
    const QString canonicalTmp = QFileInfo(tmp).canonicalFilePath();

    const QString root = GetUninstallTempRoot();
    if (expectedRoot.isEmpty()) {
        QCOMPARE(root, QString());
    } else if (expectedRoot == QLatin1String("tmp")) {
        QCOMPARE(root, canonicalTmp);
    } else {
        QCOMPARE(root, canonicalTmp + QLatin1Char('/') + OwnName());
        // The rows that get here did not prepare this folder, so the call itself must have created
        // it with this mode.
        QCOMPARE(ModeOf(root), mode_t(0700));
    }

    const QString copy = GetTempCopyDirFor(QStringLiteral("Cantora"));
    if (!copyDir) {
        QCOMPARE(copy, QString());
        return;
    }
    QCOMPARE(copy, root + QStringLiteral("/_uninstall_temp_00/Cantora"));
    QVERIFY(m_box->contains(copy));
    // The copy directory's own mode is left out, because one row leaves it at 0755.
    QCOMPARE(ModeOf(root + QStringLiteral("/_uninstall_temp_00")), mode_t(0700));
    // Asked again, the same answer: the checks hold on every use.
    QCOMPARE(GetTempCopyDirFor(QStringLiteral("Cantora")), copy);
}

void TestUninstTemp::appNames_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "Cantora" << true;
    QTest::newRow("blank and dots inside") << "Cantora Pro 2.0..x" << true;
    QTest::newRow("non-ASCII") << QString::fromUtf8("Cantóra 歌") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("climbing") << "../x" << false;
    QTest::newRow("absolute") << "/etc" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("tab") << "\t" << false;
    QTest::newRow("delete character") << QStringLiteral("a\x7f") << false;
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
    QTest::newRow("too long") << QString(300, QLatin1Char('x')) << false;
}

void TestUninstTemp::appNames()
{
    QFETCH(QString, appName);
    QFETCH(bool, valid);

    QCOMPARE(IsValidAppName(appName), valid);
    const QString copy = GetTempCopyDirFor(appName);
    const QString cache = GetUninstallCacheDirFor(appName);
    // Both path functions must agree with IsValidAppName(): a refused name yields empty paths and
    // never becomes part of one.
    if (!valid) {
        QCOMPARE(copy, QString());
        QCOMPARE(cache, QString());
        return;
    }
    const QString root = GetUninstallTempRoot();
    QVERIFY(!root.isEmpty());
    QCOMPARE(copy, root + QStringLiteral("/_uninstall_temp_00/") + appName);
    QCOMPARE(cache, root + QStringLiteral("/uninstall/") + appName);
}

void TestUninstTemp::configuredAppName()
{
    CConfigMgr* config = CConfigMgr::GetInstance();
    // The configuration object is shared by the process, so the test loads the normal settings
    // before it starts and again after the changed file.
    config->LoadConfig();
    QCOMPARE(GetTempCopyDir(), GetUninstallTempRoot() + QStringLiteral("/_uninstall_temp_00/Cantora"));

    const QString ini = m_box->path(QStringLiteral("config.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[App_Config]\r\nAppName=../../home\r\n");
    file.close();
    config->LoadConfigFile(ini);
    QCOMPARE(GetTempCopyDir(), QString());
    QCOMPARE(GetUninstallCacheDir(), QString());
    config->LoadConfig();
}

void TestUninstTemp::cacheFolder()
{
    const QString cache = GetUninstallCacheDirFor(QStringLiteral("Cantora"));
    QVERIFY(!cache.isEmpty());
    QVERIFY(m_box->contains(cache));
    QVERIFY(QFileInfo(cache).isDir());
    QCOMPARE(ModeOf(cache), mode_t(0700));
    QCOMPARE(ModeOf(QFileInfo(cache).path()), mode_t(0700));

    // A cache folder that became a link is refused.
    QVERIFY(QDir(cache).removeRecursively());
    // The link needs the name free, hence the removal first. Its target is a real folder, so the
    // refusal is not due to a dangling link.
    QVERIFY(QFile::link(m_box->homeDir(), cache));
    QCOMPARE(GetUninstallCacheDirFor(QStringLiteral("Cantora")), QString());
}

QTEST_GUILESS_MAIN(TestUninstTemp)
#include "tst_uninsttemp.moc"
