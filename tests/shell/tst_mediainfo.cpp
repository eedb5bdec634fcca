#include "CMediaInfoHelper.h"

#include <QtTest>

class TestMediaInfo : public QObject
{
    Q_OBJECT

private slots:
    void durations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("wav") << QStringLiteral("song.wav") << qint64(1500);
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

    void missingLibraryGivesZeroUntilItIsThere()
    {
        CMediaInfoHelper helper;
        const QString song = QStringLiteral(CANTORA_FIXTURES_DIR "/audio/song.wav");
        const QString original = CMediaInfoHelper::LibraryName();
        CMediaInfoHelper::SetLibraryName(QStringLiteral("mediainfo-not-installed"));
        QCOMPARE(helper.GetAudioDuration(song), qint64(0));
        QCOMPARE(helper.GetAudioDuration(song), qint64(0));
        // Once it can be found, the next call loads it: no restart needed.
        CMediaInfoHelper::SetLibraryName(original);
        QVERIFY(helper.GetAudioDuration(song) > 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaInfo)
#include "tst_mediainfo.moc"
