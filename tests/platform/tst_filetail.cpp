// Rewriting a file's end in place only while the file is still the one the caller saw.
#include "platform/FileTail.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// True only when the file opened and took all the bytes. The QFile closes on return, so its buffer
// is flushed before a stamp is taken.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker instead of an empty array, so a failed read cannot
// pass for an empty file in a comparison.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Each row starts from the same 18-byte file, stamps it, makes at most one change behind the stamp
// and then asks for the rewrite. The table holds the answer and the bytes that must be left.
class TestFileTail : public QObject
{
    Q_OBJECT

private slots:
    void rewrite_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the file after its stamp is taken
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("content");

        const QByteArray end = "<a>1</a>\n</r>\n";
        // A bare literal enters a row as a QString, so the byte columns need an explicit
        // QByteArray. The enum travels as an int, which needs no metatype declaration.
        QTest::newRow("unchanged") << "" << QByteArray("\n</r>\n") << int(Platform::TailWrite::Written)
                                   << QByteArray("<r>\n<a>1</a>\n<a>2</a>\n</r>\n");
        QTest::newRow("other bytes where the end should be")
            << "" << QByteArray("\n</x>\n") << int(Platform::TailWrite::NotSame) << QByteArray("<r>\n") + end;
        QTest::newRow("written since") << "append" << QByteArray("\n</r>\n") << int(Platform::TailWrite::NotSame)
                                       << QByteArray("<r>\n") + end + "more";
        QTest::newRow("replaced since") << "replace" << QByteArray("\n</r>\n") << int(Platform::TailWrite::NotSame)
                                        << QByteArray("<r>\n") + end;
        QTest::newRow("a link in its place")
            << "link" << QByteArray("\n</r>\n") << int(Platform::TailWrite::NotSame) << QByteArray("<r>\n") + end;
        QTest::newRow("a named pipe in its place")
            << "fifo" << QByteArray("\n</r>\n") << int(Platform::TailWrite::NotSame) << QByteArray();
        QTest::newRow("gone") << "remove" << QByteArray("\n</r>\n") << int(Platform::TailWrite::NotSame)
                              << QByteArray();
    }

    void rewrite()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, check);
        QFETCH(int, result);
        QFETCH(QByteArray, content);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path() + QStringLiteral("/store.xml");
        const QByteArray original = "<r>\n<a>1</a>\n</r>\n";
        QVERIFY(Write(path, original));
        Platform::FileStamp stamp;
        // Has to come before the change below, since the stamp stands for what the caller last
        // saw.
        QVERIFY(Platform::StampOfFile(path, &stamp));
        QCOMPARE(stamp.size, qint64(original.size()));

        const QString other = dir.path() + QStringLiteral("/other.xml");
        if (change == QLatin1String("append")) {
            // The six bytes at offset 12 still match the check afterwards, so they cannot give the
            // change away, but the size goes from 18 to 22. The end of the block closes the file
            // and flushes the four bytes.
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write("more") == 4);
        } else if (change == QLatin1String("replace")) {
            // Made while the first file still exists, so the two cannot share an inode. Size and
            // bytes are equal and tell nothing.
            QVERIFY(Write(other, original));
            QVERIFY(QFile::remove(path) && QFile::rename(other, path));
        } else if (change == QLatin1String("link")) {
            QVERIFY(Write(other, original));
            QVERIFY(QFile::remove(path) && QFile::link(other, path));
        } else if (change == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }

        // 18 - 5 = 13. The check starts one byte earlier, at 12, to cover the newline before the
        // closing tag as well. The new tail of 14 bytes goes in at 13, so the file grows to 27.
        const qint64 offset = original.size() - 5; // over "</r>\n"
        Platform::FileStamp after;
        const Platform::TailWrite written =
            Platform::RewriteFileTail(path, stamp, offset - 1, check, offset, "<a>2</a>\n</r>\n", "</r>\n", &after);
        QCOMPARE(int(written), result);
        // Opening the pipe to read would block without a writer, and a removed file has no bytes,
        // so these rows leave the content column unused.
        if (change == QLatin1String("fifo") || change == QLatin1String("remove"))
            return;
        // For the link the target is read, as a write that followed the link would show up there.
        QCOMPARE(Read(change == QLatin1String("link") ? other : path), content);
        if (written == Platform::TailWrite::Written) {
            // The stamp handed back must match a fresh one, so that it can serve as the caller's
            // stamp for a next rewrite.
            Platform::FileStamp now;
            QVERIFY(Platform::StampOfFile(path, &now));
            QVERIFY(now == after);
            QCOMPARE(after.size, qint64(content.size()));
        }
    }

    void stampOfWhatIsNoRegularFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Platform::FileStamp stamp;
        QVERIFY(!Platform::StampOfFile(dir.path(), &stamp));
        QVERIFY(!Platform::StampOfFile(dir.path() + QStringLiteral("/missing"), &stamp));
        QVERIFY(!Platform::StampOfOpenFile(-1, &stamp));
    }
};

QTEST_GUILESS_MAIN(TestFileTail)
#include "tst_filetail.moc"
