// Files and folders a program trusts: only regular files, never through a link, within a cap;
// only folders of this user that nobody else may write to.
#include "platform/SafeFile.h"

#include "EntryKinds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small enough that the fixtures can sit right at the limit: 16 bytes are read, 17 are refused.
constexpr qint64 kCap = 16;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The chmod sets the exact mode, because mkdir's own mode is cut by the umask: under 022 a request
// for 0770 would give 0750, and the row for a group that may write would test nothing.
bool MakeDir(const QString& path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0700) == 0 && ::chmod(native.constData(), mode) == 0;
}

} // namespace

// The test functions share one temporary folder. initTestCase fills it for the read tests, and
// later functions add entries of their own, so every new name must be unused or its mkdir or link
// fails.
class TestSafeFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteBytes(Path("small"), "hello"));
        QVERIFY(WriteBytes(Path("at-cap"), QByteArray(int(kCap), 'x')));
        QVERIFY(WriteBytes(Path("over-cap"), QByteArray(int(kCap) + 1, 'x')));
        // This entry tells a successful read of nothing from a refusal, which both involve no
        // bytes.
        QVERIFY(WriteBytes(Path("empty"), QByteArray()));
        // A blocking open of the pipe would wait forever.
        QVERIFY(MakeOtherEntryKinds(m_dir.path(), Path("small")));
    }

    void readSmall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("small file") << "small" << kCap << true << QByteArray("hello");
        QTest::newRow("exactly the cap") << "at-cap" << kCap << true << QByteArray(int(kCap), 'x');
        QTest::newRow("one byte past the cap") << "over-cap" << kCap << false << QByteArray();
        QTest::newRow("empty file") << "empty" << kCap << true << QByteArray();
        QTest::newRow("cap of 0, empty file") << "empty" << qint64(0) << true << QByteArray();
        QTest::newRow("negative cap") << "small" << qint64(-1) << false << QByteArray();
        // The link, folder and pipe come from MakeOtherEntryKinds. The link leads to the five-byte
        // file that the first row reads, so its size cannot be the reason for the refusal.
        QTest::newRow("link to a small file") << "link" << kCap << false << QByteArray();
        QTest::newRow("folder") << "folder" << kCap << false << QByteArray();
        QTest::newRow("named pipe") << "pipe" << kCap << false << QByteArray();
        QTest::newRow("missing") << "missing" << kCap << false << QByteArray();
        QTest::newRow("no path") << "" << kCap << false << QByteArray();
    }

    void readSmall()
    {
        QFETCH(QString, name);
        QFETCH(qint64, cap);
        QFETCH(bool, read);
        QFETCH(QByteArray, content);
        // Path of an empty name would be the temporary folder itself with a slash, not an absent
        // path.
        const QString path = name.isEmpty() ? QString() : Path(name);
        // Filled beforehand to show that a refused read leaves the caller's buffer alone, while
        // reading the empty file must clear it.
        QByteArray got("untouched");
        QCOMPARE(Platform::ReadSmallRegularFile(path, cap, &got), read);
        QCOMPARE(got, read ? content : QByteArray("untouched"));
        // The yes-or-no form must agree with the read for the same cap; the negative cap is tried
        // on the read only.
        if (cap >= 0)
            QCOMPARE(Platform::IsSmallRegularFile(path, cap), read);
    }

    void trustedDir_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode"); // -1: not made here
        // The answers expected with the second argument of IsTrustedDir false and true. With
        // false, others may read but not write, so 0755 passes; with true it fails and 0700 still
        // passes.
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("closed");
        QTest::newRow("private") << "d0700" << 0700 << true << true;
        QTest::newRow("readable by all") << "d0755" << 0755 << true << false;
        QTest::newRow("group may write") << "d0770" << 0770 << false << false;
        QTest::newRow("others may write") << "d0703" << 0703 << false << false;
        // The sticky bit limits who may delete entries, but others can still add them, so it does
        // not make up for the write bits.
        QTest::newRow("sticky, all may write") << "d1777" << 01777 << false << false;
        QTest::newRow("link to a private folder") << "dlink" << -1 << false << false;
        QTest::newRow("a file") << "small" << -1 << false << false;
        QTest::newRow("missing") << "missing" << -1 << false << false;
    }

    void trustedDir()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, open);
        QFETCH(bool, closed);
        if (mode >= 0)
            QVERIFY(MakeDir(Path(name), mode_t(mode)));
        // The target is 0700 and would pass under its own name, so the refusal comes from the
        // link. QFile::link takes the target first and the new name second.
        if (name == QLatin1String("dlink")) {
            QVERIFY(MakeDir(Path("dlink-target"), 0700));
            QVERIFY(QFile::link(Path("dlink-target"), Path(name)));
        }
        QCOMPARE(Platform::IsTrustedDir(Path(name), false), open);
        QCOMPARE(Platform::IsTrustedDir(Path(name), true), closed);
    }

    // A private folder of another user is not ours, whatever its mode.
    void otherUsersDir()
    {
        if (::getuid() != 0)
            QSKIP("giving a folder to another user needs root");
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY2(nobody, "no user \"nobody\" on this machine");
        const QString path = Path("nobodys");
        QVERIFY(MakeDir(path, 0700));
        // The mode stays 0700, which passes for a folder of our own, so the owner alone makes the
        // difference. EnsurePrivateDir must refuse it too, though root could change it.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        QVERIFY(!Platform::IsTrustedDir(path, false));
        QVERIFY(!Platform::EnsurePrivateDir(path));
    }

    void ensurePrivateDir()
    {
        // Made with no access for anyone else, whatever the umask.
        const mode_t old = ::umask(0);
        // The result is kept and checked only after the umask is restored: a failing QVERIFY
        // returns at once and would leave the whole process with umask 0.
        const bool made = Platform::EnsurePrivateDir(Path("new"));
        ::umask(old);
        QVERIFY(made);
        struct stat st
        {};
        // lstat looks at the entry itself, so a link here would not be taken for the folder it
        // leads to.
        QCOMPARE(::lstat(QFile::encodeName(Path("new")).constData(), &st), 0);
        // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file
        // type. With umask 0, any access asked for beyond 0700 would show here.
        QCOMPARE(int(st.st_mode & 07777), 0700);
        // Again: it is there and trusted.
        QVERIFY(Platform::EnsurePrivateDir(Path("new")));

        // An open folder already there is refused, not opened up or closed down behind the user.
        QVERIFY(MakeDir(Path("open"), 0755));
        QVERIFY(!Platform::EnsurePrivateDir(Path("open")));
        QCOMPARE(::lstat(QFile::encodeName(Path("open")).constData(), &st), 0);
        // Refusal alone is not enough: the mode must still be 0755 afterwards, so a call that
        // tightened the folder and then failed would be caught.
        QCOMPARE(int(st.st_mode & 07777), 0755);

        QVERIFY(MakeDir(Path("target"), 0700));
        QVERIFY(QFile::link(Path("target"), Path("linked")));
        QVERIFY(!Platform::EnsurePrivateDir(Path("linked")));
        // Only the last folder of a path is made; a missing parent is a failure.
        QVERIFY(!Platform::EnsurePrivateDir(Path("no-parent/child")));
        QVERIFY(!Platform::EnsurePrivateDir(Path("small")));
        QVERIFY(!Platform::EnsurePrivateDir(QString()));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
