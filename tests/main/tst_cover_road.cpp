// The whole road of one AI cover through the real main window, driven like a user: a like on
// a coming-soon card, the AI Covers card, categories, a search typed letter by letter, a star,
// a preview, files refused by drop and by the real file dialog, a good file dropped, Start
// signed out and signed in, the job run to a cover by the stand-in program, the cover played
// and paused by a preview, and the window closed with the star kept.
#include "AnalyticsRecorder.h"
#include "CAccountManager.h"
#include "CoverFolder.h"
#include "CButtonGroup.h"
#include "CDataBuriedPointManager.h"
#include "CFileDrag.h"
#include "CHandleOBJect.h"
#include "CHistoryListView.h"
#include "CHistoryWidget.h"
#include "CHomeEnterView.h"
#include "CIconLabel.h"
#include "CMelvaneProxy.h"
#include "CPushButton.h"
#include "CRequestNetworkData.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectListView.h"
#include "CSoundEffectModel.h"
#include "CSoundEffectProxyModel.h"
#include "CSoundEffectSelectView.h"
#include "CSoundEffectView.h"
#include "CWidget.h"
#include "CZQLineEdit.h"
#include "DialogAnswerer.h"
#include "MainView.h"
#include "RegionCheck.h"
#include "SearchLineEdit.h"
#include "SoundServer.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"

#include "QuickExitTestMain.h"
#include "StandInProcess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

// The stand-in's singer list, as an installer ships it for the first start.
QByteArray FetchSingerList(const QString& origin)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(origin + QStringLiteral("/singers_list")));
    request.setTransferTimeout(kWaitMs);
    QNetworkReply* reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(kWaitMs) || reply->error() != QNetworkReply::NoError)
        return {};
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Every state a row passes through, as the row shows it. A row changes its state only when
// a timer of its own or of its list fires, or when its job driver reports; the log listens to
// those same signals, connected after the row's and the list's own handlers, so it records
// the state each of them left behind, in order, however slow the machine.
class CStateLog : public QObject
{
public:
    explicit CStateLog(CHistoryWidget* row)
        : m_row(row)
    {
        states << row->GetTaskState();
        const auto record = [this] {
            if (m_row && m_row->GetTaskState() != states.last())
                states << m_row->GetTaskState();
        };
        QWidget* list = row->parentWidget();
        while (list && !qobject_cast<CHistoryListView*>(list))
            list = list->parentWidget();
        QList<QTimer*> timers = row->findChildren<QTimer*>();
        if (list) {
            timers += list->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
            for (CHandleOBJect* handle : list->findChildren<CHandleOBJect*>()) {
                connect(handle, &CHandleOBJect::SignalRequestSuccessful, this, record);
                connect(handle, &CHandleOBJect::SignalRequestFail, this, record);
                connect(handle, &CHandleOBJect::SiganlQueuePos, this, record);
            }
        }
        for (QTimer* timer : qAsConst(timers))
            connect(timer, &QTimer::timeout, this, record);
        found = list != nullptr;
    }
    QList<int> states;
    bool found = false;

private:
    QPointer<CHistoryWidget> m_row;
};

} // namespace

class TestCoverRoad : public QObject
{
    Q_OBJECT

    CAnalyticsRecorder m_analytics;
    MainView* m_window = nullptr;
    CSoundEffectSelectView* m_page = nullptr;

    template <typename T>
    T* Find(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    // Points the program at the stand-in and shows its window on the home page, with the
    // program's own sheets as main hands them to the framework.
    void ShowWindowOn(const QString& origin)
    {
        for (const char* var : {"CANTORA_AI_ORIGIN", "CANTORA_IPINFO_ORIGIN"})
            qputenv(var, origin.toUtf8());
        qputenv("CANTORA_ANALYTICS_ORIGIN", "http://127.0.0.1:9");
        qputenv("CANTORA_REACHABILITY_HOST", "localhost");
        CDataBuriedPointManager::SetClient(&m_analytics);
        GetRegionCheckState().SetChecked();
        for (const char* sheet : {"ZQUIFramework.qss", "Feedback.qss", "ZQReview.qss", "LiveUpdate.qss", "MainView.qss",
                                  "PageWidgets.qss", "History.qss"})
            ZQApplicationInfo::GetInstance()->addQss(QString::fromLatin1(sheet), true);
        ZQApplicationInfo::GetInstance()->InitSkin(true, QString());
        m_window = MainView::GetInstance();
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        auto* stack = Find<QStackedWidget>("content_stackedWgt");
        QTRY_VERIFY(qobject_cast<CHomeEnterView*>(stack->currentWidget()));
    }
    // Leaves a picture of the window for a person to look at.
    void Render(const QString& name) const
    {
        QCoreApplication::processEvents();
        const QString dir = TestPaths::BinPath(QStringLiteral("../test-renders"));
        QDir().mkpath(dir);
        QVERIFY(m_window->grab().save(dir + QStringLiteral("/road_") + name + QStringLiteral(".png")));
    }
    static void Click(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
    CSoundEffectView* Grid() const { return Find<CSoundEffectView>("card_view"); }
    QPoint At(int row, const QPoint& offset) const
    {
        return Grid()->GetListView()->visualRect(Grid()->GetProxyModel()->index(row, 0)).topLeft() + offset;
    }
    void PressCard(int row, const QPoint& offset) const
    {
        QWidget* viewport = Grid()->GetListView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, At(row, offset));
    }
    // Drops files onto the drop zone as the window system hands them over.
    void Drop(const QString& path) const
    {
        auto* zone = Find<CFileDrag>("file_select");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = zone->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &drop);
    }
    // Runs `action`, which must open one message box holding `text`; closes it.
    static bool Message(const std::function<void()>& action, const QString& text)
    {
        CDialogAnswerer answerer;
        answerer.closeDialog("CMessageBoxEx");
        action();
        if (!answerer.waitForDone(kWaitMs) || !answerer.ok()) {
            qWarning("%s", qPrintable(answerer.failureText()));
            return false;
        }
        const QString seen = answerer.seen().first().allText();
        if (!seen.contains(text)) {
            qWarning("message was: %s", qPrintable(seen));
            return false;
        }
        return true;
    }

private slots:
    void road()
    {
        qApp->setQuitOnLastWindowClosed(false);
        QVERIFY2(PinSoundServer(kWaitMs), "no sound server (tools/audio-null-sink)");
        CTempAppFolder folder;
        QVERIFY(PrepareCoverFolder(folder, QStringLiteral("My Song.mp3")));
        QVERIFY(folder.writeFile(QStringLiteral("input/notes.txt"), "not audio"));
        {
            QFile big(folder.path(QStringLiteral("input/big.wav")));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(21 * 1024 * 1024));
        }
        STStandInProcess standIn;
        QVERIFY(standIn.start({QStringLiteral("--cover-delay"), QStringLiteral("600")}));
        const QByteArray singers = FetchSingerList(standIn.origin);
        QVERIFY(!singers.isEmpty());
        QVERIFY(folder.writeFile(QStringLiteral("app/Config/cardInfo.json"), singers));
        CAccountManager::GetInstance()->SignOut();
        ShowWindowOn(standIn.origin);
        if (QTest::currentTestFailed())
            return;
        auto* stack = Find<QStackedWidget>("content_stackedWgt");
        auto* home = qobject_cast<CHomeEnterView*>(stack->currentWidget());

        // Like a coming-soon card.

        qInfo("step: Like a coming-soon card.");
        QWidget* audio = home->findChild<QWidget*>(QStringLiteral("AudioWidget"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), audio->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(audio, &enter);
        QWidget* overlay = home->GetOverlay(QStringLiteral("AudioWidget"));
        QVERIFY(overlay && overlay->isVisible());
        Render(QStringLiteral("home_overlay"));
        auto* like = overlay->findChild<QRadioButton*>(QStringLiteral("LikeButton"));
        QVERIFY(Message([like] { Click(like); }, QStringLiteral("Received your like, working hard on it.")));
        QCOMPARE(QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).value(QStringLiteral("AudioLike")),
                 QVariant(QStringLiteral("true")));
        QVERIFY(m_analytics.sent.contains(QStringLiteral("Home_Likes-Enhancer")));

        // The AI Covers card: page 1 after the queued switch.

        qInfo("step: The AI Covers card: page 1 after the queued switch");
        Click(home->findChild<QWidget*>(QStringLiteral("AICoversWidget")));
        QTRY_VERIFY(qobject_cast<CSoundEffectSelectView*>(stack->currentWidget()));
        m_page = qobject_cast<CSoundEffectSelectView*>(stack->currentWidget());
        auto* start = Find<QPushButton>("start_button");
        QVERIFY(!start->isEnabled());
        QStringList ids;
        QList<CPushButton*> buttons = Find<CButtonGroup>("classification")->findChildren<CPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](CPushButton* a, CPushButton* b) { return a->x() < b->x(); });
        for (CPushButton* button : buttons)
            ids << button->property("strID").toString();
        QCOMPARE(ids, CSoundEffectConfigRW::GetInstance()->GetCategoryNames());
        QVERIFY(ids.size() >= 3);

        // Another category, then back to All.

        qInfo("step: Another category, then back to All.");
        Click(buttons.at(1));
        QCOMPARE(m_page->GetCurrentCategory(), ids.at(1));
        Click(buttons.at(0));
        QCOMPARE(m_page->GetCurrentCategory(), QStringLiteral("All"));
        const int allRows = Grid()->RowCount();

        // A search typed letter by letter, then one that finds nothing, then cleared.

        qInfo("step: A search typed letter by letter, then one that fin");
        QSharedPointer<STSoundEffectCardInfo> first = Grid()->GetSelectedCard();
        QVERIFY(first);
        auto* search = Find<SearchLineEdit>("leSearch");
        const QString word = first->name.left(3);
        QString typed;
        for (const QChar letter : word) {
            QTest::keyClick(search->LineEdit(), letter.toLatin1());
            typed += letter;
            int expected = 0;
            for (const auto& card : m_page->findChild<CSoundEffectView*>()->GetModel()->GetCategory()->cards)
                expected += card && card->name.contains(typed, Qt::CaseInsensitive) ? 1 : 0;
            QCOMPARE(Grid()->RowCount(), expected);
        }
        QTest::keyClicks(search->LineEdit(), QStringLiteral("qqqxz"));
        QCOMPARE(Grid()->RowCount(), 0);
        QCOMPARE(Find<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QStringLiteral("pageEmpty"));
        Render(QStringLiteral("empty_search"));
        Click(search->ClearButton());
        QTRY_COMPARE(Grid()->RowCount(), allRows);

        // A star on the second card.

        qInfo("step: A star on the second card.");
        const int stars = CSoundEffectConfigRW::GetInstance()->GetStarCount();
        const auto second =
            Grid()->GetProxyModel()->index(1, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
        QVERIFY(second);
        PressCard(1, QPoint(114, 19));
        QTRY_VERIFY(second->favourite);
        QCOMPARE(CSoundEffectConfigRW::GetInstance()->GetStarCount(), stars + 1);
        QVERIFY(buttons.last()->GetText().endsWith(QStringLiteral("(%1)").arg(stars + 1)));

        // A preview: playing with the turning icon, stopped at its end.

        qInfo("step: A preview: playing with the turning icon, stopped ");
        PressCard(1, QPoint(68, 65));
        QTRY_COMPARE_WITH_TIMEOUT(second->playState, 2, kWaitMs);
        QVERIFY(Grid()->IsIconTurning());
        // Portraits come from the stand-in; a hovered card beside the playing one.
        QTRY_VERIFY_WITH_TIMEOUT(!second->image.isNull(), kWaitMs);
        QTest::mouseMove(Grid()->GetListView()->viewport(), At(2, QPoint(60, 60)));
        Render(QStringLiteral("cover_page_preview"));
        QTRY_COMPARE_WITH_TIMEOUT(second->playState, 1, kWaitMs);

        // Refused files: each with its message, Start stays off.

        qInfo("step: Refused files: each with its message, Start stays ");
        QVERIFY(Message([&] { Drop(folder.path(QStringLiteral("input/notes.txt"))); }, QStringLiteral("format")));
        QVERIFY(!start->isEnabled());
        {
            // The real file dialog, answered by typing the path.
            qInfo("step: The real file dialog, answered by typing the path.");
            bool answered = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog || answered)
                    return;
                answered = true;
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QTimer::singleShot(0, dialog, [dialog, name, &folder] {
                    name->clear();
                    QTest::keyClicks(name, folder.path(QStringLiteral("input/big.wav")));
                    QTest::keyClick(name, Qt::Key_Return);
                    Q_UNUSED(dialog)
                });
            });
            poll.start(20);
            QVERIFY(Message([this] { Click(Find<QWidget>("add_file_button")); }, QStringLiteral("20MB")));
            QVERIFY(answered);
        }
        QVERIFY(!start->isEnabled());
        QVERIFY(Message([&] { Drop(folder.path(QStringLiteral("input/missing.mp3"))); },
                        QStringLiteral("The file cannot be read")));
        QVERIFY(!start->isEnabled());

        // A good file.

        qInfo("step: A good file.");
        Drop(folder.path(QStringLiteral("input/My Song.mp3")));
        QVERIFY(start->isEnabled());
        QCOMPARE(Find<CFileDrag>("file_select")->GetDisplayName(), QStringLiteral("My Song.mp3"));
        Render(QStringLiteral("file_dropped"));

        // Start signed out: the sign-in dialog and no job.

        qInfo("step: Start signed out: the sign-in dialog and no job.");
        {
            CDialogAnswerer answerer;
            answerer.closeDialog();
            Click(start);
            QVERIFY2(answerer.waitForDone(kWaitMs) && answerer.ok(), qPrintable(answerer.failureText()));
        }
        QVERIFY(m_window->findChildren<CHistoryWidget*>().isEmpty());
        QVERIFY(CAccountManager::GetInstance()->SignInLocally(QStringLiteral("singer@example.com")));
        const QSharedPointer<STSoundEffectCardInfo> voice = Grid()->GetSelectedCard();
        QVERIFY(voice);
        Click(start);
        QTRY_COMPARE(m_window->findChildren<CHistoryWidget*>().size(), 1);
        CHistoryWidget* row = m_window->findChildren<CHistoryWidget*>().first();
        CStateLog log(row);
        QVERIFY(log.found);
        QCOMPARE(log.states.first(), int(STATUS_WAITING));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
        Render(QStringLiteral("job_running"));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), kWaitMs);
        QVERIFY2(log.states.contains(int(STATUS_COVER)), qPrintable(QString::number(log.states.size())));
        QCOMPARE(log.states.last(), int(STATUS_DONE));
        const QString cover =
            folder.musicDir() + QStringLiteral("/Welbrix Cantora/AI Cover/%1_My Song.mp3").arg(voice->nativeName);
        QVERIFY2(QFileInfo::exists(cover), qPrintable(cover));

        // The cover plays; a preview pauses it.

        qInfo("step: The cover plays; a preview pauses it.");
        CMelvaneProxy* player = CMelvaneProxy::GetInstance();
        QSignalSpy played(player, &CMelvaneProxy::SignalPlay);
        Click(row->findChild<QPushButton*>(QStringLiteral("button_play")));
        QTRY_VERIFY_WITH_TIMEOUT(!played.isEmpty(), kWaitMs);
        QCOMPARE(player->GetPlayState(), int(CMelvane::EN_PLAYING));
        PressCard(0, QPoint(68, 65));
        QTRY_COMPARE_WITH_TIMEOUT(player->GetPlayState(), int(CMelvane::EN_PAUSED), kWaitMs);

        // The road's events, in order.

        qInfo("step: The road's events, in order.");
        const QStringList road{QStringLiteral("Home_Likes-Enhancer"), QStringLiteral("Home_Select-Cover"),
                               QStringLiteral("View_Cover-Cover"),    QStringLiteral("Select_Type-"),
                               QStringLiteral("Preview_Voice-"),      QStringLiteral("AI_Cover-Start"),
                               QStringLiteral("AI_Cover-Start")};
        int at = 0;
        for (const QString& event : qAsConst(m_analytics.sent)) {
            if (at < road.size() && event.startsWith(road.at(at)))
                ++at;
        }
        QVERIFY2(at == road.size(), qPrintable(m_analytics.sent.join(QLatin1Char(' '))));

        // Two more jobs: rows done, running and waiting; then the expanded history.
        Click(start);
        Click(start);
        QTRY_COMPARE(m_window->findChildren<CHistoryWidget*>().size(), 3);
        auto* more = Find<CIconLabel>("back_history_button");
        QTRY_VERIFY(more->isVisible());
        Render(QStringLiteral("history_rows"));
        Click(more);
        QVERIFY(!m_page->IsHistoryCompact());
        Render(QStringLiteral("history_expanded"));
        Click(more);
        QVERIFY(m_page->IsHistoryCompact());

        // Closed with Yes: the star is kept.

        qInfo("step: Closed with Yes: the star is kept.");
        const int starId = second->id;
        {
            CDialogAnswerer answerer;
            answerer.clickButtonWithText(QStringLiteral("Yes"));
            // After a finished cover the review request comes; it is closed unanswered.
            answerer.closeDialog();
            m_window->close();
            QVERIFY2(answerer.waitForDone(kWaitMs) && answerer.ok(), qPrintable(answerer.failureText()));
        }
        const QVariant starSet =
            QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).value(QStringLiteral("StarSet"));
        QVERIFY2(starSet.toStringList().contains(QString::number(starId)),
                 qPrintable(starSet.toStringList().join(QLatin1Char(','))));
        delete m_window;
        m_window = nullptr;
        CDataBuriedPointManager::SetClient(nullptr);
    }

    // A job the service queues: the row shows "Processing" while the stand-in's queue moves
    // up to 0, then uploads once more and the cover is done; nothing is dequeued.
    void queuedJobFinishes()
    {
        qApp->setQuitOnLastWindowClosed(false);
        QVERIFY2(PinSoundServer(kWaitMs), "no sound server (tools/audio-null-sink)");
        delete m_window; // left by an earlier case that failed half-way
        m_window = nullptr;
        CTempAppFolder folder;
        QVERIFY(PrepareCoverFolder(folder, QStringLiteral("Queued Song.mp3")));
        STStandInProcess standIn;
        QVERIFY(standIn.start({QStringLiteral("--cover-delay"), QStringLiteral("0"), QStringLiteral("--cover-queue"),
                               QStringLiteral("2")}));
        const QByteArray singers = FetchSingerList(standIn.origin);
        QVERIFY(!singers.isEmpty());
        QVERIFY(folder.writeFile(QStringLiteral("app/Config/cardInfo.json"), singers));
        QVERIFY(CAccountManager::GetInstance()->SignInLocally(QStringLiteral("queued@example.com")));
        ShowWindowOn(standIn.origin);
        if (QTest::currentTestFailed())
            return;
        auto* stack = Find<QStackedWidget>("content_stackedWgt");
        Click(stack->currentWidget()->findChild<QWidget*>(QStringLiteral("AICoversWidget")));
        QTRY_VERIFY(qobject_cast<CSoundEffectSelectView*>(stack->currentWidget()));
        m_page = qobject_cast<CSoundEffectSelectView*>(stack->currentWidget());

        Drop(folder.path(QStringLiteral("input/Queued Song.mp3")));
        auto* start = Find<QPushButton>("start_button");
        QVERIFY(start->isEnabled());
        const QSharedPointer<STSoundEffectCardInfo> voice = Grid()->GetSelectedCard();
        QVERIFY(voice);
        Click(start);
        QTRY_COMPARE(m_window->findChildren<CHistoryWidget*>().size(), 1);
        CHistoryWidget* row = m_window->findChildren<CHistoryWidget*>().first();
        CStateLog log(row);
        // Queued, the row keeps going; the queue moves at the row's own pace (three polls).
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), 4 * kWaitMs);
        QVERIFY2(!log.states.contains(int(STATUS_FAILED)) && !log.states.contains(int(STATUS_TIMEOUT)),
                 qPrintable(QString::number(log.states.size())));
        const QString cover =
            folder.musicDir() + QStringLiteral("/Welbrix Cantora/AI Cover/%1_Queued Song.mp3").arg(voice->nativeName);
        QVERIFY2(QFileInfo::exists(cover), qPrintable(cover));
        Render(QStringLiteral("queued_done"));

        // The stand-in's view: the queued upload, the queue moving to 0, one upload more.
        QTRY_VERIFY_WITH_TIMEOUT(
            (standIn.output += standIn.process.readAllStandardOutput()).count("POST /client/cover -> 200") == 2,
            kWaitMs);
        QStringList jobLines;
        for (const QByteArray& line : standIn.output.split('\n')) {
            if (line.startsWith("POST /client/cover") || line.startsWith("GET /queue/"))
                jobLines << QString::fromUtf8(
                    line.left(line.indexOf(" (")).replace(QByteArray("?email=queued%40example.com"), QByteArray()));
        }
        const QStringList expected{
            QStringLiteral("POST /client/cover -> 200"),   QStringLiteral("GET /queue/position -> 200"),
            QStringLiteral("GET /queue/position -> 200"),  QStringLiteral("GET /queue/position -> 200"),
            QStringLiteral("POST /client/cover -> later"), QStringLiteral("POST /client/cover -> 200")};
        QCOMPARE(jobLines, expected);

        {
            CDialogAnswerer answerer;
            answerer.clickButtonWithText(QStringLiteral("Yes"));
            answerer.closeDialog();
            m_window->close();
            QVERIFY2(answerer.waitForDone(kWaitMs) && answerer.ok(), qPrintable(answerer.failureText()));
        }
        delete m_window;
        m_window = nullptr;
        // A done job is not the service's any more: no dequeue at the end either.
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        standIn.process.waitForReadyRead(500);
        standIn.output += standIn.process.readAllStandardOutput();
        QVERIFY(!standIn.output.contains("/queue/dequeue"));
        CDataBuriedPointManager::SetClient(nullptr);
    }

    // The window at its least size keeps its rows apart; a double-click on a star in
    // Favorites takes one star only; after a preview that never loads, the next one starts
    // at once. A window of its own, against a stand-in whose previews never answer.
    void favouritesAndPreviews()
    {
        qApp->setQuitOnLastWindowClosed(false);
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini")));
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
        STStandInProcess standIn;
        QVERIFY(standIn.start({QStringLiteral("--preview-stall")}));
        const QByteArray singers = FetchSingerList(standIn.origin);
        QVERIFY(!singers.isEmpty());
        // Two more buttons with long names (the service may list more than it fills), so the
        // category row needs more room than the rest of the page.
        QJsonObject catalogueJson = QJsonDocument::fromJson(singers).object();
        QJsonObject outer = catalogueJson.value(QStringLiteral("data")).toObject();
        QJsonArray order = outer.value(QStringLiteral("list")).toArray();
        order.insert(1, QStringLiteral("Late Night Acoustic Sessions"));
        order.insert(2, QStringLiteral("Orchestral Crossovers"));
        outer.insert(QStringLiteral("list"), order);
        catalogueJson.insert(QStringLiteral("data"), outer);
        QVERIFY(folder.writeFile(QStringLiteral("app/Config/cardInfo.json"), QJsonDocument(catalogueJson).toJson()));
        QFile good(TestPaths::FixturePath(QStringLiteral("audio/short-300ms.mp3")));
        QVERIFY(good.open(QIODevice::ReadOnly));
        CTestHttpServer previews;
        QVERIFY(previews.start());
        previews.setRoute("GET", "/preview/good.mp3", STResponse::Ok(good.readAll(), "audio/mpeg"));
        ShowWindowOn(standIn.origin);
        if (QTest::currentTestFailed())
            return;
        auto* stack = Find<QStackedWidget>("content_stackedWgt");
        Click(stack->currentWidget()->findChild<QWidget*>(QStringLiteral("AICoversWidget")));
        QTRY_VERIFY(qobject_cast<CSoundEffectSelectView*>(stack->currentWidget()));
        m_page = qobject_cast<CSoundEffectSelectView*>(stack->currentWidget());

        // At the least size: the title row's parts and the category buttons side by side.
        qInfo("step: the window at its least size");
        QCoreApplication::processEvents();
        const QSize least = m_window->minimumSize();
        qInfo("least size %dx%d (page rows %d)", least.width(), least.height(), m_page->WholeRowsWidth());
        QVERIFY2(least.width() > 0 && least.height() <= 800,
                 qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
        m_window->resize(least);
        QTRY_COMPARE(m_window->size(), least);
        QCoreApplication::processEvents();
        Render(QStringLiteral("least_size"));
        const auto apart = [this](const QList<QWidget*>& widgets) {
            for (int i = 0; i < widgets.size(); ++i) {
                const QRect a(widgets.at(i)->mapTo(m_window, QPoint(0, 0)), widgets.at(i)->size());
                // Shown whole: not narrower than it asks to be (a fixed size is what it asks).
                // A label's text is whole at its size hint.
                const QWidget* w = widgets.at(i);
                const int asked = qobject_cast<const QLabel*>(w) ? w->sizeHint().width()
                                  : w->minimumWidth() > 0        ? w->minimumWidth()
                                                          : qMin(w->minimumSizeHint().width(), w->maximumWidth());
                if (a.width() < asked) {
                    qWarning("%s is %d wide, asks %d", qPrintable(w->objectName()), a.width(), asked);
                    return false;
                }
                for (int j = i + 1; j < widgets.size(); ++j) {
                    if (a.intersects(QRect(widgets.at(j)->mapTo(m_window, QPoint(0, 0)), widgets.at(j)->size()))) {
                        qWarning("%s overlaps %s", qPrintable(widgets.at(i)->objectName()),
                                 qPrintable(widgets.at(j)->objectName()));
                        return false;
                    }
                }
            }
            return true;
        };
        QVERIFY(apart({Find<QWidget>("label_title"), Find<QWidget>("leSearch"), Find<QWidget>("upload_text"),
                       Find<QWidget>("back_button")}));
        // Buttons of an earlier build of the row are gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QWidget*> tabs;
        for (CPushButton* button : Find<CButtonGroup>("classification")->findChildren<CPushButton*>())
            tabs << button;
        QVERIFY(tabs.size() >= 3);
        tabs << Find<QWidget>("file_select");
        QVERIFY(apart(tabs));
        QList<QWidget*> titleButtons;
        for (QPushButton* button : m_window->GetTitleWidget()->findChildren<QPushButton*>()) {
            if (button->isVisible())
                titleButtons << button;
        }
        QVERIFY(apart(titleButtons));
        m_window->resize(1200, 800);

        // A double-click on the first star in Favorites.
        qInfo("step: a double-click on a star in Favorites");
        CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance();
        for (int row : {1, 2}) {
            const auto card = Grid()
                                  ->GetProxyModel()
                                  ->index(row, 0)
                                  .data(Qt::UserRole)
                                  .value<QSharedPointer<STSoundEffectCardInfo>>();
            if (!card->favourite)
                PressCard(row, QPoint(114, 19));
            QTRY_VERIFY(card->favourite);
        }
        CPushButton* favourites = nullptr;
        for (CPushButton* button : Find<CButtonGroup>("classification")->findChildren<CPushButton*>()) {
            if (button->property("strID").toString() == CSoundEffectConfigRW::FavoritesName())
                favourites = button;
        }
        QVERIFY(favourites);
        Click(favourites);
        QTRY_COMPARE(m_page->GetCurrentCategory(), CSoundEffectConfigRW::FavoritesName());
        const int stars = catalogue->GetStarCount();
        QVERIFY(Grid()->RowCount() >= 2);
        const auto pressed =
            Grid()->GetProxyModel()->index(0, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
        const auto next =
            Grid()->GetProxyModel()->index(1, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
        QWidget* viewport = Grid()->GetListView()->viewport();
        const QPoint star = At(0, QPoint(114, 19));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, star);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, star);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, star);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, star);
        QTRY_COMPARE(catalogue->GetStarCount(), stars - 1);
        QVERIFY(!pressed->favourite);
        QVERIFY(next->favourite);
        QCOMPARE(Grid()->GetProxyModel()->index(0, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>(),
                 next);
        QCoreApplication::processEvents();
        QCOMPARE(catalogue->GetStarCount(), stars - 1);

        // A preview that never loads, then a good one.
        qInfo("step: a stalled preview, then a good one");
        for (CPushButton* button : Find<CButtonGroup>("classification")->findChildren<CPushButton*>()) {
            if (button->property("strID").toString() == QLatin1String("All"))
                Click(button);
        }
        QTRY_COMPARE(m_page->GetCurrentCategory(), QStringLiteral("All"));
        const auto stalled =
            Grid()->GetProxyModel()->index(0, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
        const auto fine =
            Grid()->GetProxyModel()->index(1, 0).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
        fine->auditionUrl = previews.url(QStringLiteral("/preview/good.mp3")).toString();
        // A short deadline: the player itself gives up loading only after about 30 s.
        const int deadlineMs = 3000;
        Grid()->SetPreviewLoadDeadlineMs(deadlineMs);
        QElapsedTimer clock;
        clock.start();
        PressCard(0, QPoint(68, 65));
        QTRY_COMPARE_WITH_TIMEOUT(stalled->playState, 2, kWaitMs);
        // Given up at the load deadline.
        QTRY_COMPARE_WITH_TIMEOUT(stalled->playState, 1, deadlineMs + kWaitMs);
        qInfo("the stalled preview ended after %lld ms", clock.elapsed());
        clock.restart();
        PressCard(1, QPoint(68, 65));
        QTRY_VERIFY_WITH_TIMEOUT(fine->playState == 2 || clock.elapsed() > 2 * kWaitMs, 2 * kWaitMs + 5000);
        const qint64 delay = clock.elapsed();
        qInfo("the good preview started after %lld ms", delay);
        // Expected within a few 100 ms checks; the player alone would hold it until about 30 s
        // after the stalled one began.
        QVERIFY2(delay < 3 * deadlineMs, qPrintable(QString::number(delay)));
        QVERIFY(previews.waitForRequests(1, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(fine->playState, 1, kWaitMs);

        delete m_window;
        m_window = nullptr;
        CDataBuriedPointManager::SetClient(nullptr);
    }
};

CANTORA_QUICK_EXIT_TEST_MAIN(TestCoverRoad, QApplication)
#include "tst_cover_road.moc"
