/*
 * Checks the duration in milliseconds that CMediaInfoHelper reports for good audio fixtures, for
 * unreadable input, for names outside ASCII, for a named pipe and when its library cannot be
 * found. Tests that need a path of their own create a temporary folder in the shared member, and
 * cleanup() disposes of it after the row, so rows do not see one another's files. The fixture
 * folder comes from CANTORA_FIXTURES_DIR, which has to be a string literal because it is joined to
 * other literals at compile time.
 */
#include "CMediaInfoHelper.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <langinfo.h>
#include <sys/stat.h>
#include <memory>

class TestMediaInfo : public QObject
{
    Q_OBJECT

private:
    // Null in tests that need no folder; cleanup() uses that to tell whether there is something to
    // release.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void cleanup()
    {
        if (!m_dir)
            return;
        // A failing row keeps its copy for a look.
        m_dir->setAutoRemove(!QTest::currentTestFailed());
        // With automatic removal off, the destructor run by reset() leaves the folder on disk, so
        // the path is printed while the object still exists.
        if (!m_dir->autoRemove())
            qInfo() << "kept" << m_dir->path();
        m_dir.reset();
    }

    void durations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("wav") << QStringLiteral("song.wav") << qint64(1500);
        // -1 is a mark, not a duration: durations() then asks just for a result above 0.
        QTest::newRow("mono wav") << QStringLiteral("mono.wav") << qint64(-1);
        QTest::newRow("mp3") << QStringLiteral("song.mp3") << qint64(2037);
        QTest::newRow("flac") << QStringLiteral("song.flac") << qint64(2000);
        QTest::newRow("ogg") << QStringLiteral("song.ogg") << qint64(2000);
        QTest::newRow("m4a") << QStringLiteral("song.m4a") << qint64(2000);
        QTest::newRow("wma") << QStringLiteral("song.wma") << qint64(2042);
    }
    void durations()
    {
        QFETCH(QString, file);
        QFETCH(qint64, expectedMs);
        CMediaInfoHelper helper;
        const qint64 ms = helper.GetAudioDuration(QStringLiteral(CANTORA_FIXTURES_DIR "/audio/") + file);
        // Exact rows allow 100 ms either way, so for 2037 a result from 1937 to 2137 passes.
        if (expectedMs < 0)
            QVERIFY2(ms > 0, qPrintable(QString::number(ms)));
        else
            QVERIFY2(qAbs(ms - expectedMs) <= 100, qPrintable(QString::number(ms)));
    }

    void unreadableFilesGiveZero_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/song.mp3");
        QTest::newRow("no audio stream") << QStringLiteral(CANTORA_FIXTURES_DIR "/audio/damaged/no-audio-stream.mkv");
        QTest::newRow("random bytes") << QStringLiteral(CANTORA_FIXTURES_DIR "/audio/damaged/random.mp3");
        QTest::newRow("empty") << QStringLiteral(CANTORA_FIXTURES_DIR "/audio/damaged/empty.mp3");
        QTest::newRow("folder") << QStringLiteral(CANTORA_FIXTURES_DIR "/audio");
    }
    void unreadableFilesGiveZero()
    {
        QFETCH(QString, path);
        CMediaInfoHelper helper;
        QCOMPARE(helper.GetAudioDuration(path), qint64(0));
    }

    // Registered a second time under LC_ALL=C: programs started by a service or a minimal
    // session have no UTF-8 locale.
    void nonAsciiNames_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("accented") << QStringLiteral("song.mp3") << QString::fromUtf8("caf\xc3\xa9.mp3") << qint64(2037);
        QTest::newRow("CJK") << QStringLiteral("song.flac") << QString::fromUtf8("\xe6\xad\x8c.flac") << qint64(2000);
        QTest::newRow("CJK folder") << QStringLiteral("song.wav")
                                    << QString::fromUtf8("\xe9\x9f\xb3\xe6\xa5\xbd/Lied \xc3\xbc.wav") << qint64(1500);
    }
    void nonAsciiNames()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(qint64, expectedMs);
        if (qEnvironmentVariableIsSet("CANTORA_TEST_C_LOCALE")) {
            // Make sure the run really is outside a UTF-8 locale.
            QVERIFY2(qstrcmp(nl_langinfo(CODESET), "UTF-8") != 0, nl_langinfo(CODESET));
        }
        m_dir.reset(new QTemporaryDir());
        QVERIFY(m_dir->isValid());
        const QString target = m_dir->path() + QLatin1Char('/') + name;
        // QFile::copy() creates no folders, and the "CJK folder" row has one in its name. For the
        // other rows the parent is the temporary folder itself, and mkpath() succeeds on a folder
        // that exists.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(CANTORA_FIXTURES_DIR "/audio/") + fixture, target));
        CMediaInfoHelper helper;
        const qint64 ms = helper.GetAudioDuration(target);
        QVERIFY2(qAbs(ms - expectedMs) <= 100, qPrintable(QString::number(ms)));
    }

    // A named pipe nobody writes to must not hold the caller.
    void namedPipeGivesZeroAtOnce()
    {
        m_dir.reset(new QTemporaryDir());
        QVERIFY(m_dir->isValid());
        // mkfifo() takes bytes in the file system's encoding; decodeName() below turns the same
        // bytes back, so both calls mean one path.
        const QByteArray pipe = QFile::encodeName(m_dir->path() + QStringLiteral("/song.mp3"));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        CMediaInfoHelper helper;
        QCOMPARE(helper.GetAudioDuration(QFile::decodeName(pipe)), qint64(0));
    }

    void missingLibraryGivesZeroUntilItIsThere()
    {
        CMediaInfoHelper missing(QStringLiteral("mediainfo-not-installed"));
        const QString song = QStringLiteral(CANTORA_FIXTURES_DIR "/audio/song.wav");
        QCOMPARE(missing.GetAudioDuration(song), qint64(0));
        // The repeat shows that a failed load still gives 0 on a later call.
        QCOMPARE(missing.GetAudioDuration(song), qint64(0));
        // Once it can be found, the next call loads it: no restart needed.
        CMediaInfoHelper helper;
        QVERIFY(helper.GetAudioDuration(song) > 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaInfo)
#include "tst_mediainfo.moc"
