// The main window: its services, its title bar, page switching, the account's signals, the
// community link, the message centre and the close question with what it saves.
#include "CAccountManager.h"
#include "CDataBuriedPointManager.h"
#include "CDownloadMrg.h"
#include "CHistoryInfoRW.h"
#include "CHomeEnterView.h"
#include "CMelvane.h"
#include "CMelvaneProxy.h"
#include "IMediaModule.h"
#include "CMessageBoxEx.h"
#include "CReviewManager.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectSelectView.h"
#include "CToolClass.h"
#include "DialogAnswerer.h"
#include "MainView.h"
#include "RegionCheck.h"
#include "TempAppFolder.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"
#include "ZQFrameworkSettings.h"
#include "platform/AppDir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Stands in for the analytics client. Init is ignored, and both send calls end up in one flat
// list, so a test can count an event by its text without caring which call carried it. The list is
// not cleared between tests, so the expected counts build up over the whole run.
class CRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { sent.append(texts); }
    void SendTag(const QList<QString>& texts) override { sent.append(texts); }
    QStringList sent;
};

// Static, so it outlives the window and whatever still holds the pointer passed to SetClient.
CRecorder g_recorder;

// Called before the window is built, in the test process and in the child alike, since the
// variables only help if they are set before they are read.
void PointServicesNowhere()
{
    // Nothing listens there: outside services fail at once instead of being waited for.
    for (const char* var : {"CANTORA_IPINFO_ORIGIN", "CANTORA_ANALYTICS_ORIGIN", "CANTORA_AI_ORIGIN"})
        qputenv(var, "http://127.0.0.1:9");
    // A port of its own, so communityLink can tell from the opened address that this variable was
    // used.
    qputenv("CANTORA_COMMUNITY_ORIGIN", "http://127.0.0.1:7");
}

// Builds a history record that is not yet in any list. The name is appended to the node id, so
// differently named records keep different ids even if MakeNodeId gives the same value twice.
QSharedPointer<STHistoryInfo> Record(const QString& name, int state)
{
    auto info = QSharedPointer<STHistoryInfo>::create();
    info->nodeid = CHistoryInfoRW::MakeNodeId() + QLatin1Char('_') + name;
    info->nodename = name;
    info->cardname = QStringLiteral("Anna");
    info->RecordStatus = state;
    return info;
}

// In a child: a window over `appDir`, reporting its message button.
int RunCustomChild(int argc, char** argv)
{
    // argv[2] is the folder prepared by customHidesTheMessageButton. It is set before the
    // application and the window exist, so the window is built against that folder.
    Platform::SetExecutableDirOverride(QString::fromLocal8Bit(argv[2]));
    PointServicesNowhere();
    QApplication app(argc, argv);
    GetRegionCheckState().SetChecked();
    MainView* window = MainView::GetInstance();
    window->show();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("btnMessage"));
    // A missing button prints 0 just like a hidden one. The parent process searches the output for
    // this exact text.
    std::printf("message=%d\n", button && button->isVisible() ? 1 : 0);
    // Flushed before the window is torn down, so the result is already in the pipe whatever
    // happens during the delete.
    std::fflush(stdout);
    delete window;
    return 0;
}

} // namespace

class TestMainView : public QObject
{
    Q_OBJECT

private:
    // Holds the files the window works on, so it has to outlive the window; cleanupTestCase
    // releases the two in that order.
    std::unique_ptr<CTempAppFolder> m_pFolder;
    // The one window shared by all tests. They run in declaration order and inherit the page,
    // records and events left by earlier ones.
    MainView* m_pWindow = nullptr;

    QStackedWidget* Stack() const
    {
        return m_pWindow->findChild<QStackedWidget*>(QStringLiteral("content_stackedWgt"));
    }
    // Finds a button by object name anywhere below the window; the result is null if no button has
    // that name.
    QPushButton* Button(const QString& name) const { return m_pWindow->findChild<QPushButton*>(name); }
    // Counts whole, exact matches since the start of the run, not since the start of the current
    // test.
    int Sent(const QString& text) const { return g_recorder.sent.count(text); }
    CHistoryInfoRW* Store() const { return CHistoryInfoRW::GetInstance(nullptr); }

    // Replaces the live list and writes it to disk, so memory and file agree before a test acts.
    // The list shares the record objects, so a caller that keeps its pointer sees later state
    // changes. A failed QVERIFY here returns only from this helper: the test counts as failed, but
    // the caller carries on.
    void SetRecords(const QList<QSharedPointer<STHistoryInfo>>& records)
    {
        Store()->GetHistoryList()->clear();
        for (const auto& info : records)
            Store()->GetHistoryList()->append(info);
        QVERIFY(Store()->SaveHistory());
    }
    // The states stored in history.xml, in file order.
    QList<int> StoredStates() const
    {
        // A second reader on the same folder takes the states from the file. Asking the shared
        // instance would only show what is in memory and would miss a forgotten save.
        CHistoryInfoRW reread(QFileInfo(Store()->GetHistoryFilePath()).absolutePath());
        QList<int> states;
        for (const auto& info : *reread.GetHistoryList())
            states.append(info->RecordStatus);
        return states;
    }
    // Makes the next exit bring up the review prompt. Removing the key "Review" also removes
    // everything stored below it, and InitData makes the manager read the emptied settings again.
    // Needed per row, because a row answered with Yes has already shown the prompt.
    void MakeReviewDue()
    {
        QVERIFY(StoreFrameworkSettings([](QSettings& settings) { settings.remove(QStringLiteral("Review")); }));
        CReviewManager::GetInstance()->InitData();
        QVERIFY(CReviewManager::GetInstance()->IsDue());
    }

private slots:
    void initTestCase()
    {
        // closeTable really closes the window. With Qt's default, closing the last window would
        // ask the application to quit while further tests are still to run.
        qApp->setQuitOnLastWindowClosed(false);
        m_pFolder = std::make_unique<CTempAppFolder>();
        QVERIFY(m_pFolder->isValid());
        QVERIFY(m_pFolder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                          QStringLiteral("app/ExeInfoCfg.ini")));
        QVERIFY(m_pFolder->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
        // The message centre is a separate library, and messageButtonOpensTheMessageCentre needs
        // it in the application folder.
        QVERIFY(QFile::copy(TestPaths::BinPath(QStringLiteral("libCantoraMessageCenter.so")),
                            m_pFolder->appDir() + QStringLiteral("/libCantoraMessageCenter.so")));
        PointServicesNowhere();
        // Installed before the window is created, so that no event goes to another client.
        CDataBuriedPointManager::SetClient(&g_recorder);
        // Starts from an empty region state and then marks the check as done; the window must come
        // up unblocked, as verified below.
        GetRegionCheckState().Clear();
        GetRegionCheckState().SetChecked();
        // The program's own sheets, as main hands them to the framework.
        for (const char* sheet : {"ZQUIFramework.qss", "ZQReview.qss", "MainView.qss", "History.qss"})
            ZQApplicationInfo::GetInstance()->addQss(QString::fromLatin1(sheet), true);
        // Runs after all four sheets have been added, and before the window is built.
        ZQApplicationInfo::GetInstance()->InitSkin(true, QString());

        m_pWindow = MainView::GetInstance();
        QVERIFY(!m_pWindow->IsRegionBlocked());
        m_pWindow->show();
        // Later tests check isVisible() and send mouse clicks, which need a window that is really
        // on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }

    void cleanupTestCase()
    {
        // The window goes first. The services are its children and are deleted with it, while the
        // folder they work on still exists.
        delete m_pWindow;
        m_pWindow = nullptr;
        m_pFolder.reset();
    }

    // A service whose parent is the window is deleted together with it by Qt, so these comparisons
    // pin down who owns each one.
    void servicesAreTheWindowsChildren()
    {
        QCOMPARE(CSoundEffectConfigRW::GetInstance()->parent(), m_pWindow);
        QCOMPARE(Store()->parent(), m_pWindow);
        QCOMPARE(CDownloadMrg::GetInstance()->parent(), m_pWindow);
        QCOMPARE(CMelvaneProxy::GetInstance()->parent(), m_pWindow);
        // The player's library comes with the first cover played, and the player is then the
        // window's child as well.
        QVERIFY(!MediaModule::IsLoaded());
        // The check for an unloaded library has to come before this call, and the player is asked
        // for only after it.
        QVERIFY(CMelvaneProxy::GetInstance()->Load());
        QVERIFY(MediaModule::IsLoaded());
        QCOMPARE(CMelvane::GetInstance()->parent(), m_pWindow);
        QCOMPARE(CToolClass::GetInstance()->parent(), m_pWindow);
        QCOMPARE(CReviewManager::GetInstance()->GetTitleText(), QStringLiteral("Cantora"));
        QCOMPARE(CReviewManager::GetInstance()->GetShowDlgInterval(), 7);
    }

    void titleBar()
    {
        QWidget* title = m_pWindow->GetTitleWidget();
        QCOMPARE(title->height(), 40);
        auto* layout1 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout1"));
        auto* layout2 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout2"));
        QVERIFY(layout1 && layout2);
        QCOMPARE(layout1->itemAt(layout1->count() - 1)->widget(), Button(QStringLiteral("btn_register")));
        QCOMPARE(layout2->itemAt(2)->widget(), Button(QStringLiteral("DisCord")));
        QCOMPARE(layout2->itemAt(3)->widget(), Button(QStringLiteral("btnMessage")));
        // The window is shown, so a false isVisible() means that the button itself is hidden, not
        // merely its parent.
        QVERIFY(!Button(QStringLiteral("btn_feedback"))->isVisible());
        QCOMPARE(Button(QStringLiteral("btnMessage"))->toolTip(), QStringLiteral("Message"));
        // A property that was never set would read as false, so true proves that the window sets
        // it.
        QCOMPARE(Button(QStringLiteral("btnMessage"))->property("read").toBool(), true);
        QVERIFY(Button(QStringLiteral("btnMessage"))->isVisible());
        QCOMPARE(Button(QStringLiteral("btn_register"))->toolTip(), QStringLiteral("Registers"));
        QCOMPARE(Button(QStringLiteral("DisCord"))->size(), QSize(24, 24));
    }

    // Has to run before the other tests that open the cover page: it expects a stack with the home
    // page alone and no view event sent so far.
    void pages()
    {
        QStackedWidget* stack = Stack();
        QCOMPARE(stack->count(), 1);
        auto* home = qobject_cast<CHomeEnterView*>(stack->currentWidget());
        QVERIFY(home);
        QCOMPARE(m_pWindow->GetPage(PAGE_HOME), home);
        // An index without a page gives null, and switching to an invalid one leaves the current
        // page in place.
        QCOMPARE(m_pWindow->GetPage(static_cast<ENPageIndex>(7)), nullptr);
        m_pWindow->SlotPageSwitch(static_cast<ENPageIndex>(-1));
        QCOMPARE(stack->currentWidget(), home);

        // The card sends its event; the switch comes queued, after the click returns.
        auto* card = home->findChild<QWidget*>(QStringLiteral("AICoversWidget"));
        QVERIFY(card);
        // mouseClick delivers the event directly and does not run the event loop afterwards. That
        // is why the next lines can still see the home page, and the switch only happens inside
        // QTRY_VERIFY.
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        QCOMPARE(Sent(QStringLiteral("Home_Select-Cover")), 1);
        QCOMPARE(stack->currentWidget(), home);
        QTRY_VERIFY(qobject_cast<CSoundEffectSelectView*>(stack->currentWidget()));
        auto* page = qobject_cast<CSoundEffectSelectView*>(stack->currentWidget());
        // The cover page is added to the stack the first time it is needed, taking the count from
        // 1 to 2.
        QCOMPARE(stack->count(), 2);
        QCOMPARE(Sent(QStringLiteral("View_Cover-Cover")), 1);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("HistoryView")));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("start_button"))->isEnabled());

        // Back home, queued as well; then the same page again, shown anew.
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("back_button")), Qt::LeftButton);
        QCOMPARE(stack->currentWidget(), page);
        QTRY_COMPARE(stack->currentWidget(), home);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        QTRY_COMPARE(stack->currentWidget(), page);
        QCOMPARE(stack->count(), 2);
        // The view event belongs to showing the page, not to creating it: the second visit raises
        // it to 2 while the stack stays at 2.
        QCOMPARE(Sent(QStringLiteral("View_Cover-Cover")), 2);
        // Searches the whole window, so a duplicate page left outside the stack would be found as
        // well.
        QCOMPARE(m_pWindow->findChildren<CSoundEffectSelectView*>().size(), 1);
        QCOMPARE(m_pWindow->findChildren<CHomeEnterView*>().size(), 1);
    }

    // Leaving the page with a waiting job asks first; only "Leave" stores it as failed.
    void backHomeAsksAboutUnfinishedJobs()
    {
        // A direct call switches at once, unlike the queued switch after a click, so the current
        // widget can be read on the next line.
        m_pWindow->SlotPageSwitch(PAGE_SOUND_EFFECT);
        auto* page = qobject_cast<CSoundEffectSelectView*>(Stack()->currentWidget());
        QVERIFY(page);
        // Kept in a variable so that the live object can be checked after leaving, next to the
        // stored file.
        auto waiting = Record(QStringLiteral("waiting"), STATUS_WAITING);
        SetRecords(
            {waiting, Record(QStringLiteral("late"), STATUS_TIMEOUT), Record(QStringLiteral("done"), STATUS_DONE)});
        auto* back = page->findChild<QWidget*>(QStringLiteral("back_button"));

        // The answerer is set up before the click, because the question is asked and answered
        // inside mouseClick.
        CDialogAnswerer stay;
        stay.clickButtonWithText(QStringLiteral("No"), "CMessageBoxEx");
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY2(stay.ok(), qPrintable(stay.failureText()));
        QVERIFY(stay.seen().first().allText().contains(QLatin1String("Are you sure to leave?")));
        // Gives a wrongly queued switch the chance to happen; without this the page check could
        // pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(Stack()->currentWidget(), page);
        // Waiting is 1, timed out is 7 and done is 0: after "No" the file is as SetRecords wrote
        // it.
        QCOMPARE(StoredStates(), (QList<int>{1, 7, 0}));

        CDialogAnswerer leave;
        leave.clickButtonWithText(QStringLiteral("Leave"), "CMessageBoxEx");
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY2(leave.ok(), qPrintable(leave.failureText()));
        QTRY_VERIFY(qobject_cast<CHomeEnterView*>(Stack()->currentWidget()));
        QCOMPARE(waiting->RecordStatus, int(STATUS_FAILED));
        // Leaving turns both the waiting job (1) and the timed-out one (7) into failed (6); the
        // finished one stays 0.
        QCOMPARE(StoredStates(), (QList<int>{6, 6, 0}));
    }

    void accountSignals()
    {
        CAccountManager* account = CAccountManager::GetInstance();
        QPushButton* registered = Button(QStringLiteral("btn_register"));
        // Starts signed out, whatever state the account was in before.
        account->SignOut();

        // A change of state at once, with the review prompt's address; the sign-in's own
        // signal arrives queued with its event.
        QVERIFY(account->SignInLocally(QStringLiteral("singer@example.com")));
        QCOMPARE(registered->property("registered").toBool(), true);
        QCOMPARE(CReviewManager::GetInstance()->GetUserEmail(), QStringLiteral("singer@example.com"));
        // Still 0 here, because the event waits in the queue although the button has already
        // changed.
        QCOMPARE(Sent(QStringLiteral("Success-Login")), 0);
        QTRY_COMPARE(Sent(QStringLiteral("Success-Login")), 1);
        account->SignOut();
        QCOMPARE(registered->property("registered").toBool(), false);
        QCOMPARE(CReviewManager::GetInstance()->GetUserEmail(), QString());

        // A sign-up arrives queued too.
        emit account->SignalCreateSuccess();
        QCOMPARE(registered->property("registered").toBool(), false);
        QTRY_COMPARE(registered->property("registered").toBool(), true);
        QCOMPARE(Sent(QStringLiteral("Success-Register")), 1);
        // A sign-up must not count as a sign-in too, so the earlier single login event stays the
        // only one.
        QCOMPARE(Sent(QStringLiteral("Success-Login")), 1);
    }

    void communityLink()
    {
        QSignalSpy spy(this, &TestMainView::SignalUrlOpened);
        // Sends web addresses to the OpenUrl slot, found by its name, instead of starting a
        // browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "OpenUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "OpenUrl");
        QPushButton* discord = Button(QStringLiteral("DisCord"));
        discord->click();
        // The click returns before anything is opened; the address arrives later, through the
        // event loop.
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(10000));
        // Removed before the comparisons, since a failing one returns from the test at once.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(spy.first().first().toUrl(), QUrl(QStringLiteral("http://127.0.0.1:7/invite/cantora")));
        QCOMPARE(spy.first().first().toUrl(), MainView::CommunityUrl());
        QCOMPARE(discord->focusPolicy(), Qt::NoFocus);
    }

    // The shipped message centre opens its pop-up at the button, saying there is nothing.
    void messageButtonOpensTheMessageCentre()
    {
        QPushButton* message = Button(QStringLiteral("btnMessage"));
        message->click();
        // Queued: the pop-up comes after the click has returned.
        QVERIFY(!m_pWindow->findChild<QFrame*>(QStringLiteral("MessageCenterPopup")));
        // The pop-up does not exist until the button is used, so the test waits first for the
        // object and then for it to become visible.
        QTRY_VERIFY(m_pWindow->findChild<QFrame*>(QStringLiteral("MessageCenterPopup")));
        QFrame* popup = m_pWindow->findChild<QFrame*>(QStringLiteral("MessageCenterPopup"));
        QTRY_VERIFY(popup->isVisible());
        auto* label = popup->findChild<QLabel*>(QStringLiteral("MessageCenterEmpty"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("There are no messages."));
        const QPoint centre = message->mapToGlobal(message->rect().center());
        // Only the horizontal position is compared, in screen coordinates. Two pixels of slack
        // allow for rounding when a width is even and has no middle pixel.
        QVERIFY2(qAbs(popup->geometry().center().x() - centre.x()) <= 2, "the pop-up is centred under the button");
        // Hidden again so that it does not stay open over the tests that follow.
        popup->hide();
    }

    // Runs in a process of its own, because the executable folder and the window singleton belong
    // to the whole process and are already in use here.
    void customHidesTheMessageButton()
    {
        CTempAppFolder folder;
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini")));
        // An empty file, so its presence alone has to make the difference.
        QVERIFY(folder.writeFile(QStringLiteral("app/custom"), QByteArray()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is passed on; only the platform is replaced, so the child
        // needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The test program starts itself. With the program name these make the three arguments
        // that main checks for.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-custom"), folder.appDir()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // If the expected line is absent, the child's error output becomes the failure message.
        QVERIFY2(child.readAllStandardOutput().contains("message=0"), qPrintable(child.readAllStandardError()));
    }

    // Four job states times three answers give twelve rows, named for example "waiting Yes".
    void closeTable_data()
    {
        QTest::addColumn<int>("jobState"); // state of the one unfinished record; 0: none
        QTest::addColumn<QString>("answer");
        // The "none" rows use a job that has already failed, so the list has the same three
        // records in every row.
        const QList<QPair<QString, int>> jobs = {{QStringLiteral("none"), STATUS_FAILED},
                                                 {QStringLiteral("waiting"), STATUS_WAITING},
                                                 {QStringLiteral("running"), STATUS_COVER},
                                                 {QStringLiteral("queue"), STATUS_QUEUE_POS}};
        for (const auto& job : jobs) {
            // "closed" right after "Yes": the one exit box must not remember the last answer.
            for (const QString& answer : {QStringLiteral("Yes"), QStringLiteral("closed"), QStringLiteral("No")})
                QTest::newRow(qPrintable(job.first + QLatin1Char(' ') + answer)) << job.second << answer;
        }
    }
    void closeTable()
    {
        QFETCH(int, jobState);
        QFETCH(QString, answer);
        // The states from waiting to queue position form one range. Failed (6) and timed out (7)
        // lie outside it, so the "late" record present in every row does not bring up the stronger
        // question.
        const bool running = jobState >= STATUS_WAITING && jobState <= STATUS_QUEUE_POS;
        const bool yes = answer == QLatin1String("Yes");

        m_pWindow->SlotPageSwitch(PAGE_HOME);
        // The preceding row may have closed the window, so each row shows it again.
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        SetRecords({Record(QStringLiteral("job"), jobState), Record(QStringLiteral("late"), STATUS_TIMEOUT),
                    Record(QStringLiteral("done"), STATUS_DONE)});
        MakeReviewDue();
        {
            // Plants a marker that the close has to overwrite. The block ends the settings object
            // after sync, so the value is stored before the window is asked to close.
            QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
            settings.setValue(QStringLiteral("StarSet"), QStringLiteral("not saved yet"));
            settings.sync();
        }

        CDialogAnswerer answerer;
        // The close button carries no answer text, so it is found by object name. It must have the
        // same effect as "No".
        if (answer == QLatin1String("closed"))
            answerer.clickButtonNamed(QStringLiteral("pushbtn_close"), "CMessageBoxEx");
        else
            answerer.clickButtonWithText(answer, "CMessageBoxEx");
        // Only Yes leads on to a second dialog. Without this entry nobody would answer the review
        // prompt.
        if (yes)
            answerer.closeDialog("CReviewDialog");
        // close() returns true only if the window accepted the event; both dialogs have been dealt
        // with by then.
        const bool closed = m_pWindow->close();
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));

        // The question: the stronger one while a job waits or runs.
        const STDialogSeen question = answerer.seen().first();
        if (running) {
            QVERIFY2(question.allText().contains(
                         QLatin1String("The operation will not be saved. Are you sure to exit Cantora?")),
                     qPrintable(question.allText()));
        } else {
            QVERIFY2(question.allText().contains(QLatin1String("Are you sure to exist Cantora ?")),
                     qPrintable(question.allText()));
        }
        QVERIFY(question.buttons.contains(QStringLiteral("Yes")));
        QVERIFY(question.buttons.contains(QStringLiteral("No")));

        // The review prompt on Yes only; the stars whatever the answer.
        QCOMPARE(answerer.seen().size(), yes ? 2 : 1);
        if (yes)
            QCOMPARE(answerer.seen().at(1).className, QStringLiteral("CReviewDialog"));
        // A new settings object, read after the close, so the check does not depend on the one
        // that planted the marker.
        QSettings settings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"));
        QVERIFY(settings.value(QStringLiteral("StarSet")).toString() != QLatin1String("not saved yet"));

        // Unfinished jobs fail on Yes only; a refused close leaves every job as it was.
        QCOMPARE(closed, yes);
        QCOMPARE(m_pWindow->isVisible(), !yes);
        // For "waiting", Yes gives 6, 6, 0, while "No" or closing the box gives 1, 7, 0. For
        // "none" the first value is 6 either way, and only the timed-out record shows the
        // difference.
        const QList<int> expected = yes ? QList<int>{6, 6, 0} : QList<int>{jobState, 7, 0};
        QCOMPARE(StoredStates(), expected);
        // The live record has to agree with the file, so that a later save cannot bring back the
        // old state.
        QCOMPARE(Store()->GetHistoryList()->first()->RecordStatus, expected.first());
    }

    // Asked again and again, the no-job question is one box.
    void oneExitBox()
    {
        m_pWindow->show();
        // With no records there is no waiting or running job, so the plain question is asked.
        SetRecords({});
        for (int i = 0; i < 2; ++i) {
            CDialogAnswerer answerer;
            answerer.clickButtonWithText(QStringLiteral("No"), "CMessageBoxEx");
            QVERIFY(!m_pWindow->close());
            QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        }
        // findChildren counts hidden boxes too, so a new box for each question would show up here
        // even after it was closed.
        QCOMPARE(m_pWindow->findChildren<CMessageBoxEx*>().size(), 1);
        // It carries the window's question picture.
        auto* picture = m_pWindow->findChild<CMessageBoxEx*>()->findChild<QLabel*>(QStringLiteral("PicLabel"));
        QVERIFY(picture);
        QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
    }

    // Saves pictures of both pages for someone to look at. The test checks only that they can be
    // drawn and written, not what they show.
    void renderPageOne()
    {
        // A finished cover, a failed job and one with a long name.
        auto done = Record(QStringLiteral("Summer Rain"), STATUS_DONE);
        done->endtime = 214000;
        done->filepath = m_pFolder->musicDir() + QStringLiteral("/Anna_Summer Rain.mp3");
        auto failed = Record(QStringLiteral("Midnight Train"), STATUS_FAILED);
        failed->endtime = 187000;
        auto longName =
            Record(QStringLiteral("A Very Long Song Title That Does Not Fit Into Its Row At All"), STATUS_DONE);
        longName->endtime = 95000;
        SetRecords({done, failed, longName});
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        const QString folder = TestPaths::BinPath(QStringLiteral("../test-renders"));
        // mkpath creates missing parent folders as well and succeeds if the folder is already
        // there.
        QVERIFY(QDir().mkpath(folder));
        m_pWindow->SlotPageSwitch(PAGE_HOME);
        QVERIFY(m_pWindow->grab().toImage().save(folder + QStringLiteral("/mainview_page0.png")));
        m_pWindow->SlotPageSwitch(PAGE_SOUND_EFFECT);
        // grab() draws the widget into a pixmap, so nothing covering the window on screen gets
        // into the picture.
        const QImage image = m_pWindow->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(folder + QStringLiteral("/mainview_page1.png")));
        qInfo("rendered %s", qPrintable(QDir(folder).absoluteFilePath(QStringLiteral("mainview_page1.png"))));
    }

public slots:
    // Kept out of the private slots, because QtTest would run it as a test there. It has to be a
    // slot so that QDesktopServices can call it by name.
    void OpenUrl(const QUrl& url) { emit SignalUrlOpened(url); }

signals:
    // Exists for QSignalSpy, which can record and wait for a signal but not for a plain call.
    void SignalUrlOpened(const QUrl& url);
};

int main(int argc, char** argv)
{
    // Decided before any QApplication is made: a process may have only one, and the child has to
    // set its folder before creating its own.
    if (argc == 3 && std::strcmp(argv[1], "--child-custom") == 0)
        return RunCustomChild(argc, argv);
    QApplication app(argc, argv);
    TestMainView test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainview.moc"
