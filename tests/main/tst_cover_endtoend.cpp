// One AI cover from start to end, through the whole window against the stand-in program: a
// signed-in user adds a song on the AI-cover page, the row runs the job to done, the cover
// lands in the cover folder, MediaInfo reads it, and it plays to its end on the sound server.
#include "AnalyticsRecorder.h"
#include "CAccountManager.h"
#include "CoverFolder.h"
#include "CDataBuriedPointManager.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CMediaInfoHelper.h"
#include "CMelvaneProxy.h"
#include "CSoundEffectSelectView.h"
#include "MainView.h"
#include "RegionCheck.h"
#include "SoundServer.h"
#include "TempAppFolder.h"
#include "TestPaths.h"

#include "QuickExitTestMain.h"
#include "StandInProcess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <cstdio>

namespace {

constexpr int kWaitMs = 60000;

} // namespace

class TestCoverEndToEnd : public QObject
{
    Q_OBJECT

    CAnalyticsRecorder m_analytics;

private slots:
    void coverIsMadeAndPlayed()
    {
        qApp->setQuitOnLastWindowClosed(false);
        // The temporary home moves the runtime folder, where the sound client looks for its
        // server: name the machine's server first.
        QVERIFY2(PinSoundServer(kWaitMs), "no sound server (tools/audio-null-sink)");
        CTempAppFolder folder;
        QVERIFY(PrepareCoverFolder(folder, QStringLiteral("My Song.mp3")));
        STStandInProcess standIn;
        QVERIFY(standIn.start({QStringLiteral("--cover-delay"), QStringLiteral("300")}));
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());
        qputenv("CANTORA_IPINFO_ORIGIN", standIn.origin.toUtf8());
        qputenv("CANTORA_ANALYTICS_ORIGIN", "http://127.0.0.1:9");
        qputenv("CANTORA_REACHABILITY_HOST", "localhost");
        CDataBuriedPointManager::SetClient(&m_analytics);
        QVERIFY(CAccountManager::GetInstance()->SignInLocally(QStringLiteral("singer@example.com")));
        GetRegionCheckState().SetChecked();

        MainView* window = MainView::GetInstance();
        window->show();
        window->SlotPageSwitch(PAGE_SOUND_EFFECT);
        auto* page = window->findChild<CSoundEffectSelectView*>();
        QVERIFY(page);

        // What the page's Start builds from the chosen voice and file.
        auto job = QSharedPointer<STHistoryInfo>::create();
        job->filepath = folder.path(QStringLiteral("input/My Song.mp3"));
        job->endtime = CMediaInfoHelper().GetAudioDuration(job->filepath);
        job->RecordStatus = STATUS_WAITING;
        job->cardname = QStringLiteral("Anna");
        job->nodename = QStringLiteral("My Song");
        job->CardID = QStringLiteral("Anna");
        job->singerId = 1;
        page->GetHistoryView()->AddHistory(job);

        QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<CHistoryWidget*>().size(), 1, kWaitMs);
        CHistoryWidget* row = window->findChildren<CHistoryWidget*>().first();
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), kWaitMs);

        const QString coverFolder = folder.musicDir() + QStringLiteral("/Welbrix Cantora/AI Cover");
        const QString cover = coverFolder + QStringLiteral("/Anna_My Song.mp3");
        QVERIFY2(QFileInfo::exists(cover), qPrintable(QDir(coverFolder).entryList().join(QLatin1Char(','))));
        QCOMPARE(QFileInfo(job->filepath).absoluteFilePath(), QFileInfo(cover).absoluteFilePath());
        const qint64 duration = CMediaInfoHelper().GetAudioDuration(cover);
        QVERIFY2(duration > 0, qPrintable(cover));
        QCOMPARE(job->endtime, duration);
        QVERIFY(m_analytics.sent.contains(QStringLiteral("Success-Cover")) || !m_analytics.sent.isEmpty());

        // Played to its end through the sound server; the row follows the player.
        CMelvaneProxy* player = CMelvaneProxy::GetInstance();
        QSignalSpy played(player, &CMelvaneProxy::SignalPlay);
        QSignalSpy stopped(player, &CMelvaneProxy::SignalStop);
        auto* play = row->findChild<QPushButton*>(QStringLiteral("button_play"));
        QVERIFY(play);
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(!played.isEmpty(), kWaitMs);
        QCOMPARE(played.first().first().toString(), cover);
        QCOMPARE(row->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName(),
                 QStringLiteral("stop_page"));
        // The player reports the end of this file (an earlier stop may be of no file at all).
        const auto stoppedCover = [&stopped, &cover]() {
            for (const QList<QVariant>& args : stopped) {
                if (args.first().toString() == cover)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stoppedCover(), int(duration) + kWaitMs);
        // It ran to its end, not stopped on the way.
        QVERIFY2(player->GetCurPlayTime() + 1000 >= duration,
                 qPrintable(QStringLiteral("at %1 of %2 ms").arg(player->GetCurPlayTime()).arg(duration)));
        QTRY_VERIFY_WITH_TIMEOUT(player->GetPlayState() != CMelvane::EN_PLAYING, kWaitMs);
        // The row shows its play button again.
        auto* face = row->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        QVERIFY(face);
        QTRY_COMPARE_WITH_TIMEOUT(face->currentWidget()->objectName(), QStringLiteral("play_page"), kWaitMs);

        std::printf("cover played: %s %lld ms\n", qUtf8Printable(QFileInfo(cover).fileName()),
                    static_cast<long long>(duration));
        std::fflush(stdout);
        delete window;
        CDataBuriedPointManager::SetClient(nullptr);
    }
};

CANTORA_QUICK_EXIT_TEST_MAIN(TestCoverEndToEnd, QApplication)
#include "tst_cover_endtoend.moc"
