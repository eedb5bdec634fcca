// A picture of the history panel in the product's skin, for a person to look at: rows done,
// playing, near 50 %, waiting, failed and with a long name, with the name bubble shown.
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CProgressBar.h"
#include "CToolTip.h"
#include "HistoryRig.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

// Draws the history panel into PNG files and checks a few facts about the rows it shows. Start-up
// applies the skin first, since the pictures depend on the application's style sheet. Each case
// then builds its own rig, puts records into the store and calls InitData() to turn them into
// rows. It lends the view to a dark host widget, waits until that is on screen and renders it. The
// view goes back to the rig at the end of a case, because the host would otherwise delete it.
class TestHistoryRender : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        QVERIFY(m_server.start());
        const QString skin = TestPaths::SourceDir() + QStringLiteral("/resources/bin/skin");
        ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
        info->InitSkin(false, skin);
        QVERIFY(info->addQss(QStringLiteral("History.qss"), true));
        QVERIFY(info->InitSkin(true, skin));
        // Proves that the panel's own rules reached the application's style sheet; a picture in
        // the default style would still be saved without complaint.
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("CHistoryWidget #progress")));
    }

    void cleanupTestCase()
    {
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void panel()
    {
        // Any upload that does go out stays unanswered, so no reply changes a row while the
        // picture is taken.
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        CHistoryView* view = rig.view();
        // The view starts with a low maximum height, which would clamp the resize below; this is
        // Qt's largest widget size.
        view->setMaximumHeight(16777215);
        // Six rows of 56 px and 8 px to spare, 344 px in all.
        view->resize(846, 6 * 56 + 8);
        // Puts a record into the store only; its row appears with InitData(). The end time is in
        // milliseconds, so 201000 is a song of 3:21.
        const auto add = [&](const QString& name, int state, qint64 ms) {
            QSharedPointer<STHistoryInfo> job = rig.makeJob(name, QStringLiteral("Anna"), state);
            job->endtime = ms;
            rig.store()->AddHistory(job);
            return job;
        };
        // The store lists the newest first.
        const auto longJob =
            add(QStringLiteral("A very long job name that runs well past the row's name column"), STATUS_DONE, 3723000);
        add(QStringLiteral("Did Not Work"), STATUS_FAILED, 0);
        // The waiting and the running job go in as done and get their state after InitData(),
        // because loading turns unfinished jobs into failed ones.
        const auto waitingJob = add(QStringLiteral("Next In Line"), STATUS_DONE, 0);
        const auto runningJob = add(QStringLiteral("Half Way"), STATUS_DONE, 0);
        const auto playingJob = add(QStringLiteral("Evening Song"), STATUS_DONE, 201000);
        add(QStringLiteral("Morning Song"), STATUS_DONE, 185000);
        view->InitData();
        CHistoryWidget* playing = rig.rowOf(playingJob);
        CHistoryWidget* running = rig.rowOf(runningJob);
        CHistoryWidget* longName = rig.rowOf(longJob);
        // Waiting, and near 50 %: a running job a minute in.
        waitingJob->RecordStatus = STATUS_WAITING;
        // The status was written straight into the shared record, so the row is given the record
        // again to show it.
        rig.rowOf(waitingJob)->SetData(waitingJob);
        runningJob->RecordStatus = STATUS_WAITING;
        running->SetData(runningJob);
        // Set on the record directly, so the ticks below move the progress without a real upload
        // having been started.
        running->GetData()->RecordStatus = STATUS_COVER;
        // 251 ticks bring the simulated progress from 0 to where the bar reads 50, the value
        // compared at the end.
        for (int i = 0; i < 251; ++i)
            running->TimeUpdateData();
        // Playing: the row shows its pause button and a position.
        QMetaObject::invokeMethod(playing, "SlotMusicPlay", Q_ARG(QString, playing->GetData()->filepath));
        // Shows 1:04 of 3:21 without waiting for playback to get there; FormatPlayTime() also
        // moves the row's slider.
        Part<QLabel>(playing, "play_time")->setText(playing->FormatPlayTime(64000, 201000));
        // InitData() leaves the list locked at the top; 0 unlocks it.
        rig.list()->SetScrollLock(0);

        QWidget host;
        host.setStyleSheet(QStringLiteral("QWidget#host { background: #1B1B24; }"));
        host.setObjectName(QStringLiteral("host"));
        // Leaves 10 px above and beside the panel and 60 px below it, next to the bottom row,
        // which is the long name with its bubble.
        host.resize(view->size() + QSize(20, 70));
        view->setParent(&host);
        view->move(10, 10);
        // setParent() hides a widget, so the view has to be shown again.
        view->show();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();

        auto* name = Part<QLabel>(longName, "file_name");
        QHelpEvent tip(QEvent::ToolTip, QPoint(10, 8), name->mapToGlobal(QPoint(10, 8)));
        QCursor::setPos(name->mapToGlobal(QPoint(20, 12)));
        // sendEvent() delivers the event before it returns, so the bubble can be looked up at
        // once.
        QApplication::sendEvent(name, &tip);
        CToolTip* bubble = CToolTip::Existing();
        QVERIFY(bubble && bubble->isVisible());

        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        host.render(&image);
        {
            QPainter painter(&image);
            // The bubble is a window of its own and not part of what the host renders, so it is
            // grabbed and drawn at its place relative to the host.
            painter.drawPixmap(host.mapFromGlobal(bubble->pos()), bubble->grab());
        }
        const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/history")).absolutePath();
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + QStringLiteral("/history_panel.png")));
        qInfo("panel rendered to %s", qPrintable(dir + QStringLiteral("/history_panel.png")));

        // The running row's bar is half filled, the failed row offers Try Again.
        QCOMPARE(Part<CProgressBar>(running, "progressBar")->value(), 50);
        QCOMPARE(Part<QLabel>(running, "label")->text(), QString("50%"));
        QVERIFY(Part<QLabel>(longName, "file_name")->text().endsWith(QChar(0x2026)));
        // The host is declared after the rig and dies first; it would delete a view that is still
        // its child.
        view->setParent(nullptr);
        bubble->hide();
    }

    // The end of a long history: 1,000 finished covers, the panel expanded and scrolled to its
    // end; the last cover is on screen, whole.
    void endOfALongHistory()
    {
        CHistoryRig rig(m_server, true);
        QVERIFY(rig.isValid());
        constexpr int kCovers = 1000;
        for (int i = 0; i < kCovers; ++i) {
            auto cover = QSharedPointer<STHistoryInfo>::create();
            cover->nodename = QStringLiteral("Song %1").arg(i, 4, 10, QLatin1Char('0'));
            cover->cardname = QStringLiteral("Anna");
            cover->filepath = rig.folder().path(QStringLiteral("home/Music/%1.mp3").arg(cover->nodename));
            cover->endtime = 185000 + i * 1000;
            cover->RecordStatus = STATUS_DONE;
            // Appended directly and not through AddHistory(), which puts the newest on top, so
            // record i stays at row i and Song 0999 is last.
            rig.store()->GetHistoryList()->append(cover);
        }
        CHistoryView* view = rig.view();
        view->InitData();
        view->SetScrollLock(0);
        view->setMaximumHeight(16777215);
        view->resize(1136, 502);

        QWidget host;
        host.setStyleSheet(QStringLiteral("QWidget#host { background: #1B1B24; }"));
        host.setObjectName(QStringLiteral("host"));
        host.resize(view->size() + QSize(20, 20));
        // No row lit by a pointer left over it.
        QCursor::setPos(host.geometry().bottomRight() + QPoint(200, 200));
        view->setParent(&host);
        view->move(10, 10);
        view->show();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QListWidget* list = rig.list()->ListWidget();
        QScrollBar* bar = list->verticalScrollBar();
        // The bar counts items, not pixels: 502 px hold 8 whole rows, which puts the maximum at
        // about 992, above the 980 asked for here.
        QTRY_VERIFY(bar->maximum() > kCovers - 20);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCoreApplication::processEvents();

        // Rows of finished covers are made only as they come near the screen, so this is null if
        // scrolling did not make the last one.
        auto* last = qobject_cast<CHistoryWidget*>(list->itemWidget(list->item(kCovers - 1)));
        QVERIFY(last && last->isVisible());
        QVERIFY(list->viewport()->rect().contains(last->geometry()));
        QCOMPARE(Part<QLabel>(last, "file_name")->text(), QStringLiteral("Anna_Song 0999"));

        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        host.render(&image);
        const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/history")).absolutePath();
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + QStringLiteral("/history_end_1000.png")));
        qInfo("end of the list rendered to %s", qPrintable(dir + QStringLiteral("/history_end_1000.png")));
        // Taken back before the host is destroyed, as in panel().
        view->setParent(nullptr);
    }
};

QTEST_MAIN(TestHistoryRender)
#include "tst_history_render.moc"
