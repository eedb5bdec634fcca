/*
 * Checks the message box from the outside: which buttons the flags show, what result each way of
 * closing it leaves, its texts and picture, and how it looks once rendered. The skin is copied
 * into a temporary installation once, at the start, and the box draws from it in the tests that
 * follow. One test switches the program to a skin in another folder for a while and then goes back
 * to the shared copy. Buttons and the picture are reached by object name and the message by its
 * text, so changing those names in the form means changing them here.
 */
#include "CExeInfoConfig.h"
#include "CMessageBoxEx.h"
#include "DialogAnswerer.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"
#include "ZQApplicationInfo.h"
#include "platform/AppDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compares the whole text, hidden labels included, and gives the first match or null. Both
// outcomes are used: flagsChooseTheButtons() expects null for the caption, while the tests that go
// on to use the label check the pointer first.
QLabel* MessageLabel(CMessageBoxEx& box, const QString& text)
{
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Gives null if no push button has this object name. Callers use the result without a check, so
// the name must be one that the form has.
QPushButton* Button(CMessageBoxEx& box, const char* name)
{
    return box.findChild<QPushButton*>(QString::fromLatin1(name));
}

// A temporary folder that a failing test keeps for a look, saying where it is.
class CTestFolder : public QTemporaryDir
{
public:
    CTestFolder() = default;
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;
    ~CTestFolder()
    {
        // A failed QVERIFY returns from the test function, which destroys the local folder after
        // the failure is recorded. This destructor runs before the base class's, which is what
        // deletes the folder, so switching the removal off here is still in time.
        if (QTest::currentTestFailed()) {
            setAutoRemove(false);
            qInfo("kept %s", qPrintable(path()));
        }
    }
};

} // namespace

// QTestLib runs the private slots as tests, initTestCase() before the others. A slot ending in
// _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once per row.
class TestMessageBoxEx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void flagsChooseTheButtons_data();
    void flagsChooseTheButtons();
    void answers_data();
    void answers();
    void buttonTexts();
    void messageLabelLiesOverTheForm();
    void pictureFromPath();
    void skinImagesAreFoundInAFolderWithBlanks();
    void renders_data();
    void renders();

private:
    // The temporary installation with the program's skin.
    CTempAppFolder m_app;
};

void TestMessageBoxEx::initTestCase()
{
    // A failure here makes QTestLib skip the tests of this class, so none of them runs without the
    // skin.
    QVERIFY(WidgetTestSkin::CopyAndApply(m_app));
}

void TestMessageBoxEx::flagsChooseTheButtons_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("del");
    QTest::newRow("none") << 0 << false << false;
    // The casts give the cell exactly the type declared for the column, which QTestLib checks when
    // the value is streamed in.
    QTest::newRow("OK") << int(MSGBOX_BUTTON_OK) << true << false;
    QTest::newRow("Delete") << int(MSGBOX_BUTTON_DELETE) << false << true;
    QTest::newRow("both") << int(MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE) << true << true;
}

void TestMessageBoxEx::flagsChooseTheButtons()
{
    QFETCH(int, flags);
    QFETCH(bool, ok);
    QFETCH(bool, del);
    CMessageBoxEx box(QStringLiteral("Text"), QStringLiteral("Cantora Cantora"), flags);
    // A child widget counts as visible only once its window is shown, so without this call the
    // close button and the chosen buttons would read as hidden.
    box.show();
    QCOMPARE(Button(box, "pushbtn_ok")->isVisible(), ok);
    QCOMPARE(Button(box, "pushbtn_del")->isVisible(), del);
    QVERIFY(Button(box, "pushbtn_close")->isVisible());
    // Nothing has been pressed yet, so this is the result a box starts with.
    QCOMPARE(box.GetResult(), int(MSGBOX_RESULT_NONE));
    // The caption is never shown.
    QVERIFY(!box.windowTitle().contains(QStringLiteral("Cantora")));
    QVERIFY(!MessageLabel(box, QStringLiteral("Cantora Cantora")));
}

void TestMessageBoxEx::answers_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    const int both = MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE;
    QTest::newRow("OK") << both << "pushbtn_ok" << int(MSGBOX_RESULT_OK);
    QTest::newRow("Delete") << both << "pushbtn_del" << int(MSGBOX_RESULT_DELETE);
    // Leaving without a choice gives the same value as a box that was not answered, so a caller
    // need only compare with OK or Delete.
    QTest::newRow("close button") << both << "pushbtn_close" << int(MSGBOX_RESULT_NONE);
    QTest::newRow("Esc") << both << "Esc" << int(MSGBOX_RESULT_NONE);
    // With no flags there is neither an OK nor a Delete button to press. These two rows show that
    // exec() can still be ended.
    QTest::newRow("no buttons, Esc") << 0 << "Esc" << int(MSGBOX_RESULT_NONE);
    QTest::newRow("no buttons, close button") << 0 << "pushbtn_close" << int(MSGBOX_RESULT_NONE);
}

void TestMessageBoxEx::answers()
{
    QFETCH(int, flags);
    QFETCH(QString, action);
    QFETCH(int, result);

    // The answer must be arranged before exec(), which does not return until the box is closed.
    CDialogAnswerer answerer;
    if (action == QLatin1String("Esc"))
        answerer.pressKey(Qt::Key_Escape, "CMessageBoxEx");
    else
        answerer.clickButtonNamed(action, "CMessageBoxEx");

    CMessageBoxEx box(QStringLiteral("Delete this file?"), QStringLiteral("Cantora Cantora"), flags);
    box.SetButtonText(QStringLiteral("No"), QStringLiteral("Delete"));
    box.exec();
    // Asked before the result, because in the rows expecting MSGBOX_RESULT_NONE the result alone
    // would not tell whether the key or click was delivered.
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QVERIFY(!box.isVisible());
    QCOMPARE(box.GetResult(), result);
}

void TestMessageBoxEx::buttonTexts()
{
    CMessageBoxEx box(QStringLiteral("Text"), QString(), MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE);
    QCOMPARE(Button(box, "pushbtn_ok")->text(), QStringLiteral("OK"));
    QCOMPARE(Button(box, "pushbtn_del")->text(), QStringLiteral("Delet"));

    box.SetButtonText(QStringLiteral("Yes"), QStringLiteral("No"));
    QCOMPARE(Button(box, "pushbtn_ok")->text(), QStringLiteral("Yes"));
    QCOMPARE(Button(box, "pushbtn_del")->text(), QStringLiteral("No"));

    // Positions count from 1: 1 is the OK button and 2 the Delete button. The calls with 3 and 0
    // come last, so if either reached one of these buttons it would overwrite "One" or "Two".
    box.SetButtonTextAt(1, QStringLiteral("One"));
    box.SetButtonTextAt(2, QStringLiteral("Two"));
    box.SetButtonTextAt(3, QStringLiteral("Three"));
    box.SetButtonTextAt(0, QStringLiteral("Zero"));
    QCOMPARE(Button(box, "pushbtn_ok")->text(), QStringLiteral("One"));
    QCOMPARE(Button(box, "pushbtn_del")->text(), QStringLiteral("Two"));
}

void TestMessageBoxEx::messageLabelLiesOverTheForm()
{
    QString longText;
    // The sentence has 50 characters with its closing blank, so 40 rounds give 2000 characters for
    // a label of 330 by 40.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("A message far longer than two lines of the label. ");
    CMessageBoxEx box(longText, QString(), MSGBOX_BUTTON_OK);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QLabel* label = MessageLabel(box, longText);
    QVERIFY(label);
    // The label must be a direct child of the box. Its geometry is relative to its parent, so the
    // rectangle below is in the box's own coordinates.
    QCOMPARE(label->parentWidget(), static_cast<QWidget*>(&box));
    QCOMPARE(label->geometry(), QRect(140, 149, 330, 40));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignHCenter));
    // The box keeps its size however long the text is.
    QCOMPARE(box.size(), QSize(604, 318));
}

void TestMessageBoxEx::pictureFromPath()
{
    CMessageBoxEx box(QStringLiteral("Text"), QString(), MSGBOX_BUTTON_OK);
    QLabel* picture = box.findChild<QLabel*>(QStringLiteral("PicLabel"));
    QVERIFY(picture);
    // The skin's default picture.
    QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
    // Scaled contents stretch a picture to the label's 175 by 90 whatever its proportions. The
    // overlap check in renders() repeats that stretching.
    QVERIFY(picture->hasScaledContents());
    QCOMPARE(picture->size(), QSize(175, 90));

    // An empty path clears the label; it does not bring the default picture back.
    box.SetPicture(QString());
    QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());

    CTestFolder dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes the buffered bytes out, so SetPicture() finds a file that exists but cannot
    // be decoded. The label is already empty here, and it must stay so.
    file.close();
    box.SetPicture(broken);
    QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());

    box.SetPicture(CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/MessBoxTip.png"));
    QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
}

void TestMessageBoxEx::skinImagesAreFoundInAFolderWithBlanks()
{
    CTestFolder dir;
    // The path has a blank and parentheses in it. Code that mishandles them would not find the
    // images, and the pixels checked at the end would show it.
    const QString appDir = dir.filePath(QStringLiteral("My Apps (x86)/Cantora"));
    QVERIFY(QDir().mkpath(appDir));
    const QString skin = appDir + QStringLiteral("/skin/PictureNormal");
    // QFile::copy() creates no folders, so both targets must exist before the loop below.
    QVERIFY(QDir().mkpath(skin + QStringLiteral("/MainView")));
    QVERIFY(QDir().mkpath(skin + QStringLiteral("/ZQCore")));
    const QString source = TestPaths::SourcePath(QStringLiteral("resources/bin/skin/PictureNormal"));
    for (const char* name : {"/MainView/MessBox-fill-nor.png", "/MainView/MessBox-nor.png", "/MainView/MessBoxTip.png",
                             "/ZQCore/icon_close_normal.svg"})
        QVERIFY(QFile::copy(source + QLatin1String(name), skin + QLatin1String(name)));

    // The folder override and the skin outlast this function, so the old folder is remembered to
    // be put back.
    const QString previous = Platform::ExecutableDir();
    Platform::SetExecutableDirOverride(appDir);
    ZQApplicationInfo::GetInstance()->InitSkin(false, appDir + QStringLiteral("/skin"));

    // Created after the switch, so that what it loads comes from the new folder.
    CMessageBoxEx box(QStringLiteral("Text"), QString(), MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The buttons are grabbed while the new skin is in use but judged after the old one is back,
    // so a failed colour check does not leave this folder to the next tests.
    const QImage del = Button(box, "pushbtn_del")->grab().toImage();
    const QImage close = Button(box, "pushbtn_close")->grab().toImage();

    Platform::SetExecutableDirOverride(previous);
    WidgetTestSkin::Apply(m_app.path(QStringLiteral("app/skin")));

    // The filled button image and the close cross were drawn.
    QVERIFY2(WidgetTestSkin::IsViolet(del.pixelColor(8, del.height() / 2)),
             qPrintable(QColor(del.pixel(8, del.height() / 2)).name()));
    // The two strokes meet at the centre. A light grey such as (200, 200, 200) passes with
    // lightness 200, while a dark background left without the image stays under the limit.
    const QColor cross(close.pixel(close.width() / 2, close.height() / 2));
    QVERIFY2(cross.lightness() > 110 && cross.blue() >= cross.red(), qPrintable(cross.name()));
}

void TestMessageBoxEx::renders_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("okText");
    // Empty means a box without a Delete button, which renders() then expects to be hidden.
    QTest::addColumn<QString>("deleteText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("file");
    QTest::newRow("exit") << int(MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE) << "Yes"
                          << "No"
                          << "Are you sure to exist Cantora ?"
                          << "MessBoxTip.png"
                          << "messageboxex-exit.png";
    QTest::newRow("delete") << int(MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE) << "No"
                            << "Delete"
                            << "Are you sure you want to delete this file? It cannot be restored afterwards."
                            << "MessBoxTip.png"
                            << "messageboxex-delete.png";
    QTest::newRow("notice") << int(MSGBOX_BUTTON_OK) << "OK"
                            << ""
                            << "The current network is poor, please check your network."
                            << "MessBoxTip.png"
                            << "messageboxex-notice.png";
    // The home page's thank-you for a like, with its own picture.
    QTest::newRow("like") << int(MSGBOX_BUTTON_OK) << "OK"
                          << ""
                          << "Received your like, working hard on it."
                          << "MessBoxCome.png"
                          << "messageboxex-like.png";
}

// What a user sees: the picture and the text on the dark body, the close cross, an outlined
// first button and a filled Delete button. The picture is kept beside the build for a person
// to look at.
void TestMessageBoxEx::renders()
{
    QFETCH(int, flags);
    QFETCH(QString, okText);
    QFETCH(QString, deleteText);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(QString, file);
    using namespace WidgetTestSkin;

    CMessageBoxEx box(text, QStringLiteral("Cantora Cantora"), flags);
    // A row without a Delete text sets no texts, so its "OK" is compared with the one the box has
    // by itself.
    if (!deleteText.isEmpty())
        box.SetButtonText(okText, deleteText);
    const QString picturePath = CExeInfoConfig::GetSkinPicturePath() + QStringLiteral("/MainView/") + picture;
    box.SetPicture(picturePath);
    const QImage image = ShowAndRender(box, file);
    QVERIFY(!image.isNull());
    // The image has one pixel per widget unit, so the areas worked out below serve directly as
    // pixel positions.
    QCOMPARE(image.size(), QSize(604, 318));

    QCOMPARE(image.pixelColor(20, image.height() - 20), Panel());

    QLabel* message = MessageLabel(box, text);
    QVERIFY(message && message->isVisible());
    // The ink limits are lower bounds, since the exact count depends on the fonts and their
    // smoothing.
    QVERIFY(InkPixels(image, AreaIn(&box, message)) > 150);

    QLabel* pictureLabel = box.findChild<QLabel*>(QStringLiteral("PicLabel"));
    const int violet = CountPixels(image, AreaIn(&box, pictureLabel), [](const QColor& c) { return IsViolet(c); });
    QVERIFY2(violet > 300, qPrintable(QString::number(violet)));

    // The message lies on clear ground: the picture, as the box shows it, puts nothing under
    // the message's lines.
    const QRect pictureArea = AreaIn(&box, pictureLabel);
    // Stretched without regard to proportions, as the label does it, and converted to a format
    // with alpha so that transparent parts can be told from painted ones.
    const QImage shown = QImage(picturePath)
                             .scaled(pictureArea.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    // Without this check an unreadable file would count no covered pixels and pass the test below.
    QVERIFY(!shown.isNull());
    // If the two areas do not meet, this is an empty rectangle and the loops do not run.
    const QRect under = pictureArea.intersected(AreaIn(&box, message));
    int covered = 0;
    for (int y = under.top(); y <= under.bottom(); ++y) {
        // The loop runs in box coordinates, so the picture's corner is subtracted to index its own
        // pixels. An alpha of up to 24 out of 255 is let through as a faint edge.
        for (int x = under.left(); x <= under.right(); ++x)
            covered += qAlpha(shown.pixel(x - pictureArea.left(), y - pictureArea.top())) > 24 ? 1 : 0;
    }
    QVERIFY2(covered == 0, qPrintable(QStringLiteral("%1 pixels of the picture under the message").arg(covered)));

    QVERIFY(InkPixels(image, AreaIn(&box, Button(box, "pushbtn_close"))) > 5);

    QPushButton* ok = Button(box, "pushbtn_ok");
    QCOMPARE(ok->text(), okText);
    const QRect okArea = AreaIn(&box, ok);
    // Ten pixels in from the left edge the button still shows the body colour, so it is outlined
    // and not filled. The Delete button is sampled at the same offset and must be violet there.
    QCOMPARE(image.pixelColor(okArea.left() + 10, okArea.center().y()), Panel());
    QVERIFY(InkPixels(image, okArea) > 10);

    QPushButton* del = Button(box, "pushbtn_del");
    QCOMPARE(del->isVisible(), !deleteText.isEmpty());
    if (del->isVisible()) {
        QCOMPARE(del->text(), deleteText);
        const QRect delArea = AreaIn(&box, del);
        QVERIFY(IsViolet(image.pixelColor(delArea.left() + 10, delArea.center().y())));
        QVERIFY(InkPixels(image, delArea) > 10);
        QVERIFY(okArea.right() < delArea.left());
    }
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestMessageBoxEx)
#include "tst_messageboxex.moc"
