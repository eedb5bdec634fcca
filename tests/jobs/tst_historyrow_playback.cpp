// A finished row's face and playback through the real player on the null sink: the time text,
// the elided name and its bubble, seeking, two rows taking turns, the end of play.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryWidget.h"
#include "CMelvane.h"
#include "CRequestNetworkData.h"
#include "CToolTip.h"
#include "HistoryRig.h"
#include "SoundServer.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include "QuickExitTestMain.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

bool Plays(CHistoryWidget* row)
{
    return Part<QStackedWidget>(row, "stackedWidget")->currentWidget() == Part<QWidget>(row, "stop_page");
}

QString TimeText(CHistoryWidget* row)
{
    return Part<QLabel>(row, "play_time")->text();
}

// Counts the tooltip events that reach the widget it watches.
class CToolTipCounter : public QObject
{
public:
    int seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            ++seen;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestHistoryRowPlayback : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

    // A done job on a copy of a fixture, as a row of the rig's list.
    CHistoryWidget* doneRow(CHistoryRig& rig, const QString& name, const QString& fixture, qint64 duration)
    {
        QSharedPointer<STHistoryInfo> job = rig.makeJob(name, QStringLiteral("Anna"), STATUS_DONE);
        const QString path = rig.folder().path(QStringLiteral("home/Music/%1.mp3").arg(name));
        QFile::copy(TestPaths::FixturePath(fixture), path);
        job->filepath = path;
        job->endtime = duration;
        return rig.showJob(job, true);
    }

private slots:
    void initTestCase()
    {
        // Each case moves HOME and the runtime folder, where the sound client looks for its
        // server: name the server of the machine once, before the first move.
        QVERIFY2(PinSoundServer(kWaitMs), "no sound server (tools/audio-null-sink)");
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        QVERIFY(m_server.start());
    }

    void cleanupTestCase()
    {
        CMelvane::GetInstance(nullptr)->CloseFile();
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void cleanup() { CMelvane::GetInstance(nullptr)->CloseFile(); }

    void formatPlayTime_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("nothing") << qint64(0) << qint64(0) << "--:--/--:--" << 0 << 0;
        QTest::newRow("negative") << qint64(-5) << qint64(-1) << "--:--/--:--" << 0 << 0;
        QTest::newRow("minutes") << qint64(65000) << qint64(200000) << "01:05/03:20" << 200 << 65;
        QTest::newRow("hours") << qint64(0) << qint64(3723000) << "00:00/01:02:03" << 3723 << 0;
        QTest::newRow("truncated seconds") << qint64(1999) << qint64(2999) << "00:01/00:02" << 2 << 1;
        QTest::newRow("no duration yet") << qint64(1500) << qint64(0) << "00:01/00:00" << 0 << 0;
    }

    void formatPlayTime()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(int, value);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget row;
        QCOMPARE(row.FormatPlayTime(position, duration), text);
        auto* slider = Part<QSlider>(&row, "horizontalSlider");
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
    }

    // A long name is elided to 150 px; the bubble shows it whole and goes when the pointer does.
    void elisionAndBubble()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("A very long job name that never fits the row"),
                                      QStringLiteral("audio/tone-3s.mp3"), 3000);
        auto* name = Part<QLabel>(row, "file_name");
        const QString full = QStringLiteral("Anna_A very long job name that never fits the row");
        QCOMPARE(row->GetFullName(), full);
        QVERIFY(name->text().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(name->font()).horizontalAdvance(name->text()) <= 150);

        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), name->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(name, &tip);
        CToolTip* bubble = CToolTip::Existing();
        QVERIFY(bubble);
        QVERIFY(bubble->isVisible());
        QCOMPARE(bubble->Text(), full);
        QVERIFY(bubble->testAttribute(Qt::WA_ShowWithoutActivating));
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activeWindow() != bubble);
        QVERIFY(!bubble->isActiveWindow());
        // Fitted to the text each time.
        const int wide = bubble->width();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(name, &leave);
        QVERIFY(!bubble->isVisible());

        CHistoryWidget* shortRow = doneRow(rig, QStringLiteral("Hi"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        QCOMPARE(Part<QLabel>(shortRow, "file_name")->text(), QString("Anna_Hi"));
        QApplication::sendEvent(Part<QLabel>(shortRow, "file_name"), &tip);
        QCOMPARE(CToolTip::Existing(), bubble);
        QCOMPARE(bubble->Text(), QString("Anna_Hi"));
        QVERIFY(bubble->width() < wide);
        bubble->close();
        QVERIFY(!bubble->isVisible());
        QCOMPARE(CToolTip::GetInstance(nullptr), bubble);
    }

    // Play, then a click on the slider: the handle jumps there and the player seeks 100 ms later;
    // the wheel moves nothing.
    void seeking()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Tone"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        row->resize(1020, 56);
        auto* slider = Part<QSlider>(row, "horizontalSlider");
        QCOMPARE(slider->maximum(), 3);
        Part<QPushButton>(row, "button_play")->click();
        CMelvane* player = CMelvane::GetInstance(nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(player->GetPlayState(), CMelvane::EN_PLAYING, kWaitMs);
        QVERIFY(Plays(row));
        QCOMPARE(player->GetCurFile(), row->GetData()->filepath);

        QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPoint(5, 5)), QPoint(0, 0), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        const int before = slider->value();
        QApplication::sendEvent(slider, &wheel);
        QCOMPARE(slider->value(), before);

        const int x = slider->width() * 2 / 3 + 2;
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
        QCOMPARE(slider->value(), 2);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(player->GetCurPlayTime() >= 1900, kWaitMs);
    }

    // Playing another row's cover hands the play button back to the first row.
    void twoRowsSwitch()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* first = doneRow(rig, QStringLiteral("One"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        CHistoryWidget* second = doneRow(rig, QStringLiteral("Two"), QStringLiteral("audio/song.mp3"), 3000);
        Part<QPushButton>(first, "button_play")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Plays(first), kWaitMs);
        QVERIFY(!Plays(second));
        Part<QPushButton>(second, "button_play")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Plays(second), kWaitMs);
        QVERIFY(!Plays(first));
        QCOMPARE(CMelvane::GetInstance(nullptr)->GetCurFile(), second->GetData()->filepath);
        // The first row's time stands still while the other cover plays.
        const QString firstTime = TimeText(first);
        QTRY_VERIFY_WITH_TIMEOUT(CMelvane::GetInstance(nullptr)->GetCurPlayTime() > 1200, kWaitMs);
        QCOMPARE(TimeText(first), firstTime);
        Part<QPushButton>(second, "button_stop")->click();
        QVERIFY(!Plays(second));
        QCOMPARE(CMelvane::GetInstance(nullptr)->GetPlayState(), CMelvane::EN_PAUSED);
    }

    // Played to its end: the full length for a moment, then back to the start; pressing play
    // again starts from the beginning.
    void endOfPlay()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Tone"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        QStringList texts;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&]() {
            if (texts.isEmpty() || texts.last() != TimeText(row))
                texts << TimeText(row);
        });
        watch.start(10);
        Part<QPushButton>(row, "button_play")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Plays(row), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Plays(row), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(row->GetData()->curtime, qint64(0), kWaitMs);
        watch.stop();
        // The watch may not have ticked since the text went back to the start.
        if (texts.isEmpty() || texts.last() != TimeText(row))
            texts << TimeText(row);
        const qint64 end = row->GetData()->endtime;
        QVERIFY(end >= 2900 && end <= 3100);
        const QString full = row->FormatPlayTime(end, end);
        const QString start = row->FormatPlayTime(0, end);
        QVERIFY2(texts.contains(full), qPrintable(texts.join(" | ")));
        QCOMPARE(texts.last(), start);
        QVERIFY(texts.indexOf(full) < texts.lastIndexOf(start));
    }

    // The poll of a row whose file is not the player's never takes the other file's length,
    // and a pause elsewhere keeps this row's position.
    void endtimeKeptWhileAnotherFilePlays()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Mine"), QStringLiteral("audio/song.mp3"), 4321);
        row->GetData()->curtime = 1000;
        CMelvane* player = CMelvane::GetInstance(nullptr);
        const QString other = rig.folder().path(QStringLiteral("home/other.mp3"));
        QVERIFY(QFile::copy(TestPaths::FixturePath(QStringLiteral("audio/tone-3s.mp3")), other));
        player->SetCurFile(other, true);
        player->Play();
        QTRY_COMPARE_WITH_TIMEOUT(player->GetPlayState(), CMelvane::EN_PLAYING, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player->GetFileTime() > 0, kWaitMs);
        QMetaObject::invokeMethod(row, "SlotPlayTime");
        QCOMPARE(row->GetData()->endtime, qint64(4321));
        QCOMPARE(row->GetData()->curtime, qint64(1000));
        player->SetPause(true);
        QMetaObject::invokeMethod(row, "SlotPlayTime");
        QCOMPARE(row->GetData()->endtime, qint64(4321));
        QCOMPARE(row->GetData()->curtime, qint64(1000));
        QVERIFY(!Plays(row));
    }

    // Play on a cover stopped 400 ms before its end starts from the beginning.
    void playNearTheEndRestarts()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Tone"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        row->GetData()->curtime = 2600;
        row->FormatPlayTime(2600, 3000);
        Part<QPushButton>(row, "button_play")->click();
        QCOMPARE(row->GetData()->curtime, qint64(0));
        QTRY_COMPARE_WITH_TIMEOUT(CMelvane::GetInstance(nullptr)->GetPlayState(), CMelvane::EN_PLAYING, kWaitMs);
        QVERIFY(CMelvane::GetInstance(nullptr)->GetCurPlayTime() < 2000);
    }

    // The name's bubble leaves the tooltip event to the label and the widgets around it.
    void nameTooltipGoesOn()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Tone"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        auto* name = Part<QLabel>(row, "file_name");
        CToolTipCounter counter;
        name->parentWidget()->installEventFilter(&counter);
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), name->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(name, &tip);
        QVERIFY(CToolTip::Existing() && CToolTip::Existing()->isVisible());
        QCOMPARE(CToolTip::Existing()->Text(), QString("Anna_Tone"));
        // The label has no tip of its own, so the event travels on to its parent.
        QCOMPARE(counter.seen, 1);
        CToolTip::Existing()->close();
    }

    // Play writes the saved position and the cover's path to the debug output first.
    void playWritesPositionAndPath()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = doneRow(rig, QStringLiteral("Tone"), QStringLiteral("audio/tone-3s.mp3"), 3000);
        row->GetData()->curtime = 1234;
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(
                            QStringLiteral("^1234 \"%1\"$").arg(QRegularExpression::escape(row->GetData()->filepath))));
        Part<QPushButton>(row, "button_play")->click();
        QTRY_COMPARE_WITH_TIMEOUT(CMelvane::GetInstance(nullptr)->GetPlayState(), CMelvane::EN_PLAYING, kWaitMs);
    }
};

CANTORA_QUICK_EXIT_TEST_MAIN(TestHistoryRowPlayback, QApplication)
#include "tst_historyrow_playback.moc"
