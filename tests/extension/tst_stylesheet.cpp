// Font-block rewriting of a host's style sheets from "StyleSheetConfig.ini".
#include "StyleSheet/CStyleConfigManager.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "Japanese" has its own font here, Meiryo. A group with no section, such as "Korean", ends up
// with Arial from [DefaultFont]. The template's %1 is the place the chosen name goes.
const QByteArray kJapaneseIni = "[Japanese]\nFontFamily=Meiryo\n[DefaultFont]\nFontFamily=Arial\n"
                                "[Common]\nTemplateQss=QWidget{font-family:%1;}\n";

} // namespace

// Each test writes an INI and one or more sheets into a fresh temporary folder, runs
// CStyleConfigManager on them and compares the files' bytes afterwards. Conditions the manager
// cannot be asked for directly, such as a full disk or a foreign owner, are set up on the file
// system or the process before the call.
class TestStyleSheet : public QObject
{
    Q_OBJECT

private:
    // Lives from init() to cleanup(). Qt Test calls the _data functions before init(), so those
    // must not use Path(), Write() or Read().
    QTemporaryDir* m_dir = nullptr;
    QStringList m_immutable; // undone in cleanup

    QString Path(const QString& name) const { return m_dir->filePath(name); }
    bool Write(const QString& name, const QByteArray& bytes) const
    {
        // The local QFile closes when the function returns, so the bytes have left Qt's buffer
        // before the manager opens the same path.
        QFile file(Path(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        // The marker text keeps a sheet that cannot be opened apart from an empty one, so a
        // comparison fails with a readable reason.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    QString Ini() const { return Path(QStringLiteral("StyleSheetConfig.ini")); }

    // Makes a file or folder refuse writing, also for root; false when the system cannot.
    bool MakeImmutable(const QString& path)
    {
        // Permission bits do not stop root, so they serve other users only. A folder keeps its
        // execute bit because without it the files inside could not be reached, and the test still
        // has to read them.
        if (::geteuid() != 0)
            return QFile::setPermissions(path, QFileInfo(path).isDir() ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                       : QFileDevice::ReadOwner);
        const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
        // QProcess::execute() returns the exit code, or a negative value when the program crashes
        // or cannot start, so anything but 0 means the flag was not set. The callers then skip the
        // test.
        if (chattr.isEmpty() || QProcess::execute(chattr, {QStringLiteral("+i"), path}) != 0)
            return false;
        // Recorded only after chattr succeeded, so cleanup() takes the flag off exactly those
        // paths. Paths changed through permissions are not listed.
        m_immutable << path;
        return true;
    }

private slots:
    void init() { m_dir = new QTemporaryDir; }
    void cleanup()
    {
        // This has to come before the folder is deleted: an immutable file cannot be removed, even
        // by root. Qt Test runs cleanup() after a failed or skipped test too, so the flag does not
        // outlive it.
        for (const QString& path : qAsConst(m_immutable))
            QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("chattr")), {QStringLiteral("-i"), path});
        m_immutable.clear();
        if (::geteuid() != 0)
            QFile::setPermissions(m_dir->path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Must be set before the delete below, since the QTemporaryDir destructor is what removes
        // the folder. A failed test keeps its files for inspection.
        m_dir->setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo("kept %s", qPrintable(m_dir->path()));
        delete m_dir;
        m_dir = nullptr;
    }

    void rewrite_data()
    {
        // The rows below stream their values in this column order, and rewrite() fetches them by
        // these names.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QByteArray>("expected");

        // Rules stand before and after the block so that a row also proves the bytes outside the
        // markers are kept.
        const QByteArray sheet = "QLabel{color:red;}\n/*font_area_begin*/old rule/*font_area_end*/\nQPushButton{}\n";
        QTest::newRow("the group's own font")
            << kJapaneseIni << "Japanese" << sheet
            << QByteArray("QLabel{color:red;}\n/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/\n"
                          "QPushButton{}\n");
        // kJapaneseIni has no [Korean] section, so the name comes from [DefaultFont].
        QTest::newRow("a group without a font takes the default")
            << kJapaneseIni << "Korean" << sheet
            << QByteArray("QLabel{color:red;}\n/*font_area_begin*/QWidget{font-family:Arial;}/*font_area_end*/\n"
                          "QPushButton{}\n");
        // With no font to insert, the block keeps "old rule". Compare the later row without a
        // template, where a font exists and the block is emptied.
        QTest::newRow("neither key: unchanged")
            << QByteArray("[Common]\nTemplateQss=QWidget{font-family:%1;}\n") << "Korean" << sheet << sheet;
        QTest::newRow("begin marker without end marker: unchanged")
            << kJapaneseIni << "Japanese" << QByteArray("a/*font_area_begin*/b") << QByteArray("a/*font_area_begin*/b");
        QTest::newRow("end marker without begin marker: unchanged")
            << kJapaneseIni << "Japanese" << QByteArray("a/*font_area_end*/b") << QByteArray("a/*font_area_end*/b");
        QTest::newRow("markers side by side")
            << kJapaneseIni << "Japanese" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/");
        // The end marker exists but stands too early to close the block, so nothing is cut out:
        // the rule goes in right after the begin marker and "z" follows it. With no end marker at
        // all, as in an earlier row, the sheet stays as it was.
        QTest::newRow("end marker before begin marker")
            << kJapaneseIni << "Japanese" << QByteArray("x/*font_area_end*/y/*font_area_begin*/z")
            << QByteArray("x/*font_area_end*/y/*font_area_begin*/QWidget{font-family:Meiryo;}z");
        // The second block keeps its "3". The expected text is split inside the last marker, but
        // adjacent literals join, so the bytes are complete.
        QTest::newRow("only the first markers count")
            << kJapaneseIni << "Japanese"
            << QByteArray("/*font_area_begin*/1/*font_area_end*/2/*font_area_begin*/3/*font_area_end*/")
            << QByteArray("/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/2/*font_area_begin*/3/"
                          "*font_area_end*/");
        // The quotes inside the template must reach the sheet, as must the multi-byte text on both
        // sides of the block. Only "ä" is replaced.
        QTest::newRow("non-ASCII sheet and font")
            << QByteArray("[Japanese]\nFontFamily=游ゴシック\n[Common]\nTemplateQss=*{font-family:\"%1\";}\n")
            << "Japanese" << QByteArray("/* Überschrift 見出し */\n/*font_area_begin*/ä/*font_area_end*/ö\n")
            << QByteArray("/* Überschrift 見出し */\n/*font_area_begin*/*{font-family:\"游ゴシック\";}"
                          "/*font_area_end*/ö\n");
        // QSettings turns an unquoted value with a comma into a string list. The comma and the
        // blank after it have to arrive in the sheet unchanged.
        QTest::newRow("a list value is read as written")
            << QByteArray("[DefaultFont]\nFontFamily=Segoe UI, Arial\n[Common]\nTemplateQss=QWidget{font-family:%1;}\n")
            << "Any" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/QWidget{font-family:Segoe UI, Arial;}/*font_area_end*/");
        // Quotes around the whole value are dropped, while both semicolons inside it stay.
        QTest::newRow("a quoted template holding ;")
            << QByteArray("[DefaultFont]\nFontFamily=Arial\n[Common]\nTemplateQss=\"QWidget{font-family:%1;} "
                          "QLabel{font-size:12px;}\"\n")
            << "Any" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/QWidget{font-family:Arial;} QLabel{font-size:12px;}/*font_area_end*/");
        QTest::newRow("a quoted font list")
            << QByteArray("[DefaultFont]\nFontFamily=\"Noto Sans, DejaVu Sans\"\n[Common]\nTemplateQss=*{font:%1;}\n")
            << "Any" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/*{font:Noto Sans, DejaVu Sans;}/*font_area_end*/");
        // One opening brace and no closing one: inserted as is, the rule would swallow those after
        // the block, such as QPushButton{}. The old block is expected to stay instead.
        QTest::newRow("a template whose braces do not pair up: unchanged")
            << QByteArray("[DefaultFont]\nFontFamily=Arial\n[Common]\nTemplateQss=\"QWidget{font-family:%1;\"\n")
            << "Any" << sheet << sheet;
        // A missing template counts as an empty rule, so "old rule" goes and the two markers
        // remain for a later rewrite.
        QTest::newRow("no template empties the block")
            << QByteArray("[DefaultFont]\nFontFamily=Arial\n") << "Any" << sheet
            << QByteArray("QLabel{color:red;}\n/*font_area_begin*//*font_area_end*/\nQPushButton{}\n");
        // A carriage return left on the value would show up after "Tahoma" or after the closing
        // brace and fail the byte comparison.
        QTest::newRow("Windows line ends in the INI")
            << QByteArray("[DefaultFont]\r\nFontFamily=Tahoma\r\n[Common]\r\nTemplateQss=QWidget{font-family:%1;}\r\n")
            << "Any" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/QWidget{font-family:Tahoma;}/*font_area_end*/");
        // Sections and keys are compared as QSettings names them, however the file spells
        // them, so the raw reading that keeps ";" and "," finds the same line.
        QTest::newRow("a hand-written group with a blank keeps A;B")
            << QByteArray("[Chinese Simplified]\nFontFamily=A;B\n[Common]\nTemplateQss=*{font-family:%1}\n")
            << "Chinese Simplified" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/*{font-family:A;B}/*font_area_end*/");
        QTest::newRow("the same group escaped as QSettings writes it")
            << QByteArray("[Chinese%20Simplified]\nFontFamily=A;B\n[Common]\nTemplateQss=*{font-family:%1}\n")
            << "Chinese Simplified" << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/*{font-family:A;B}/*font_area_end*/");
        // %46 is the escape for "F", so the key reads FontFamily. "Any" has no section of its own,
        // which sends the lookup to [DefaultFont].
        QTest::newRow("an escaped key name keeps A,B")
            << QByteArray("[DefaultFont]\nFont%46amily=A,B\n[Common]\nTemplateQss=*{font-family:%1}\n") << "Any"
            << QByteArray("/*font_area_begin*//*font_area_end*/")
            << QByteArray("/*font_area_begin*/*{font-family:A,B}/*font_area_end*/");
    }
    void rewrite()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, group);
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, expected);
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), ini));
        QVERIFY(Write(QStringLiteral("a.qss"), sheet));
        // Made after the INI is on disk, so the result does not depend on whether the manager
        // reads it on construction or on each call.
        CStyleConfigManager manager(Ini());
        manager.ModifyStyleSheet(group, {Path(QStringLiteral("a.qss"))});
        QCOMPARE(Read(QStringLiteral("a.qss")), expected);
    }

    void withoutIniNothingHappens()
    {
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("a.qss"), sheet));
        CStyleConfigManager manager(Ini());
        int calls = 0;
        // A missing INI is expected to stop the call before the override as well, so the counter
        // must stay 0. The second call, with the override removed, checks the built-in rewriting
        // under the same condition.
        manager.SetModifyFunc([&calls](const QString&) { ++calls; });
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("a.qss"))});
        manager.SetModifyFunc(nullptr);
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("a.qss"))});
        QCOMPARE(calls, 0);
        QCOMPARE(Read(QStringLiteral("a.qss")), sheet);
    }

    void overrideReplacesTheRewrite()
    {
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(Write(QStringLiteral("a.qss"), sheet));
        CStyleConfigManager manager(Ini());
        QStringList groups;
        manager.SetModifyFunc([&groups](const QString& group) { groups << group; });
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("a.qss"))});
        manager.ModifyStyleSheet(QStringLiteral("Korean"), {Path(QStringLiteral("a.qss"))});
        // The override gets the group name once per call, in call order, and "Korean" is passed on
        // although the INI has no such section.
        QCOMPARE(groups, QStringList({QStringLiteral("Japanese"), QStringLiteral("Korean")}));
        QCOMPARE(Read(QStringLiteral("a.qss")), sheet);

        // An empty function brings the rewriting back.
        manager.SetModifyFunc(nullptr);
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("a.qss"))});
        // Still 2: the third call went to the built-in rewriting and not to the old function.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(Read(QStringLiteral("a.qss")), QByteArray("/*font_area_begin*/QWidget{font-family:Meiryo;}"
                                                           "/*font_area_end*/"));
    }

    void unwritableFirstFileStaysAndTheSecondIsRewritten()
    {
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(Write(QStringLiteral("first.qss"), sheet));
        QVERIFY(Write(QStringLiteral("second.qss"), sheet));
        // For users other than root only the file's mode forbids writing; its folder still takes
        // new files, so renaming a new sheet over it could succeed. The test therefore demands
        // that a read-only sheet is respected.
        if (!MakeImmutable(Path(QStringLiteral("first.qss"))))
            QSKIP("this file system cannot make a file unwritable");
        CStyleConfigManager manager(Ini());
        // The missing path comes first and the locked one second, so the last sheet is reached
        // only if neither ends the loop.
        manager.ModifyStyleSheet(QStringLiteral("Japanese"),
                                 {Path(QStringLiteral("missing.qss")), Path(QStringLiteral("first.qss")),
                                  Path(QStringLiteral("second.qss"))});
        QCOMPARE(Read(QStringLiteral("first.qss")), sheet);
        QCOMPARE(Read(QStringLiteral("second.qss")),
                 QByteArray("/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/"));
    }

    // The new sheet is written beside the old one and renamed over it; with no room for the
    // new file the old one must stay whole, never be written in place.
    void folderRefusingNewFilesKeepsTheSheet()
    {
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("locked")));
        QVERIFY(Write(QStringLiteral("locked/a.qss"), sheet));
        // The lock comes after the sheet is in place and covers the folder only. The sheet itself
        // stays writable, so a fallback that wrote in place would succeed and be caught by the
        // comparison below.
        if (!MakeImmutable(Path(QStringLiteral("locked"))))
            QSKIP("this file system cannot make a folder refuse new files");
        CStyleConfigManager manager(Ini());
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("locked/a.qss"))});
        QCOMPARE(Read(QStringLiteral("locked/a.qss")), sheet);
        // Hidden files are listed too, so a left-over temporary file would show.
        QCOMPARE(QDir(Path(QStringLiteral("locked"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("a.qss")}));
    }

    // A disk that fills while the new sheet is flushed leaves the old sheet whole, not a cut one.
    void fullDiskKeepsTheSheet()
    {
        QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/\n";
        // The old sheet has 340 bytes. Replacing "old" by the 28-byte Meiryo rule gives 365, well
        // past the limit of 64 set below. Qt's buffer takes it all, so the error surfaces only
        // when the buffer is flushed.
        sheet += QByteArray(300, 'x'); // larger than the room left, far below Qt's write buffer
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(Write(QStringLiteral("full.qss"), sheet));
        CStyleConfigManager manager(Ini());

        // Files may not grow past a few bytes while the sheet is rewritten (root ignores modes).
        struct rlimit saved = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the manager can handle.
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        // Only the soft limit drops. With the hard limit untouched, a process without privileges
        // may raise it again.
        tight.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("full.qss"))});
        // Restored before the checks, because the limit covers the whole process, including test
        // output sent to a file, and a failing QCOMPARE returns at once.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(Read(QStringLiteral("full.qss")), sheet);
        // The wildcard also matches temporary files named after the sheet with a suffix.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("full.qss*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("full.qss")});
    }

    void modeBitsAndLinksStay()
    {
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        const QByteArray rewritten = "/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(Write(QStringLiteral("mode.qss"), sheet));
        const QFileDevice::Permissions mode =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(Path(QStringLiteral("mode.qss")), mode));
        QVERIFY(Write(QStringLiteral("target.qss"), sheet));
        // Only the link's path is given to the manager. Renaming a new file over the link itself
        // would turn it into a plain file and leave target.qss old, which the last two checks
        // would show.
        QVERIFY(QFile::link(Path(QStringLiteral("target.qss")), Path(QStringLiteral("link.qss"))));

        CStyleConfigManager manager(Ini());
        manager.ModifyStyleSheet(QStringLiteral("Japanese"),
                                 {Path(QStringLiteral("mode.qss")), Path(QStringLiteral("link.qss"))});
        QCOMPARE(Read(QStringLiteral("mode.qss")), rewritten);
        // Qt keeps four hex digits: owner, user, group, other. The mask drops the second, which
        // describes whoever runs the test. The mode set above is 0x6044 under this mask.
        QCOMPARE(QFileInfo(Path(QStringLiteral("mode.qss"))).permissions() & 0x7077,
                 mode & 0x7077); // owner, group, other
        QVERIFY(QFileInfo(Path(QStringLiteral("link.qss"))).isSymLink());
        QCOMPARE(Read(QStringLiteral("target.qss")), rewritten);
    }

    // A host running as root rewrites a sheet that belongs to someone else: it stays theirs.
    void ownerAndGroupStay()
    {
        if (::geteuid() != 0)
            QSKIP("only root can hand a file to another user");
        const QByteArray sheet = "/*font_area_begin*/old/*font_area_end*/";
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"), kJapaneseIni));
        QVERIFY(Write(QStringLiteral("theirs.qss"), sheet));
        // A named variable keeps the bytes alive for both system calls that take its pointer.
        const QByteArray path = QFile::encodeName(Path(QStringLiteral("theirs.qss")));
        // chown() takes plain numbers, so no account with this id has to exist.
        const uid_t nobody = 65534;
        const gid_t nogroup = 65534;
        QCOMPARE(::chown(path.constData(), nobody, nogroup), 0);

        CStyleConfigManager manager(Ini());
        manager.ModifyStyleSheet(QStringLiteral("Japanese"), {Path(QStringLiteral("theirs.qss"))});
        // Checked before the owner, so that the ids below belong to a rewritten sheet and not to
        // one left alone.
        QCOMPARE(Read(QStringLiteral("theirs.qss")),
                 QByteArray("/*font_area_begin*/QWidget{font-family:Meiryo;}/*font_area_end*/"));
        struct stat info
        {};
        QCOMPARE(::stat(path.constData(), &info), 0);
        QCOMPARE(info.st_uid, nobody);
        QCOMPARE(info.st_gid, nogroup);
    }

    // Killed at any moment of many rewrites, the sheet is always one whole version.
    void killedWriterLeavesAWholeSheet_data()
    {
        // The kill comes this long after the first finished rewrite: a point in time, not a
        // wait for something, so that it falls anywhere in the read-modify-write cycle.
        QTest::addColumn<int>("delayUs");
        for (int delayUs : {0, 700, 1300, 2100, 3400, 5500, 8900, 14400, 23300, 37700})
            QTest::addRow("%d us after the first rewrite", delayUs) << delayUs;
    }
    void killedWriterLeavesAWholeSheet()
    {
        QFETCH(int, delayUs);
        // The two font names differ by 14 bytes, 5 against 19, so the two versions have different
        // lengths and a mixture or a cut file equals neither.
        QVERIFY(Write(QStringLiteral("StyleSheetConfig.ini"),
                      "[A]\nFontFamily=Alpha\n[B]\nFontFamily=Beta Sans Long Name\n[Common]\n"
                      "TemplateQss=QWidget{font-family:%1;}\n"));
        // Big enough that a write takes a while.
        const QByteArray tail = QByteArray(2 * 1024 * 1024, 'z');
        // The block starts empty, which matches neither a nor b, so the untouched sheet would fail
        // the check too.
        QVERIFY(Write(QStringLiteral("a.qss"), "head/*font_area_begin*//*font_area_end*/" + tail));
        const QByteArray a = "head/*font_area_begin*/QWidget{font-family:Alpha;}/*font_area_end*/" + tail;
        const QByteArray b = "head/*font_area_begin*/QWidget{font-family:Beta Sans Long Name;}/*font_area_end*/" + tail;

        QProcess writer;
        // A separate process, so the kill does not end the test itself. The build has to define
        // STYLESHEET_REWRITER as a string literal with the program's path.
        writer.start(QStringLiteral(STYLESHEET_REWRITER), {Ini(), Path(QStringLiteral("a.qss"))});
        QVERIFY(writer.waitForStarted(30000));
        // The writer's first output is the starting signal for the delay.
        QVERIFY2(writer.waitForReadyRead(30000), writer.readAllStandardError().constData());
        QThread::usleep(static_cast<unsigned long>(delayUs));
        // On Unix this sends SIGKILL, which the writer can neither catch nor delay, so none of its
        // cleanup code runs.
        writer.kill();
        // The sheet is read only once the process is gone; before that it could still change.
        QVERIFY(writer.waitForFinished(30000));

        const QByteArray now = Read(QStringLiteral("a.qss"));
        // The longer version's block ends at byte 81, so 120 bytes show it whole and keep the 2
        // MiB tail out of the log.
        QVERIFY2(now == a || now == b, now.left(120).constData());
        // Left-over temporary files are QSaveFile's to clean; the sheet itself is what matters.
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"
