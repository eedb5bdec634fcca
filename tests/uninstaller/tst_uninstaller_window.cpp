// The uninstaller's feedback and countdown window: answer kinds and offer buttons, the free-text
// cap, the confirmation, the feedback body, the countdown driven step by step, the worker, the
// failure state, closing, the product-less layout, right to left, and renders to look at.
#include "CConfigMgr.h"
#include "CDesktopServices.h"
#include "CHttpRequestMgr.h"
#include "CLanguageManager.h"
#include "CMessageBox.h"
#include "CRadioButton.h"
#include "CTextEdit.h"
#include "CUnstallDlg.h"
#include "ProcessRunner.h"
#include "ResPaths.h"
#include "ServiceOrigins.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// The gated runner hook uses the same limit for its wait on the semaphore, so a worker left behind
// by a failed test still ends by itself.
constexpr int kWaitMs = 20000; // only a hang reaches it

// Single quotes stand for double quotes.
const QByteArray kQuestions =
    QByteArray(
        "{'code':1,'data':{'popover_config':["
        "{'cate_num':1,'config':[{'question':'I want the newest version','enable_textbox':0,'box_prompt':''}]},"
        "{'cate_num':2,'config':[{'question':'It costs too much','enable_textbox':1,'box_prompt':'What price would "
        "suit you?'}]},"
        "{'cate_num':7,'config':[{'question':'Something else, and this answer is long enough to wrap over more than "
        "one line','enable_textbox':1,'box_prompt':'Tell us more'}]},"
        "{'cate_num':-1,'config':[{'question':'Just trying it out','enable_textbox':0,'box_prompt':''}]}],"
        "'recommended_product':["
        "{'product':'Sonora Studio','brief':'Edit, mix and master your songs.','img':'','link':'http://127.0.0.1:1/a'},"
        "{'product':'Vocalis','brief':'Split any song into voice and "
        "music.','img':'','link':'http://127.0.0.1:1/b'}]}}")
        .replace('\'', '"');

// The renders go to a sibling of the binary directory; absolutePath() folds the ".." away, so the
// path printed by SaveRender is a plain one.
QString RenderDir()
{
    return QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/uninstaller")).absolutePath();
}

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// caller carries on with the next line.
void SaveRender(const QImage& image, const QString& name)
{
    QDir().mkpath(RenderDir());
    const QString path = RenderDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY(image.save(path));
    qInfo() << "render:" << path;
}

// Searches the whole widget tree below the window. T may be a base class, so Child<QWidget> finds
// a button or a label by name too. Callers use the result without a null check, so the warning is
// what tells which name was missing.
template <typename T>
T* Child(QWidget& dlg, const char* name)
{
    T* widget = dlg.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qWarning() << "missing child" << name;
    return widget;
}

// Runs a program to its end on the calling thread: true only when it exited 0.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates, so an older file is replaced whole. A short write counts as failure,
    // and the destructor closes the file before the caller goes on to load or run it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads 4096 bytes at the most. A file that cannot be opened gives the same empty array as an
// empty file, which a caller that parses a number then sees as a failed conversion.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

} // namespace

// Records every address given to the system opener for a scheme that the uninstaller itself
// never handles, so a test sees an attempt instead of a program starting.
class COtherSchemeRecorder : public QObject
{
    Q_OBJECT
public:
    // Emptied by init(), so what it holds belongs to the running test.
    QList<QUrl> opened;
public slots:
    // Has to stay a slot with this name and a QUrl parameter: QDesktopServices finds it through
    // the meta-object by the string "openUrl" given in initTestCase().
    void openUrl(const QUrl& url) { opened << url; }
};

// Drives real windows against a local HTTP server, with the outside world replaced: m_services
// carries the uninstall hooks, the opener records addresses in m_opened, and the server records
// requests. init() puts the shared singletons back to a known state, so a test changes
// configuration or hooks first, then calls ShowWindow(), then usually PressContinue(), then steps
// the countdown by hand. With the 15/3 setting of init() the uninstall program is called on step
// 13 and the finish page comes on step 17, which is where the loop bounds in the tests come from.
class TestUninstallerWindow : public QObject
{
    Q_OBJECT

private:
    // Root of the fake installation, the language file and the scripts that stand in for the
    // uninstall program.
    QTemporaryDir m_dir;
    CTestHttpServer m_server;
    COtherSchemeRecorder m_otherSchemes;
    // Filled by the opener set in initTestCase(), which reports success without opening anything.
    QList<QUrl> m_opened;
    // Raised by the runner hook on the worker's thread and read by the tests on the main thread,
    // hence atomic like the switches below.
    std::atomic<int> m_runnerCalls{0};
    std::atomic<bool> m_runnerResult{true};
    // Closes the gate: the runner hook then waits on m_gate, and Tick() stops waiting for a result
    // that could not come.
    std::atomic<bool> m_runnerGated{false};
    // Makes the hook start a real script instead of returning m_runnerResult. init() does not
    // reset it, so a test that sets it has to restore it.
    std::atomic<bool> m_runnerReal{false};
    // The real runner's limit on the program's run; 0: the default.
    std::atomic<int> m_runnerWaitLimitMs{0};
    // One permit lets one gated run go on. init() removes leftover permits, as a spare one would
    // let the next gated run through at once.
    QSemaphore m_gate;

    // The blank in the directory name is deliberate test data: paths to the language file, the
    // product and the uninstall script all have to survive it.
    QString InstallDir() const { return m_dir.filePath(QStringLiteral("install dir")); }

    // Counts exact path matches only, so the configuration fetch that init() makes does not
    // disturb the counts for feedback and report.
    int CountTo(const QString& path) const
    {
        int count = 0;
        for (const STRecordedRequest& request : m_server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
    // Later matches overwrite earlier ones, so the newest body wins. No match, or a body that is
    // no JSON object, gives an empty object.
    QJsonObject LastBodyTo(const QString& path) const
    {
        QJsonObject body;
        for (const STRecordedRequest& request : m_server.requests()) {
            if (request.path == path)
                body = QJsonDocument::fromJson(request.body).object();
        }
        return body;
    }

    // Writes the language name into the install directory and loads it from there, so the file has
    // to exist before LoadLanguage() runs. The comparison proves that the name in the file was
    // taken. The opener keeps its own language for the "lang" part of its addresses and has to be
    // told separately.
    void LoadLanguage(const QByteArray& name)
    {
        QVERIFY(QDir().mkpath(InstallDir() + QStringLiteral("/language")));
        QVERIFY(WriteFile(InstallDir() + QStringLiteral("/language/language"), name));
        CLanguageManager::GetInstance().LoadLanguage(InstallDir(), QLocale::c());
        QCOMPARE(CLanguageManager::GetInstance().GetLanguage(), QString::fromLatin1(name));
        CDesktopServices::GetInstance()->SetLanguage(QString::fromLatin1(name));
    }

    // The configuration fetch as the program makes it before the window exists.
    void FetchConfig(const QByteArray& reply)
    {
        // The route has to be in place before the fetch. The parsed answers and products stay in
        // the request manager, so a test that wants another reply calls this again before
        // ShowWindow().
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(reply));
        QVERIFY(CHttpRequestMgr::GetInstance().GetConfig());
    }

    // Hooks and configuration values have to be set before this call. The wait for the number of
    // answers is needed because the buttons need not be there yet when the window is first
    // exposed.
    std::unique_ptr<CUnstallDlg> ShowWindow(int answers)
    {
        auto dlg = std::make_unique<CUnstallDlg>(nullptr, m_services);
        dlg->show();
        // QVERIFY and QTRY_COMPARE leave with a plain "return;", which does not compile in a
        // function that returns a value. Inside the lambda it does, and the window is returned
        // even when a check has failed.
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            QTRY_COMPARE_WITH_TIMEOUT(dlg->GetAnswerButtons().size(), answers, kWaitMs);
        }();
        return dlg;
    }

    // Clicks an answer where its own geometry says it takes clicks, once the layout has given
    // it its place, and waits for the click to take.
    void ClickAnswer(CRadioButton* button)
    {
        QVERIFY(button);
        // A widget that has not been laid out yet can be hidden or have next to no size, and a
        // click at its centre would then miss.
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->width() > 1 && button->height() > 1, kWaitMs);
        // Delivers pending layout requests now, so that the centre is taken from the final
        // geometry and the button does not move between the measurement and the click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPoint centre = button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_VERIFY_WITH_TIMEOUT(button->isChecked(), kWaitMs);
    }

    CRadioButton* Answer(CUnstallDlg& dlg, const QString& name)
    {
        for (CRadioButton* button : dlg.GetAnswerButtons()) {
            if (button->objectName() == name)
                return button;
        }
        return nullptr;
    }

    // Presses Continue and answers the confirmation: "Yes", "Cancel", "Esc".
    void PressContinue(CUnstallDlg& dlg, const QString& answer)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            // activeModalWidget() is null until the box is up, and qobject_cast passes null
            // through, so early timer shots simply return.
            auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            // Set before the box is answered, because closing it can let the timer fire again and
            // a second answer would go to a box that is on its way out.
            seen = true;
            if (answer == QLatin1String("Esc"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->findChild<QPushButton*>(answer == QLatin1String("Yes") ? QStringLiteral("pushButton_OK")
                                                                            : QStringLiteral("pushButton_Cancel"))
                    ->click();
        });
        poll.start();
        QTest::mouseClick(Child<QPushButton>(dlg, "pushButton_continue"), Qt::LeftButton);
        // Fails when Continue returned without a confirmation ever appearing.
        QVERIFY(seen);
    }

    // One countdown step; a worker that ran gets its result delivered before the next step.
    void Tick(CUnstallDlg& dlg)
    {
        // Calls the countdown slot directly. The window's own timer is set to a day in
        // initTestCase(), so no step happens besides these.
        dlg.SlotTimeOut();
        // The retry macro runs the event loop, which lets the worker's result arrive. With the
        // gate closed the worker cannot finish, so waiting here would only run into the time
        // limit.
        if (dlg.IsWorkerStarted() && !m_runnerGated)
            QTRY_VERIFY_WITH_TIMEOUT(dlg.IsUninstallSucceeded() || dlg.IsUninstallFailed(), kWaitMs);
    }

    // Condenses the countdown page into one word: "14 seconds remaining" with the bar at 7 becomes
    // "14:7". Taking the first word as the number relies on the English text.
    QString TickState(CUnstallDlg& dlg)
    {
        if (Child<QLabel>(dlg, "label_uninstallFinish")->isVisible())
            return QStringLiteral("F");
        const QString time = Child<QLabel>(dlg, "label_time")->text();
        const QString seconds = time.section(QLatin1Char(' '), 0, 0);
        return seconds + QLatin1Char(':') + QString::number(Child<QProgressBar>(dlg, "progressBar_unistall")->value());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        m_server.setRoute("POST", QStringLiteral("/submitFeedback"), STResponse::Json(R"({"code":1})"));
        m_server.setRoute("POST", QStringLiteral("/report/guest"), STResponse::Json(R"({"code":1})"));
        // Has to come before LoadConfig(), which builds the service addresses from it. The check
        // on the buy-now address proves that they point to the local server and not to a real one.
        qputenv(ServiceOrigins::EnvironmentVariable(ServiceOrigins::EService::ConfigService),
                m_server.origin().toUtf8());
        CConfigMgr* config = CConfigMgr::GetInstance();
        config->LoadConfig();
        QVERIFY(config->GetBuyNowUrl().startsWith(m_server.origin()));

        // A fake installed product that carries a version marker.
        QVERIFY(QDir().mkpath(InstallDir()));
        // Filler bytes put the marker away from the start of the file. The zero byte is added as a
        // char, since a string literal would end at it; it closes the version, which
        // feedbackBody() expects to come out as 3.1.4.1.
        QVERIFY(WriteFile(InstallDir() + QStringLiteral("/Cantora"),
                          QByteArray(300, '\x7f') + "ZQ-FILE-" + "VERSION:" + "3.1.4.1" + '\0' + "rest"));
        config->SetInstallDir(InstallDir());
        config->SetChannel(QStringLiteral("partner-7"));

        // The pixel colours checked in look() and the renders depend on this sheet, so it is
        // applied before a window is made.
        QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));

        CDesktopServices* opener = CDesktopServices::GetInstance();
        opener->SetChannel(QStringLiteral("partner-7"));
        // Returning true tells the caller that the address was opened, so the window behaves as it
        // would after a success.
        opener->SetOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        opener->RegisterUrlHandler();
        // openUrl() calls with these schemes now land in the recorder.
        // contactLinkAndHostileAddresses() relies on it to show that not even an attempt was made.
        for (const char* scheme : {"file", "ftp", "javascript", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_otherSchemes, "openUrl");

        InstallHooks();
        // 24 hours are 86,400,000 ms, which still fits an int. The real timer thus never fires
        // during a run, and the tests alone decide when a step happens.
        m_services.countdownIntervalMs = 24 * 3600 * 1000;
    }

    void init()
    {
        // Undoes the language change made by arabic().
        LoadLanguage("English");
        CConfigMgr* config = CConfigMgr::GetInstance();
        // 15 seconds in all, with the uninstall program called at 3. The fixed step counts in the
        // tests below are counted from these two values.
        config->m_uninstallCountDown = 15;
        config->m_callUpUninstallExe = 3;
        // A fresh structure clears is_vip, which some tests switch on; the report address and the
        // pid are then filled in again.
        config->m_uninstallData = STUninstallData();
        config->m_uninstallData.guest_request = m_server.url(QStringLiteral("/report/guest")).toString();
        config->m_uninstallData.pid = QStringLiteral("318204");
        m_opened.clear();
        m_otherSchemes.opened.clear();
        // An exchange, not a store: it orders every earlier worker's use of the hooks before
        // this test (the race detector does not see Qt's own hand-overs).
        m_runnerCalls.exchange(0);
        m_runnerResult = true;
        m_runnerGated = false;
        // Takes whatever permits are left. With none left this asks for zero permits, which
        // succeeds at once without waiting.
        m_gate.tryAcquire(m_gate.available());
        m_server.clearRequests();
        // Restores the full set of answers and products after tests that fetched a reply without
        // products.
        FetchConfig(kQuestions);
    }

    void cleanupTestCase()
    {
        m_runnerCalls.exchange(0);
        // The opener's lambda captures this object, so the handler is taken out while the object
        // still lives.
        CDesktopServices::GetInstance()->UnregisterUrlHandler();
        m_dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "kept" << m_dir.path();
    }

    // Checks the untouched first page. The count of 4 given to ShowWindow() is the number of
    // entries in kQuestions, including the one with cate_num -1, which is shown although it is not
    // reported.
    void askingPage()
    {
        auto dlg = ShowWindow(4);
        // The mask and the expected value are the same, so all three bits have to be set while
        // other window flags are ignored.
        QCOMPARE(dlg->windowFlags() & 0xC800, Qt::WindowFlags(0xC800));
        QVERIFY(dlg->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(dlg->GetDlgRadius(), 12);
        QCOMPARE(Child<QStackedWidget>(*dlg, "stackedWidget_left")->currentIndex(), 0);
        QCOMPARE(Child<QStackedWidget>(*dlg, "stackedWidget_right")->currentIndex(), 0);
        QCOMPARE(Child<QLabel>(*dlg, "label_appName")->text(), QStringLiteral("Cantora"));
        QCOMPARE(Child<QLabel>(*dlg, "label_questionTitle")->text(),
                 QStringLiteral("What makes you want to uninstall most?"));
        // The time label already shows the configured 15 seconds although the countdown has not
        // begun.
        QCOMPARE(Child<QLabel>(*dlg, "label_time")->text(), QStringLiteral("15 seconds remaining"));
        QCOMPARE(Child<QPushButton>(*dlg, "pushButton_continue")->text(), QStringLiteral("Continue"));
        QCOMPARE(Child<QPushButton>(*dlg, "pushButton_cancel")->text(), QStringLiteral("Cancel"));
        for (const char* hidden : {"pushButton_upgrade", "pushButton_buynow", "pushButton_closeEx"})
            QVERIFY2(!Child<QWidget>(*dlg, hidden)->isVisible(), hidden);
        QCOMPARE(Child<QProgressBar>(*dlg, "progressBar_unistall")->value(), 0);
        QCOMPARE(Child<QWidget>(*dlg, "frame_left")->width(), 270);
        // Texts from the server are never markup; the buttons keep their own texts for the feedback.
        const QList<CRadioButton*> buttons = dlg->GetAnswerButtons();
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("It costs too much"));
        QCOMPARE(buttons.at(1)->GetLabel()->textFormat(), Qt::PlainText);
        // The button carries its cate_num as questionType. The values -1 and 7 share the object
        // name "other", so the name alone does not tell these two answers apart.
        QCOMPARE(buttons.at(3)->property("questionType").toInt(), -1);
        QCOMPARE(buttons.at(3)->objectName(), QStringLiteral("other"));
        // enable_textbox 0 gives no editor at all, while 1 gives one that stays hidden until its
        // answer is chosen.
        QVERIFY(!buttons.at(0)->GetTextEdit());
        QVERIFY(buttons.at(1)->GetTextEdit() && !buttons.at(1)->GetTextEdit()->isVisible());
        QCOMPARE(buttons.at(1)->GetTextEdit()->placeholderText(), QStringLiteral("What price would suit you?"));
        QCOMPARE(buttons.at(1)->GetTextEdit()->verticalScrollBar()->objectName(), QStringLiteral("textEdit_scrollBar"));
        SaveRender(dlg->grab().toImage(), QStringLiteral("window_asking"));

        // The shadow: faint at the edge, stronger inside, nothing in the corner.
        const QImage image = dlg->grab().toImage();
        // Sampling at half height keeps clear of the rounded corners, so the two alphas differ
        // only by their distance from the left edge.
        const int midY = image.height() / 2;
        QVERIFY(qAlpha(image.pixel(1, midY)) < qAlpha(image.pixel(4, midY)));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void look()
    {
        auto dlg = ShowWindow(4);
        QCoreApplication::processEvents();
        // Cancel is the filled, prominent button; Continue is text only.
        QPushButton* cancel = Child<QPushButton>(*dlg, "pushButton_cancel");
        const QImage cancelImage = cancel->grab().toImage();
        // Taken 6 pixels above the bottom edge in the middle, below the caption, so that the fill
        // is measured and not a letter.
        QCOMPARE(QColor(cancelImage.pixel(cancelImage.width() / 2, cancelImage.height() - 6)),
                 QColor(QStringLiteral("#207CFB")));
        QPushButton* cont = Child<QPushButton>(*dlg, "pushButton_continue");
        const QImage contImage = cont->grab().toImage();
        // A point near the lower left corner. A filled button would show the blue here too, while
        // a text-only one lets another colour through.
        QVERIFY(QColor(contImage.pixel(2, contImage.height() - 3)) != QColor(QStringLiteral("#207CFB")));
        QCOMPARE(cont->palette().color(QPalette::ButtonText), QColor(QStringLiteral("#207CFB")));
        // The left column follows the chosen answer: blue, orange for the offer, blue again.
        auto topColour = [&] {
            const QImage image = dlg->grab().toImage();
            // Near the right end of the left column, which is 270 pixels wide, and close to its
            // top. Each call grabs the window anew, so it sees the colour after the last click.
            return QColor(image.pixel(260, 7));
        };
        QCOMPARE(topColour(), QColor(QStringLiteral("#DBEDFF")));
        ClickAnswer(dlg->GetAnswerButtons().at(1));
        QCOMPARE(topColour(), QColor(QStringLiteral("#FFECDB")));
        ClickAnswer(dlg->GetAnswerButtons().at(2));
        QCOMPARE(topColour(), QColor(QStringLiteral("#DBEDFF")));
        // The picture is drawn, not left blank.
        const QImage picture = Child<QLabel>(*dlg, "label_image")->grab().toImage();
        // A blank or single-coloured label would give the same value at all three points; one
        // difference from the middle point is enough to show that something was drawn.
        QVERIFY(picture.pixel(109, 100) != picture.pixel(1, 1) || picture.pixel(109, 100) != picture.pixel(216, 198));
    }

    // The drag is given as synthetic events. Press at (100,200) and move to (130,240) differ by
    // (30,40), which is how far the window has to go.
    void dragging()
    {
        auto dlg = ShowWindow(4);
        dlg->move(100, 100);
        // Read back instead of assuming (100,100), since the window system may place the window
        // elsewhere.
        const QPoint start = dlg->pos();
        auto send = [&](QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            // The global position is worked out when the event is sent. After the move the window
            // has shifted by (30,40), so the release, with the same local point, has a larger
            // global position and must still not move the window further.
            QMouseEvent event(type, pos, dlg->mapToGlobal(pos), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &event);
        };
        send(QEvent::MouseButtonPress, QPoint(100, 200), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(130, 240), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(130, 240), Qt::NoButton);
        QCOMPARE(dlg->pos(), start + QPoint(30, 40));
        // A move without a press first does nothing.
        send(QEvent::MouseMove, QPoint(160, 260), Qt::LeftButton);
        QCOMPARE(dlg->pos(), start + QPoint(30, 40));
    }

    // The index follows the order of the answers in kQuestions. The name drives the picture, the
    // offer and the colour alike, so both "other" rows expect the same look.
    void answerKinds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("offer"); // the offer button shown, empty for none
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("bkType");
        QTest::addColumn<int>("imageTop");
        QTest::addColumn<QString>("address"); // opened by the offer button
        QTest::newRow("upgrade") << 0 << "upgrade"
                                 << "pushButton_upgrade"
                                 << "You can try the new version of our product.  Maybe it will satisfy you!"
                                 << "blue" << 16 << "key=unin_download";
        QTest::newRow("buy now") << 1 << "buynow"
                                 << "pushButton_buynow"
                                 << "Will the discount change your mind?"
                                 << "orange" << 16 << "key=unin_purchase";
        QTest::newRow("other") << 2 << "other"
                               << ""
                               << "We will continue to optimize our products! Looking forward to your next use."
                               << "blue" << 30 << "";
        QTest::newRow("never reported")
            << 3 << "other"
            << ""
            << "We will continue to optimize our products! Looking forward to your next use."
            << "blue" << 30 << "";
    }
    void answerKinds()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, offer);
        QFETCH(QString, sentence);
        QFETCH(QString, bkType);
        QFETCH(int, imageTop);
        QFETCH(QString, address);
        auto dlg = ShowWindow(4);
        CRadioButton* button = dlg->GetAnswerButtons().at(index);
        // What follows checks the whole left side, because one click has to change picture,
        // colour, sentence, offer button and margin together.
        ClickAnswer(button);
        QVERIFY(button->isChecked());
        QCOMPARE(button->objectName(), name);
        QCOMPARE(Child<QLabel>(*dlg, "label_image")->property("imageType").toString(), name);
        QCOMPARE(Child<QFrame>(*dlg, "frame_left")->property("bkType").toString(), bkType);
        QCOMPARE(Child<QLabel>(*dlg, "label_confirmTitle")->text(), sentence);
        QCOMPARE(Child<QWidget>(*dlg, "pushButton_upgrade")->isVisible(), offer == QLatin1String("pushButton_upgrade"));
        QCOMPARE(Child<QWidget>(*dlg, "pushButton_buynow")->isVisible(), offer == QLatin1String("pushButton_buynow"));
        // The layout is looked up from the parent of the picture. Its top margin is 16 with an
        // offer button below the picture and 30 without one.
        QCOMPARE(Child<QLabel>(*dlg, "label_image")
                     ->parentWidget()
                     ->findChild<QVBoxLayout*>("verticalLayout_image")
                     ->contentsMargins()
                     .top(),
                 imageTop);
        if (button->GetTextEdit()) {
            QVERIFY(button->GetTextEdit()->isVisible());
            // An open text box has 8 above and below it; the margin goes back to 11 when the box
            // is hidden again, as switchingAnswersKeepsOnlyTheChosenText() checks.
            QCOMPARE(button->GetContainer()->layout()->contentsMargins(), QMargins(0, 8, 0, 8));
        }
        QCoreApplication::processEvents();
        // Blanks in the row name become underscores, so "buy now" is saved as
        // window_answer_buy_now.
        SaveRender(dlg->grab().toImage(),
                   QStringLiteral("window_answer_") + QString(QTest::currentDataTag()).replace(' ', '_'));
        if (offer.isEmpty())
            return;
        // The offer opens its page and ends the program on the asking page: nothing is uninstalled.
        QTest::mouseClick(Child<QPushButton>(*dlg, offer.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY2(m_opened.first().toString().contains(address), qPrintable(m_opened.first().toString()));
        QVERIFY(m_opened.first().toString().startsWith(m_server.origin()));
        // The address carries the language in lower case, unlike the feedback body, which sends
        // "English".
        QCOMPARE(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("lang")), QStringLiteral("english"));
        QCOMPARE(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("custom")), QStringLiteral("partner-7"));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(m_runnerCalls.load(), 0);
        QCOMPARE(CountTo(QStringLiteral("/submitFeedback")), 0);
        QVERIFY(!dlg->IsUninstallSucceeded());
    }

    // Types into two answers in turn and sends. The text of the first stays in its editor, yet
    // only the answer that is checked at the end may reach the server.
    void switchingAnswersKeepsOnlyTheChosenText()
    {
        auto dlg = ShowWindow(4);
        CRadioButton* price = dlg->GetAnswerButtons().at(1);
        CRadioButton* other = dlg->GetAnswerButtons().at(2);
        ClickAnswer(price);
        QTest::keyClicks(price->GetTextEdit(), QStringLiteral("Half the price"));
        ClickAnswer(other);
        QVERIFY(other->isChecked() && !price->isChecked());
        QVERIFY(!price->GetTextEdit()->isVisible());
        QCOMPARE(price->GetTextEdit()->toPlainText(), QStringLiteral("Half the price"));
        QCOMPARE(price->GetContainer()->layout()->contentsMargins(), QMargins(0, 11, 0, 11));
        QVERIFY(other->GetTextEdit()->isVisible());
        QCOMPARE(Child<QFrame>(*dlg, "frame_left")->property("bkType").toString(), QStringLiteral("blue"));
        // The leading blanks, the trailing blank and the line break typed next are there to be
        // trimmed; the expected content has none of them.
        QTest::keyClicks(other->GetTextEdit(), QStringLiteral("  Too slow on my laptop "));
        QTest::keyClick(other->GetTextEdit(), Qt::Key_Return);

        PressContinue(*dlg, QStringLiteral("Yes"));
        // The request arrives some time after the confirmation, so its count is waited for before
        // the body is read.
        QTRY_COMPARE_WITH_TIMEOUT(CountTo(QStringLiteral("/submitFeedback")), 1, kWaitMs);
        const QJsonArray data = LastBodyTo(QStringLiteral("/submitFeedback")).value(QStringLiteral("data")).toArray();
        QCOMPARE(data.size(), 1);
        // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the object at its commas into extra macro arguments.
        QCOMPARE(
            data.at(0).toObject(),
            (QJsonObject{{"cate_num", 7},
                         {"question", "Something else, and this answer is long enough to wrap over more than one line"},
                         {"content", "Too slow on my laptop"}}));
        // Continue turns the left side back to the plain picture.
        QCOMPARE(Child<QLabel>(*dlg, "label_image")->property("imageType").toString(), QStringLiteral("other"));
    }

    // No answer and an answer with cate_num -1 both have to give an empty array, while an answer
    // without a text box is sent with an empty content.
    void feedbackBody_data()
    {
        QTest::addColumn<int>("choose"); // -1: no answer
        QTest::addColumn<bool>("vip");
        QTest::addColumn<QJsonArray>("data");
        QTest::newRow("no answer") << -1 << false << QJsonArray();
        QTest::newRow("cate_num -1 is never sent") << 3 << false << QJsonArray();
        QTest::newRow("member, without text box")
            << 0 << true
            << QJsonArray{QJsonObject{{"cate_num", 1}, {"question", "I want the newest version"}, {"content", ""}}};
    }
    void feedbackBody()
    {
        QFETCH(int, choose);
        QFETCH(bool, vip);
        QFETCH(QJsonArray, data);
        // Set before the window is made; init() clears it again for the next row.
        CConfigMgr::GetInstance()->m_uninstallData.is_vip = vip;
        auto dlg = ShowWindow(4);
        if (choose >= 0)
            ClickAnswer(dlg->GetAnswerButtons().at(choose));
        PressContinue(*dlg, QStringLiteral("Yes"));
        QTRY_COMPARE_WITH_TIMEOUT(CountTo(QStringLiteral("/submitFeedback")), 1, kWaitMs);
        // A member is user_type 2, anyone else 1. The version comes from the fake product file.
        // Whole objects are compared, so an extra field fails the test just like a missing one.
        const QJsonObject expected{{"pid", "318204"},        {"lang", "English"},    {"user_type", vip ? 2 : 1},
                                   {"channel", "partner-7"}, {"version", "3.1.4.1"}, {"data", data}};
        QCOMPARE(LastBodyTo(QStringLiteral("/submitFeedback")), expected);
        // Index 1 on both sides is the countdown page; askingPage() finds index 0 before Continue.
        QCOMPARE(Child<QStackedWidget>(*dlg, "stackedWidget_left")->currentIndex(), 1);
        QCOMPARE(Child<QStackedWidget>(*dlg, "stackedWidget_right")->currentIndex(), 1);
        QVERIFY(dlg->IsCountdownActive());
    }

    void confirmationRefused_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
    }
    void confirmationRefused()
    {
        QFETCH(QString, answer);
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, answer);
        // Anything but a clear Yes leaves the product installed and ends the program.
        QVERIFY(!dlg->isVisible());
        QCOMPARE(Child<QStackedWidget>(*dlg, "stackedWidget_right")->currentIndex(), 0);
        QVERIFY(!dlg->IsCountdownActive());
        // A full 15-second countdown takes 17 steps including the finish page, so 20 steps would
        // have called the program if the refusal had left it armed.
        for (int i = 0; i < 20; ++i)
            dlg->SlotTimeOut();
        QCOMPARE(m_runnerCalls.load(), 0);
        QVERIFY(!dlg->IsWorkerStarted());
        // Neither count can be negative, so a sum of zero means that both are zero.
        QCOMPARE(CountTo(QStringLiteral("/submitFeedback")) + CountTo(QStringLiteral("/report/guest")), 0);
        QVERIFY(!dlg->IsUninstallSucceeded());
    }

    // The expected percentages grow by 100 divided by the seconds, rounded down, plus one, and
    // stop at 100: with 15 seconds 6 + 1 = 7 a step, with 4 seconds 25 + 1 = 26. The report goes
    // one step ahead of the program where there is room, so 15/3 reports at 4 seconds left, on
    // step 12, and calls at 3, on step 13. A call time at or above the total puts both on step 1.
    void countdown_data()
    {
        QTest::addColumn<int>("countDown");
        QTest::addColumn<int>("callUp");
        QTest::addColumn<QString>("ticks"); // "seconds:percent" after each step, F the finish page
        QTest::addColumn<int>("reportTick");
        QTest::addColumn<int>("workerTick");
        QTest::newRow("15/3")
            << 15 << 3 << "15:0 14:7 13:14 12:21 11:28 10:35 9:42 8:49 7:56 6:63 5:70 4:77 3:84 2:91 1:98 0:100 F" << 12
            << 13;
        QTest::newRow("2/2") << 2 << 2 << "2:0 1:51 0:100 F" << 1 << 1;
        QTest::newRow("4/4") << 4 << 4 << "4:0 3:26 2:52 1:78 0:100 F" << 1 << 1;
        QTest::newRow("5/3") << 5 << 3 << "5:0 4:21 3:42 2:63 1:84 0:100 F" << 2 << 3;
        // Out of range: still one second at least, and the program still runs once.
        QTest::newRow("0/0") << 0 << 0 << "1:0 1:0 0:100 F" << 1 << 1;
        QTest::newRow("-3/-1") << -3 << -1 << "1:0 1:0 0:100 F" << 1 << 1;
        QTest::newRow("3/9") << 3 << 9 << "3:0 2:34 1:68 0:100 F" << 1 << 1;
    }
    void countdown()
    {
        QFETCH(int, countDown);
        QFETCH(int, callUp);
        QFETCH(QString, ticks);
        QFETCH(int, reportTick);
        QFETCH(int, workerTick);
        // Both values have to be in place before the window is made and Continue is pressed.
        CConfigMgr::GetInstance()->m_uninstallCountDown = countDown;
        CConfigMgr::GetInstance()->m_callUpUninstallExe = callUp;
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        QStringList seen;
        const QStringList expected = ticks.split(QLatin1Char(' '));
        // Steps are counted from 1 to match reportTick and workerTick. The last expected entry is
        // F, so the loop ends on the finish page.
        for (int tick = 1; tick <= expected.size(); ++tick) {
            // Just before its step the report must not have been sent; together with the wait
            // after the step this pins it to exactly one step.
            if (tick == reportTick)
                QCOMPARE(CountTo(QStringLiteral("/report/guest")), 0);
            Tick(*dlg);
            seen << TickState(*dlg);
            if (tick == reportTick) {
                // The report leaves before the uninstall program starts.
                QTRY_COMPARE_WITH_TIMEOUT(CountTo(QStringLiteral("/report/guest")), 1, kWaitMs);
                QCOMPARE(m_runnerCalls.load(), tick == workerTick ? 1 : 0);
            }
            // Tick() has waited for the worker's result, so the count is settled here and needs no
            // retry.
            QCOMPARE(m_runnerCalls.load(), tick >= workerTick ? 1 : 0);
            if (tick < expected.size())
                QVERIFY2(dlg->IsCountdownActive(), qPrintable(seen.join(' ')));
        }
        QCOMPARE(seen, expected);
        QVERIFY(!dlg->IsCountdownActive());
        QVERIFY(dlg->IsUninstallSucceeded());
        QCOMPARE(m_runnerCalls.load(), 1);
        QCOMPARE(CountTo(QStringLiteral("/report/guest")), 1);
        // The closing page is opened once, on the way to the finish page; a member gets
        // key=unin_vip instead, as slowProgramHoldsAtOneSecond() checks.
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().toString().contains(QLatin1String("key=unin_regular")));
        QVERIFY(Child<QWidget>(*dlg, "pushButton_close")->isVisible());
        QVERIFY(!Child<QWidget>(*dlg, "progressBar_unistall")->isVisible());
        QCOMPARE(Child<QLabel>(*dlg, "label_productTitle")->text(), QStringLiteral("You might also like..."));
        // More steps change nothing.
        dlg->SlotTimeOut();
        QCOMPARE(m_runnerCalls.load(), 1);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(dlg->close());
    }

    // With the gate closed the uninstall program seems to run for as long as the test likes, so
    // the countdown has to wait for it.
    void slowProgramHoldsAtOneSecond()
    {
        CConfigMgr::GetInstance()->m_uninstallData.is_vip = true;
        m_runnerGated = true;
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        for (int tick = 1; tick <= 13; ++tick)
            Tick(*dlg);
        // The hook runs on another thread, so step 13 may return before the call has been counted.
        QTRY_COMPARE_WITH_TIMEOUT(m_runnerCalls.load(), 1, kWaitMs);
        SaveRender(dlg->grab().toImage(), QStringLiteral("window_uninstalling"));
        // Without the hold, step 16 would show 0:100 and step 17 the finish page. Instead the
        // display stays at one second and 98 percent.
        for (int tick = 14; tick <= 20; ++tick)
            Tick(*dlg);
        QCOMPARE(TickState(*dlg), QStringLiteral("1:98"));
        QCOMPARE(Child<QLabel>(*dlg, "label_time")->text(), QStringLiteral("1 seconds remaining"));
        // The window cannot be closed while the program runs.
        QVERIFY(!dlg->close());
        QVERIFY(dlg->isVisible());

        // The flag goes first so that the steps below use the waiting branch of Tick(); the permit
        // then frees the worker, which is already inside the semaphore wait.
        m_runnerGated = false;
        m_gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->IsUninstallSucceeded(), kWaitMs);
        // The success alone does not move the display: the first step after it still shows one
        // second, the second shows zero and the third brings the finish page.
        Tick(*dlg);
        QCOMPARE(TickState(*dlg), QStringLiteral("1:98"));
        Tick(*dlg);
        QCOMPARE(TickState(*dlg), QStringLiteral("0:100"));
        Tick(*dlg);
        QCOMPARE(TickState(*dlg), QStringLiteral("F"));
        QVERIFY(Child<QLabel>(*dlg, "label_uninstallFinishImage")->isVisible());
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().toString().contains(QLatin1String("key=unin_vip")));
        QCOMPARE(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("custom")), QStringLiteral("partner-7"));
        SaveRender(dlg->grab().toImage(), QStringLiteral("window_finished"));
        QTest::mouseClick(Child<QPushButton>(*dlg, "pushButton_close"), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
    }

    void closeAllowedRightAfterSuccess()
    {
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        // From the confirmation until the program has ended the window refuses to close, even
        // before the worker exists.
        QVERIFY(!dlg->close());
        for (int tick = 1; tick <= 13; ++tick)
            Tick(*dlg);
        QVERIFY(dlg->IsUninstallSucceeded());
        // Before the finish page, the close is allowed once the program has ended well.
        QVERIFY(dlg->close());
        // The closing page belongs to the finish step, so a window closed before that opens
        // nothing.
        QVERIFY(m_opened.isEmpty());
    }

    void destroyedWhileTheProgramRuns()
    {
        m_runnerGated = true;
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        for (int tick = 1; tick <= 13; ++tick)
            Tick(*dlg);
        // Makes sure that the worker is inside the hook before the window goes; otherwise the test
        // could destroy a window whose program had not begun.
        QTRY_COMPARE_WITH_TIMEOUT(m_runnerCalls.load(), 1, kWaitMs);
        // The window waits for its worker; the program's end is released from elsewhere.
        std::thread releaser([this] { m_gate.release(); });
        dlg.reset();
        releaser.join();
        // Deferred deletions have to be asked for by type, since processEvents() alone does not
        // carry out these. After that, any call still queued for the dead window would show itself
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void destroyedRightAfterSuccess()
    {
        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        // Calls the slot directly and not through Tick(), so the worker's result may still be
        // undelivered when the window is destroyed.
        for (int tick = 1; tick <= 13; ++tick)
            dlg->SlotTimeOut();
        dlg.reset();
        QCoreApplication::processEvents();
        // The program was started before the window went away, so it has to have run exactly once
        // in spite of that.
        QTRY_COMPARE_WITH_TIMEOUT(m_runnerCalls.load(), 1, kWaitMs);
    }

    // Every row has to end in the same failure state, whether the program is absent, ends with a
    // code other than 0, or has to be stopped at the time limit.
    void failureState_data()
    {
        QTest::addColumn<QString>("program"); // the uninstall program's script; empty: none there
        QTest::addColumn<bool>("withProducts");
        QTest::addColumn<int>("waitLimitMs"); // 0: the default
        QTest::newRow("not started") << "" << true << 0;
        QTest::newRow("exit 3") << "#!/bin/sh\nexit 3\n" << true << 0;
        QTest::newRow("exit 3, no products") << "#!/bin/sh\nexit 3\n" << false << 0;
        QTest::newRow("exit 2, something left") << "#!/bin/sh\nexit 2\n" << true << 0;
        // It writes its process id beside itself and then never ends.
        QTest::newRow("never ends") << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 100000\n"
                                    << true << 8000;
    }
    void failureState()
    {
        QFETCH(QString, program);
        QFETCH(bool, withProducts);
        QFETCH(int, waitLimitMs);
        m_runnerWaitLimitMs = waitLimitMs;
        // Renaming the key leaves the reply valid but without a product list, which selects the
        // layout with the other close button.
        if (!withProducts)
            FetchConfig(QByteArray(kQuestions).replace("recommended_product", "not_recommended"));
        // A real program in the install directory's uninstall folder, started and waited for.
        m_runnerReal = true;
        const QString uninstaller = InstallDir() + QStringLiteral("/Uninstaller");
        // Removes what an earlier row may have left; the "not started" row depends on there being
        // no program here.
        QDir(uninstaller).removeRecursively();
        if (!program.isEmpty()) {
            QVERIFY(QDir().mkpath(uninstaller));
            QVERIFY(WriteFile(uninstaller + QStringLiteral("/unins000.exe"), program.toUtf8()));
            // A file made by WriteFile() has no execute permission, and without it the start
            // itself would fail in place of the case under test.
            QVERIFY(QFile::setPermissions(uninstaller + QStringLiteral("/unins000.exe"),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        m_services.processes.starter = TProcessStarter(); // the real one
        // Runs on an early return too, so later tests do not start real programs. The window is
        // declared after this guard and is therefore destroyed first, before the switches and
        // hooks change back.
        auto restore = qScopeGuard([this] {
            QDir(InstallDir() + QStringLiteral("/Uninstaller")).removeRecursively();
            m_runnerReal = false;
            m_runnerWaitLimitMs = 0;
            InstallHooks();
        });

        auto dlg = ShowWindow(4);
        PressContinue(*dlg, QStringLiteral("Yes"));
        // Steps directly, since the wait in Tick() does not allow for the program's own time
        // limit; the check below does, with up to 20000 + 8000 ms for the row that never ends.
        for (int tick = 1; tick <= 13; ++tick)
            dlg->SlotTimeOut();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->IsUninstallFailed(), kWaitMs + waitLimitMs);
        QVERIFY(!dlg->IsUninstallSucceeded());
        QVERIFY(!dlg->IsCountdownActive());
        if (waitLimitMs > 0) {
            // The program that never ended was ended, and reaped.
            const QByteArray pidText = ReadFile(uninstaller + QStringLiteral("/pid")).trimmed();
            bool ok = false;
            const qint64 pid = pidText.toLongLong(&ok);
            QVERIFY2(ok && pid > 0, pidText.constData());
            // An ended process keeps its entry in /proc until its parent has collected it, so the
            // missing entry proves both the end and the reaping.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)), kWaitMs);
        }
        QCOMPARE(Child<QLabel>(*dlg, "label_uninstalling")->text(),
                 QStringLiteral("The uninstall could not be completed. Please try again."));
        QVERIFY(!Child<QWidget>(*dlg, "label_time")->isVisible());
        QVERIFY(!Child<QWidget>(*dlg, "label_uninstallFinish")->isVisible());
        QVERIFY(Child<QWidget>(*dlg, withProducts ? "pushButton_close" : "pushButton_closeEx")->isVisible());
        SaveRender(dlg->grab().toImage(),
                   QStringLiteral("window_failed") + (withProducts ? QString() : QStringLiteral("_noproducts")));
        // Further steps must not carry a failed uninstall on to the finish page, nor open the
        // closing page.
        for (int i = 0; i < 5; ++i)
            dlg->SlotTimeOut();
        QVERIFY(!Child<QWidget>(*dlg, "label_uninstallFinish")->isVisible());
        QVERIFY(m_opened.isEmpty());
        QTest::mouseClick(Child<QPushButton>(*dlg, withProducts ? "pushButton_close" : "pushButton_closeEx"),
                          Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
    }

    // Without products the right side is hidden and the left column takes over the full width,
    // with its own close button.
    void withoutProducts()
    {
        FetchConfig(QByteArray(kQuestions).replace("recommended_product", "not_recommended"));
        QVERIFY(CHttpRequestMgr::GetInstance().GetProductList().isEmpty());
        auto dlg = ShowWindow(4);
        dlg->resize(730, 490);
        PressContinue(*dlg, QStringLiteral("Yes"));
        QVERIFY(!Child<QWidget>(*dlg, "frame_right")->isVisible());
        QFrame* left = Child<QFrame>(*dlg, "frame_left");
        QCOMPARE(left->property("bkType").toString(), QStringLiteral("white"));
        // The largest widget size is Qt's way to say no limit; a width limit left on the column
        // would keep it from filling the window.
        QCOMPARE(left->maximumWidth(), QWIDGETSIZE_MAX);
        QTRY_VERIFY_WITH_TIMEOUT(left->width() > 600, kWaitMs);
        QCOMPARE(Child<QLabel>(*dlg, "label_time")->alignment(), Qt::AlignCenter);
        for (int tick = 1; tick <= 5; ++tick)
            Tick(*dlg);
        SaveRender(dlg->grab().toImage(), QStringLiteral("window_uninstalling_noproducts"));
        QVERIFY(!Child<QWidget>(*dlg, "pushButton_closeEx")->isVisible());
        // Completes the 17 steps of the 15-second countdown; the first five were taken above so
        // that the render shows a bar in progress.
        for (int tick = 6; tick <= 17; ++tick)
            Tick(*dlg);
        QCOMPARE(TickState(*dlg), QStringLiteral("F"));
        QVERIFY(Child<QWidget>(*dlg, "pushButton_closeEx")->isVisible());
        // The white card is painted all the way across.
        const QImage image = dlg->grab().toImage();
        // 40 pixels from the right edge at half height lies inside the card but far outside the
        // 270 pixels that the left column had before.
        QCOMPARE(QColor(image.pixel(image.width() - 40, image.height() / 2)), QColor(Qt::white));
        SaveRender(image, QStringLiteral("window_finished_noproducts"));
        QTest::mouseClick(Child<QPushButton>(*dlg, "pushButton_closeEx"), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
    }

    // The limit is 200 UTF-16 units, and what does not fit is cut from the inserted text, not from
    // the end of the whole. In the crossing paste 190 units leave room for 10, so ten of the 30
    // letters stay and the 180 after the cursor are kept.
    void freeTextCap_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor"); // where the insertion goes
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("after");
        const QString full(200, QLatin1Char('a'));
        QTest::newRow("typing at the limit") << full << 200 << "b" << full;
        QTest::newRow("paste crossing it")
            << QString(190, QLatin1Char('a')) << 10 << QString(30, QLatin1Char('b'))
            << QString(10, QLatin1Char('a')) + QString(10, QLatin1Char('b')) + QString(180, QLatin1Char('a'));
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QTest::newRow("surrogate pair at the edge")
            << QString(199, QLatin1Char('a')) << 199 << smile << QString(199, QLatin1Char('a'));
        // Room for three units takes one pair and half of the next; the half is dropped, so the
        // text ends at 199 units instead of 200.
        QTest::newRow("pairs pasted") << QString(197, QLatin1Char('a')) << 197 << smile + smile + smile
                                      << QString(197, QLatin1Char('a')) + smile;
    }
    void freeTextCap()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, insert);
        QFETCH(QString, after);
        auto dlg = ShowWindow(4);
        CRadioButton* button = dlg->GetAnswerButtons().at(1);
        ClickAnswer(button);
        QTextEdit* editor = button->GetTextEdit();
        editor->setPlainText(before);
        // textCursor() returns a copy, so the moved cursor has to be handed back before the
        // insertion goes to the wanted place.
        QTextCursor position = editor->textCursor();
        position.setPosition(cursor);
        editor->setTextCursor(position);
        editor->insertPlainText(insert);
        const QString text = editor->toPlainText();
        QCOMPARE(text, after);
        QVERIFY(text.size() <= CUnstallDlg::kMaxAnswerUnits);
        QVERIFY2(!text.isEmpty() && !text.back().isHighSurrogate(), "half a character left behind");
    }

    // The limit also holds for text set as a whole, in an editor whose answer has not been chosen.
    void capOfTextSetAtTheStart()
    {
        auto dlg = ShowWindow(4);
        QTextEdit* editor = dlg->GetAnswerButtons().at(2)->GetTextEdit();
        editor->setPlainText(QString(300, QLatin1Char('x')));
        QCOMPARE(editor->toPlainText(), QString(200, QLatin1Char('x')));
    }

    void contactLinkAndHostileAddresses()
    {
        auto dlg = ShowWindow(4);
        QLabel* contact = Child<QLabel>(*dlg, "label_contactus");
        QVERIFY(contact->text().contains(QLatin1String("href")));
        // Emits the label's own signal, which spares the test from finding the link's place in the
        // text.
        emit contact->linkActivated(QStringLiteral("contactus"));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().toString().contains(QLatin1String("key=support")));

        // A configured address that is no web page is never handed to the system.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        QVERIFY(WriteFile(path, "[App_Config]\nAppPid=318204\nAppName=Cantora\nExeName=Cantora\n"
                                "BuyNowUrl=file:///etc/passwd\nContactSupportUrl=javascript:alert(1)\n"));
        // Loaded while the window is already open, so the two attempts below have to use the
        // addresses in force at the time of the click.
        CConfigMgr::GetInstance()->LoadConfigFile(path);
        // The configuration object is shared by all tests, so the normal addresses come back even
        // when a check below returns early.
        auto restore = qScopeGuard([] { CConfigMgr::GetInstance()->LoadConfig(); });
        m_opened.clear();
        emit contact->linkActivated(QStringLiteral("contactus"));
        ClickAnswer(dlg->GetAnswerButtons().at(1));
        QTest::mouseClick(Child<QPushButton>(*dlg, "pushButton_buynow"), Qt::LeftButton);
        // Two lists are needed: m_opened shows what reached the opener, and the recorder shows
        // what went past it to the system for the other schemes.
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_otherSchemes.opened.isEmpty());
    }

    // The confirmation is a window of its own and is missing from a grab of the main one, so both
    // are grabbed while it is open and put together in one picture.
    void confirmationRender()
    {
        auto dlg = ShowWindow(4);
        ClickAnswer(dlg->GetAnswerButtons().at(2));
        bool rendered = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
            if (!box || rendered)
                return;
            // Set first, so that a timer shot during the drawing or the closing does not start a
            // second picture.
            rendered = true;
            QImage image = dlg->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            // A thin black veil, 60 of 255, stands for the dimmed window behind the box.
            painter.fillRect(image.rect(), QColor(0, 0, 0, 60));
            const QImage boxImage = box->grab().toImage();
            painter.drawImage((image.width() - boxImage.width()) / 2, (image.height() - boxImage.height()) / 2,
                              boxImage);
            // The painter has to let go of the image before it is saved.
            painter.end();
            SaveRender(image, QStringLiteral("window_confirmation"));
            // Closes the box, which ends its inner event loop and lets the click on Continue
            // return.
            box->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"))->click();
        });
        poll.start();
        QTest::mouseClick(Child<QPushButton>(*dlg, "pushButton_continue"), Qt::LeftButton);
        QVERIFY(rendered);
    }

    void arabic()
    {
        LoadLanguage("Arabic");
        // Has to be set before the window is made, as the rounded corners and margins checked
        // below are mirrored for it. init() restores the language, but not the direction, hence
        // the guard.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
        auto dlg = ShowWindow(4);
        QVERIFY(Child<QWidget>(*dlg, "frame_left")->styleSheet().contains(QLatin1String("border-top-right-radius")));
        QVERIFY(Child<QWidget>(*dlg, "frame_right")->styleSheet().contains(QLatin1String("border-top-left-radius")));
        QCOMPARE(
            Child<QWidget>(*dlg, "frame_right")->findChild<QVBoxLayout*>("verticalLayout_right")->contentsMargins(),
            QMargins(0, 20, 26, 20));
        auto* editor = qobject_cast<CTextEdit*>(dlg->GetAnswerButtons().at(1)->GetTextEdit());
        QVERIFY(editor);
        // From right to left the hint is kept by CTextEdit itself and Qt's own placeholder stays
        // empty, so the hint is not drawn twice.
        QCOMPARE(editor->GetPlaceholder(), QStringLiteral("What price would suit you?"));
        QVERIFY(editor->placeholderText().isEmpty());
        QCOMPARE(editor->document()->defaultTextOption().textDirection(), Qt::RightToLeft);
        // Checks only that the title is no longer the English one, so a changed translation does
        // not break the test.
        QVERIFY(Child<QLabel>(*dlg, "label_questionTitle")->text()
                != QStringLiteral("What makes you want to uninstall most?"));
        ClickAnswer(dlg->GetAnswerButtons().at(1));
        QVERIFY(editor->isVisible());
        SaveRender(dlg->grab().toImage(), QStringLiteral("window_asking_arabic"));
    }

private:
    // What the windows of this test are given; the countdown steps are driven by the tests.
    STUnstallDlgServices m_services;

    // Called once at the start and again after a test has replaced a hook. The runner executes on
    // the window's worker thread, so it touches only atomics, the semaphore and the fixed install
    // path.
    void InstallHooks()
    {
        m_services.processes.uninstallRunner = [this](bool saveUserData) {
            // Counted before the gate, so a test can wait for the count to know that the program
            // is running.
            ++m_runnerCalls;
            // A request to keep the user's data is answered with failure, so a window that asked
            // for it would never reach the success that the tests expect.
            if (saveUserData)
                return false;
            if (m_runnerGated)
                m_gate.tryAcquire(1, kWaitMs);
            // Comes after the gate and uses the limit set by failureState(); 0 leaves the default
            // in force.
            if (m_runnerReal) // the process runner's own start and bounded wait
                return StartProcess(InstallDir() + QStringLiteral("/Uninstaller/unins000.exe"),
                                    SilentUninstallArguments(false), false, true, {}, m_runnerWaitLimitMs.load());
            return m_runnerResult.load();
        };
        // The window is expected to uninstall through the runner alone. Any other start is refused
        // and leaves a warning in the test log.
        m_services.processes.starter = [](const STProcessCall&) {
            qWarning() << "the window started a program";
            return false;
        };
    }
};

// Makes the application object and runs the private slots in their order of declaration. The
// include below is needed because the Q_OBJECT classes are declared in a source file, not in a
// header.
QTEST_MAIN(TestUninstallerWindow)
#include "tst_uninstaller_window.moc"
