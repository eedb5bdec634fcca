/*
 * Runs the application info, the skin handling, the frameless main window and the crash handler
 * against a temporary executable folder, with the real skin sources for the rendering test. The
 * application info object and the application's style sheet outlive the single tests, so sheets
 * added by one slot are still registered in the following ones. main() redirects the settings
 * before the application object exists, and initTestCase() redirects the executable folder before
 * a skin is loaded. The window tests build their own windows and wait for exposure before they
 * send events that depend on a shown window.
 */
#include "CAccountManager.h"
#include "ZQApplicationInfo.h"
#include "ZQCoreWindow.h"

#include <platform/AppDir.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The macro has to expand to a string literal when this is compiled, since QStringLiteral accepts
// nothing else.
const QString kSkinSource = QStringLiteral(FRAMEWORK_SKIN_SOURCE_DIR);

// Creates the parent folders first and replaces an existing file. The result of mkpath() need not
// be checked: without the folder, open() fails and the function returns false. Fewer bytes
// accepted than given also counts as a failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Counts the close requests and refuses them. As the window stays open, a test can tell a request
// that went through closeEvent() from a button that merely hides the window.
class CCountingWindow : public ZQCoreWindow
{
public:
    int m_nCloseRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++m_nCloseRequests;
        event->ignore();
    }
};

} // namespace

class TestZQCore : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void initTestCase();
    void sheetsAreAppliedWithImageFolder();
    void missingSheetOrSkinIsReported();
    void sheetUrlsNamingNoFileAreDropped_data();
    void sheetUrlsNamingNoFileAreDropped();
    void applicationTexts();
    void userEmailFollowsAccount();
    void titleBarHoldsNamedParts();
    void maximizeButtonCanBeHidden();
    void doubleClickOnTitleMaximizes();
    void centerWindowUsesAvailableArea();
    void closeButtonAsksTheWindow();
    void edgesResizeTheWindow();
    void rendersLikeTheMainWindow();
    void crashHandlerWritesNoteAndReRaises();
    void cleanupTestCase();

private:
    // Takes the place of the program's folder: the skin is read from its skin folder and the crash
    // note is expected under Log. It is deleted together with the test object unless cleanup() has
    // switched that off.
    QTemporaryDir m_exeDir;
};

// A failing test keeps the folder for a look, and says where it is.
void TestZQCore::cleanup()
{
    // autoRemove() doubles as a once-only flag. The first failure turns it off, so later failures
    // do not print the same path again.
    if (QTest::currentTestFailed() && m_exeDir.autoRemove()) {
        m_exeDir.setAutoRemove(false);
        qInfo("kept %s", qPrintable(m_exeDir.path()));
    }
}

void TestZQCore::initTestCase()
{
    QVERIFY(m_exeDir.isValid());
    // Has to come before the first InitSkin() without a path and before the crash handler is
    // installed, as the tests expect both to use this folder.
    Platform::SetExecutableDirOverride(m_exeDir.path());
    // InitSkin() reports failure for a folder without skin pictures, so the picture folder must
    // exist even though it starts out empty.
    QVERIFY(QDir().mkpath(m_exeDir.filePath(QStringLiteral("skin/PictureNormal"))));
}

void TestZQCore::cleanupTestCase()
{
    // The override would otherwise go on naming a folder that is deleted with the test object.
    Platform::SetExecutableDirOverride(QString());
}

void TestZQCore::sheetsAreAppliedWithImageFolder()
{
    // The button rule is there for its placeholder, which must come out as the picture folder. The
    // picture itself does not exist, and a url naming a missing file is left in the sheet.
    QVERIFY(WriteFile(m_exeDir.filePath(QStringLiteral("skin/probe.qss")),
                      "QLabel#probe { color: #123456; }\n"
                      "QPushButton#probe_button { border-image: url(\"@SKIN_IMAGE@/page/file.png\"); }\n"));
    QVERIFY(WriteFile(m_exeDir.filePath(QStringLiteral("skin/later.qss")), "QLabel#probe { color: #654321; }\n"));

    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    // The class can be reached with and without its namespace, and both ways must lead to the same
    // instance.
    QCOMPARE(info, ZQUIFramework::ZQApplicationInfo::GetInstance());
    // With true the name is looked up in the skin folder. The rendering test passes full paths
    // with false instead.
    QVERIFY(info->addQss(QStringLiteral("probe.qss"), true));

    // A control: adding a sheet before the skin is loaded must not style anything yet. Without
    // this check, a colour left over from elsewhere could make the later comparison pass.
    QLabel before;
    before.setObjectName(QStringLiteral("probe"));
    before.ensurePolished();
    QVERIFY(before.palette().color(QPalette::WindowText) != QColor(0x12, 0x34, 0x56));

    QVERIFY(info->InitSkin(true, QString()));
    const QString images = m_exeDir.path() + QStringLiteral("/skin/PictureNormal");
    QCOMPARE(ZQApplicationInfo::GetSkinObject()->GetImagePath(), images);
    QCOMPARE(ZQApplicationInfo::GetSkinObject()->GetSkinPath(), m_exeDir.path() + QStringLiteral("/skin"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("url(\"%1/page/file.png\")").arg(images)));
    QVERIFY(!qApp->styleSheet().contains(ZQApplicationInfo::ImagePathPlaceholder()));

    QLabel label;
    label.setObjectName(QStringLiteral("probe"));
    label.ensurePolished();
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));

    // A sheet added after the skin is loaded applies at once, after the earlier ones.
    QVERIFY(info->addQss(QStringLiteral("later.qss"), true));
    // Both sheets use the selector QLabel#probe, so their rules weigh the same and the later one
    // wins. Getting #654321 rather than #123456 therefore proves that the new sheet was put after
    // the old one.
    QLabel again;
    again.setObjectName(QStringLiteral("probe"));
    again.ensurePolished();
    QCOMPARE(again.palette().color(QPalette::WindowText), QColor(0x65, 0x43, 0x21));
    QCOMPARE(info->GetQssNames(), (QStringList{QStringLiteral("probe.qss"), QStringLiteral("later.qss")}));
}

void TestZQCore::missingSheetOrSkinIsReported()
{
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    const QStringList before = info->GetQssNames();
    // The expected warning must be registered before the call that prints it. The test also fails
    // if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("style sheet missing.*nothere\\.qss")));
    QVERIFY(!info->addQss(QStringLiteral("nothere.qss"), true));
    // A sheet that could not be added must leave no trace in the list of names.
    QCOMPARE(info->GetQssNames(), before);

    QTemporaryDir bare;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skin images missing")));
    QVERIFY(!info->InitSkin(true, bare.path()));
    // Back to the usable skin for the following tests.
    QVERIFY(info->InitSkin(true, QString()));
}

void TestZQCore::sheetUrlsNamingNoFileAreDropped_data()
{
    // "@": the picture folder, which holds "file.png" and the named pipes "pipe.svg" and "bare.svg".
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    // The expected text is the whole sheet after rewriting. A dropped url becomes url("") whatever
    // quotes or blanks it had, and the rest of the declaration stays, such as the 0 after the
    // border image.
    QTest::newRow("quoted pipe") << "a { image: url(\"@/pipe.svg\"); }"
                                 << "a { image: url(\"\"); }";
    QTest::newRow("single-quoted pipe") << "a { image: url( '@/pipe.svg' ); }"
                                        << "a { image: url(\"\"); }";
    QTest::newRow("bare pipe") << "a { border-image: url(@/pipe.svg) 0; }"
                               << "a { border-image: url(\"\") 0; }";
    // Qt's reader tries the known suffixes for a name without one.
    QTest::newRow("name whose suffixed file is a pipe") << "a { image: url(\"@/bare\"); }"
                                                        << "a { image: url(\"\"); }";
    // Two urls in one sheet: the good one must survive unchanged while the pipe after it is
    // emptied.
    QTest::newRow("regular file") << "a { image: url(\"@/file.png\"); } b { image: url(@/pipe.svg); }"
                                  << "a { image: url(\"@/file.png\"); } b { image: url(\"\"); }";
    // A missing file is kept as written; what gets dropped is a name that exists but is not a
    // regular file.
    QTest::newRow("missing file") << "a { image: url(\"@/none.png\"); }"
                                  << "a { image: url(\"@/none.png\"); }";
    // Resource paths are not files on disk and must pass through, here even without gaining
    // quotes.
    QTest::newRow("resource") << "a { image: url(:/x.png); }"
                              << "a { image: url(:/x.png); }";
}

// A url naming something other than a regular file is emptied before Qt opens it by name.
void TestZQCore::sheetUrlsNamingNoFileAreDropped()
{
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    const QString folder = m_exeDir.filePath(QStringLiteral("skin/PictureNormal/urls"));
    // The first data row builds the folder and the later rows reuse it. Creating the pipes again
    // would fail, because mkfifo() refuses a name that already exists.
    if (!QFileInfo::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        // The content is no real picture, so the row passes only if the file is judged by its kind
        // and not by what it holds.
        QVERIFY(WriteFile(folder + QStringLiteral("/file.png"), "not looked into"));
        for (const char* name : {"/pipe.svg", "/bare.svg"})
            QCOMPARE(::mkfifo(QFile::encodeName(folder + QLatin1String(name)).constData(), 0600), 0);
    }
    // The real folder is put in for "@" on both sides, so full paths are compared. replace() edits
    // in place, hence the temporary copies.
    QCOMPARE(CSkin::SheetWithUsableUrls(QString(sheet).replace(QLatin1Char('@'), folder)),
             QString(expected).replace(QLatin1Char('@'), folder));
}

void TestZQCore::applicationTexts()
{
    // These properties sit on the application object and would be seen by later tests, so each one
    // is put back after use. An empty product name must fall back to the plain application name.
    qApp->setProperty("FullProductName", QString());
    QCOMPARE(ZQApplicationInfo::GetAppName(), QCoreApplication::applicationName());
    qApp->setProperty("FullProductName", QStringLiteral("Cantora Studio"));
    QCOMPARE(ZQApplicationInfo::GetAppName(), QStringLiteral("Cantora Studio"));
    qApp->setProperty("FullProductName", QString());

    QCOMPARE(ZQApplicationInfo::GetCurrentLanguage(), QStringLiteral("English"));
    // The forced language must win over the default, English. Setting an invalid QVariant
    // afterwards removes the dynamic property altogether instead of leaving an empty one.
    qApp->setProperty("ForceLanguage", QStringLiteral("Deutsch"));
    QCOMPARE(ZQApplicationInfo::GetInstance()->GetCurrentLanguage(), QStringLiteral("Deutsch"));
    qApp->setProperty("ForceLanguage", QVariant());

    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->SetUpdaterArguments({QStringLiteral("--autoInstall=true")});
    // The two leading blanks are deliberate input: the text must come back exactly as it was
    // given, untrimmed.
    info->SetInfo(QStringLiteral("  Cantora - Best AI Music Tools"));
    info->SetSendEmailInfo(QStringLiteral("support@example.com"), QStringLiteral("credential"));
    QCOMPARE(info->GetUpdaterArguments(), QStringList{QStringLiteral("--autoInstall=true")});
    QCOMPARE(info->GetInfo(), QStringLiteral("  Cantora - Best AI Music Tools"));
    QCOMPARE(info->GetSendEmailAddress(), QStringLiteral("support@example.com"));
    QCOMPARE(info->GetSendEmailCredential(), QStringLiteral("credential"));
}

void TestZQCore::userEmailFollowsAccount()
{
    CAccountManager* account = CAccountManager::GetInstance();
    QVERIFY(account->SignInLocally(QStringLiteral("ada@example.com")));
    // The address has to follow sign-in and sign-out alike, with no refresh call in between.
    QCOMPARE(ZQApplicationInfo::GetUserEmailInfo(), QStringLiteral("ada@example.com"));
    account->SignOut();
    QCOMPARE(ZQApplicationInfo::GetUserEmailInfo(), QString());
}

void TestZQCore::titleBarHoldsNamedParts()
{
    ZQCoreWindow window;
    QWidget* title = window.GetTitleWidget();
    QVERIFY(title);
    QCOMPARE(title->height(), 40);
    // Layouts are QObjects, so findChild() reaches them by object name like widgets. Renaming them
    // in the window breaks callers that look them up this way.
    auto* row1 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout1"));
    auto* row2 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout2"));
    QVERIFY(row1);
    QVERIFY(row2);
    // The insertions below go to positions 2 and 3, which are exact only if two items are already
    // in the row.
    QVERIFY(row2->count() >= 2);
    QVERIFY(title->findChild<QPushButton*>(QStringLiteral("btn_feedback")));

    // What the main window does with them.
    auto* community = new QPushButton(title);
    auto* message = new QPushButton(title);
    row2->insertWidget(2, community);
    row2->insertWidget(3, message);
    QCOMPARE(row2->indexOf(community), 2);
    QCOMPARE(row2->indexOf(message), 3);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
}

void TestZQCore::maximizeButtonCanBeHidden()
{
    ZQCoreWindow window;
    auto* maximize = window.GetTitleWidget()->findChild<QPushButton*>(QStringLiteral("btn_max"));
    QVERIFY(maximize);
    window.SetButtonMaximizedHide(true);
    // The window is not shown in this test, so the button's own hidden state is asked for with
    // isVisibleTo().
    QVERIFY(!maximize->isVisibleTo(&window));
    window.SetButtonMaximizedHide(false);
    QVERIFY(maximize->isVisibleTo(&window));
}

void TestZQCore::doubleClickOnTitleMaximizes()
{
    ZQCoreWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* title = window.GetTitleWidget();
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    // The window system may confirm a state change later, so the state is polled instead of read
    // once.
    QTRY_VERIFY(window.isMaximized());
    auto* maximize = title->findChild<QPushButton*>(QStringLiteral("btn_max"));
    // The button's property can change later than the window state, so it gets a wait of its own.
    QTRY_VERIFY(maximize->property("windowMaximized").toBool());
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QTRY_VERIFY(!window.isMaximized());

    // With the button hidden a double click does nothing, not even later: a marker queued
    // after the click is served after anything the click queued.
    window.SetButtonMaximizedHide(true);
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    bool served = false;
    QTimer::singleShot(0, &window, [&served]() { served = true; });
    QTRY_VERIFY(served);
    QVERIFY(!window.isMaximized());
    // The same click maximizes again once the button is back.
    window.SetButtonMaximizedHide(false);
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QTRY_VERIFY(window.isMaximized());
}

void TestZQCore::centerWindowUsesAvailableArea()
{
    ZQCoreWindow window;
    window.resize(400, 300);
    window.move(0, 0);
    window.CenterWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack covers rounding: QRect::center() rounds down for even sizes, so a width
    // of 400 starting at 0 has its centre at 199.
    QVERIFY(qAbs(window.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(window.frameGeometry().center().y() - area.center().y()) <= 1);

    // Larger than the screen: the title bar stays on it.
    window.resize(area.width() + 400, area.height() + 400);
    // Plain centring would put the corner about 200 px outside the area on both axes, half of the
    // extra 400. It has to stop at the area's own corner.
    window.CenterWindow();
    QCOMPARE(window.frameGeometry().topLeft(), area.topLeft());
}

namespace {
// Sends one mouse event straight to the widget and returns after it is handled. The buttons
// argument is the state after the event: LeftButton for a press or a drag, NoButton for hovering
// and for the release. The global position is worked out at the moment of sending, so it takes
// into account where an earlier event has moved the window.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
} // namespace

// The band around the panel resizes the window: resize cursors over it, a drag there moves
// the edge it holds (by hand here, where the platform has no window-system resize), never
// below the minimum size; nothing of it while maximised.
void TestZQCore::edgesResizeTheWindow()
{
    ZQCoreWindow window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setMinimumSize(400, 300);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The resize band is as wide as the shadow margin. With pixels counted from 0 it covers 0 to
    // grip - 1, so x = grip is the first pixel that belongs to the panel.
    const int grip = ZQCoreWindow::ShadowMargin();

    QCOMPARE(window.ResizeEdgesAt(QPoint(1, 1)), Qt::LeftEdge | Qt::TopEdge);
    // In a window 800 wide, 799 is the last pixel column. A single edge is wrapped in Qt::Edges
    // because QCOMPARE wants the same type on both sides.
    QCOMPARE(window.ResizeEdgesAt(QPoint(799, 300)), Qt::Edges(Qt::RightEdge));
    QCOMPARE(window.ResizeEdgesAt(QPoint(400, 599)), Qt::Edges(Qt::BottomEdge));
    QCOMPARE(window.ResizeEdgesAt(QPoint(grip, 300)), Qt::Edges());
    QCOMPARE(window.ResizeEdgesAt(QPoint(400, 300)), Qt::Edges());

    // Hovering with no button held must be enough to change the cursor, and the move back to the
    // middle must restore the arrow.
    SendMouse(&window, QEvent::MouseMove, QPoint(798, 300), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    SendMouse(&window, QEvent::MouseMove, QPoint(798, 598), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    SendMouse(&window, QEvent::MouseMove, QPoint(400, 300), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // The right edge, 100 px out.
    const QRect before = window.geometry();
    SendMouse(&window, QEvent::MouseButtonPress, QPoint(798, 300), Qt::LeftButton);
    // From 798 to 898 is 100 px, so the width goes from 800 to 900 while the left edge stays where
    // it was.
    SendMouse(&window, QEvent::MouseMove, QPoint(898, 300), Qt::LeftButton);
    SendMouse(&window, QEvent::MouseButtonRelease, QPoint(898, 300), Qt::NoButton);
    QTRY_COMPARE(window.width(), 900);
    QCOMPARE(window.geometry().left(), before.left());

    // The top-left corner dragged far inwards stops at the minimum, its far edges in place.
    const QRect wide = window.geometry();
    SendMouse(&window, QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton);
    // The window is 900 by 600 here, and a pull of (999, 899) would leave a negative size. It must
    // stop at 400 by 300, which puts the corner 500 px to the right and 300 px down.
    SendMouse(&window, QEvent::MouseMove, QPoint(1000, 900), Qt::LeftButton);
    SendMouse(&window, QEvent::MouseButtonRelease, QPoint(1000, 900), Qt::NoButton);
    QTRY_COMPARE(window.size(), QSize(400, 300));
    // Checking the size alone would miss a window that is pushed along once it has reached the
    // minimum.
    QCOMPARE(window.geometry().right(), wide.right());
    QCOMPARE(window.geometry().bottom(), wide.bottom());

    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    // The same point gave the top-left corner before, so the empty result comes from the maximised
    // state.
    QCOMPARE(window.ResizeEdgesAt(QPoint(1, 1)), Qt::Edges());
}

void TestZQCore::closeButtonAsksTheWindow()
{
    CCountingWindow window;
    window.show();
    auto* close = window.GetTitleWidget()->findChild<QPushButton*>(QStringLiteral("btn_close"));
    QVERIFY(close);
    // click() runs the connected slots before it returns, so the request can be counted on the
    // next line without waiting.
    close->click();
    QCOMPARE(window.m_nCloseRequests, 1);
    QVERIFY(window.isVisible());
}

void TestZQCore::rendersLikeTheMainWindow()
{
    // The real skin, as the program loads it.
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    // Full paths are used here, hence false. The order matters, because a later sheet wins over an
    // earlier one where selectors weigh the same. These sheets join those already added by earlier
    // tests.
    for (const char* sheet : {"ZQUIFramework.qss", "Feedback.qss", "ZQReview.qss", "LiveUpdate.qss", "MainView.qss"})
        QVERIFY2(info->addQss(kSkinSource + QLatin1Char('/') + QLatin1String(sheet), false), sheet);
    // The pictures now come from the source skin too, so the placeholder in the sheets leads to
    // real files.
    QVERIFY(info->InitSkin(true, kSkinSource));
    const QString pictures = ZQApplicationInfo::GetSkinObject()->GetImagePath();

    ZQCoreWindow window;
    window.setObjectName(QStringLiteral("MainView"));
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setWindowTitle(QStringLiteral("Cantora"));
    window.setWindowIcon(QIcon(pictures + QStringLiteral("/MainView/logo.png")));
    window.resize(900, 560);

    QWidget* title = window.GetTitleWidget();
    title->findChild<QPushButton*>(QStringLiteral("btn_feedback"))->hide();
    auto* row1 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout1"));
    auto* row2 = title->findChild<QHBoxLayout*>(QStringLiteral("title_hlayout2"));
    // The button gets its object name, by which a style sheet can address it, and a fixed size of
    // 24 by 24 so that the layout cannot stretch it.
    auto makeButton = [title](const char* name) {
        auto* button = new QPushButton(title);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(24, 24);
        return button;
    };
    QPushButton* community = makeButton("DisCord");
    QPushButton* message = makeButton("btnMessage");
    message->setProperty("read", false);
    QPushButton* account = makeButton("btn_register");
    // Set before the button is first polished, so that rules depending on the property see false
    // from the start. Changing it later takes the re-polishing done at the end of this test.
    account->setProperty("registered", false);
    row1->setSpacing(16);
    row1->addWidget(account);
    row2->insertWidget(2, community);
    row2->setSpacing(16);
    row2->insertWidget(3, message);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("centralWgt"));
    auto* stack = new QStackedWidget(central);
    stack->setObjectName(QStringLiteral("content_stackedWgt"));
    auto* page = new QLabel(QStringLiteral("page"), stack);
    page->setAlignment(Qt::AlignCenter);
    stack->addWidget(page);
    auto* titleRow = new QHBoxLayout;
    // Once this row belongs to the column layout of central, the title bar becomes a child of
    // central. It leaves the place the window first gave it.
    titleRow->addWidget(title);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->addWidget(stack);
    window.setCentralWidget(central);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Setting the central widget and showing the window must not take the title bar back.
    QCOMPARE(title->parentWidget(), central);

    const QImage image = window.grab().toImage();
    // The picture is saved outside the binary folder for a person to look at; the checks below use
    // the image in memory.
    const QString out = QDir(QStringLiteral(CANTORA_BIN_DIR "/../test-renders/framework")).absolutePath();
    QDir().mkpath(out);
    QVERIFY(image.save(out + QStringLiteral("/zqcorewindow.png")));

    // The shadow margin is see-through at the very corner; the panel is dark inside.
    QVERIFY(image.pixelColor(0, 0).alpha() < 40);
    // Taken in the middle, 20 px above the bottom edge, which has to lie beyond the shadow margin
    // to hit the panel.
    const QColor inside = image.pixelColor(image.width() / 2, image.height() - 20);
    QVERIFY2(inside.alpha() == 255 && inside.lightness() < 60, qPrintable(inside.name()));
    // The account button's look follows its "registered" property.
    const QImage signedOut = account->grab().toImage();
    account->setProperty("registered", true);
    // Changing a dynamic property does not make Qt evaluate style sheet rules again. Taking the
    // style off and applying it anew does, and without it the two pictures would be equal.
    account->style()->unpolish(account);
    account->style()->polish(account);
    QVERIFY(account->grab().toImage() != signedOut);
}

void TestZQCore::crashHandlerWritesNoteAndReRaises()
{
    QVERIFY(ZQApplicationInfo::InitCrashHandle());
    QVERIFY(ZQApplicationInfo::InitCrashHandle()); // again: harmless
    const QString note = m_exeDir.filePath(QStringLiteral("Log/crash.log"));
    // A note left by an earlier crash would satisfy the checks even if the handler wrote nothing.
    QFile::remove(note);

    // The crash happens in a child process so that the test program survives it. The child
    // inherits the signal handlers installed above.
    const pid_t child = fork();
    if (child == 0) {
        // No core file from the deliberate crash.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        raise(SIGSEGV);
        // Reached only if raise() returns, which means the signal did not end the process; the
        // parent then sees a normal exit and fails. _exit() skips the exit handlers and static
        // destructors copied from the parent.
        _exit(0);
    }
    QVERIFY(child > 0);
    int status = 0;
    // Waiting for the child also orders the steps: once it has ended, the note can be read in
    // full.
    QCOMPARE(waitpid(child, &status, 0), child);
    // The handler has to pass the signal on after writing. If it ended the child with an exit code
    // instead, a parent process could not see that it crashed.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    QFile file(note);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("SIGSEGV") && text.contains(" UTC"), text.constData());
    // The year is taken in UTC as well, since the note gives its time in UTC.
    QVERIFY(text.contains(QByteArray::number(QDateTime::currentDateTimeUtc().date().year())));
}

// Written out instead of using QTEST_MAIN because the environment must be set before the
// application object and any settings exist. The account test signs in, and this keeps its state
// out of the user's own configuration. The folder is declared first and so is removed last, after
// the application is gone.
int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qunsetenv("CANTORA_ACCOUNT_EMAIL");
    QApplication app(argc, argv);
    TestZQCore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zqcore.moc"
