// A file made anew in place of another keeps the old one's owner.
#include "platform/FileOwner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks reading a file's owner by path and giving an open file, by descriptor, to that owner. The
// first test runs as any user and covers the refusals; the second moves a file to another user and
// so is skipped without root. Both work in temporary folders that go when the test returns.
class TestFileOwner : public QObject
{
    Q_OBJECT

private slots:
    void readOwner()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path() + QStringLiteral("/mine");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        Platform::FileOwner owner;
        QVERIFY(Platform::ReadFileOwner(path, &owner));
        QCOMPARE(owner.userId, qint64(::getuid()));
        QCOMPARE(owner.groupId, qint64(::getgid()));
        // Both failing reads get the owner filled above, and the last check still needs it, so a
        // failed read must not reset it to the default, which is refused below.
        QVERIFY(!Platform::ReadFileOwner(dir.path() + QStringLiteral("/missing"), &owner));
        QVERIFY(!Platform::ReadFileOwner(QString(), &owner));
        QVERIFY(!Platform::GiveFileTo(-1, owner));
        // The descriptor is good here, so the refusal comes from the default-made owner alone.
        QVERIFY(!Platform::GiveFileTo(file.handle(), Platform::FileOwner()));
        // To its own owner: nothing changes, and that is no failure.
        QVERIFY(Platform::GiveFileTo(file.handle(), owner));
    }

    void giveAway()
    {
        if (::getuid() != 0)
            QSKIP("giving a file to another user needs root");
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY2(nobody, "no user \"nobody\" on this machine");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString old = dir.path() + QStringLiteral("/old");
        const QString made = dir.path() + QStringLiteral("/new");
        QFile oldFile(old);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        // Root creates both files, so without this change their owners would already match and the
        // transfer would prove nothing.
        QCOMPARE(::fchown(oldFile.handle(), nobody->pw_uid, nobody->pw_gid), 0);
        Platform::FileOwner owner;
        QVERIFY(Platform::ReadFileOwner(old, &owner));
        QCOMPARE(owner.userId, qint64(nobody->pw_uid));
        QFile newFile(made);
        QVERIFY(newFile.open(QIODevice::WriteOnly));
        QVERIFY(Platform::GiveFileTo(newFile.handle(), owner));
        // Read back from the file into a fresh object, so the comparison doesn't rest on
        // GiveFileTo's return value.
        Platform::FileOwner now;
        QVERIFY(Platform::ReadFileOwner(made, &now));
        QCOMPARE(now.userId, owner.userId);
        QCOMPARE(now.groupId, owner.groupId);
    }
};

QTEST_GUILESS_MAIN(TestFileOwner)
#include "tst_fileowner.moc"
