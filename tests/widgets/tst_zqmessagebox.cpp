/*
 * Tests the CZQMessageBox notice: its fixed size and parts, its deafness to keys, the result and
 * signal of each way to end it, its text layout, its style sheet and its rendered look. The skin
 * is applied once before the tests, and each test then builds its own box. Since exec() blocks,
 * the tests that answer a box set up the click or close beforehand, to happen inside exec()'s
 * event loop.
 */
#include "CZQMessageBox.h"
#include "DialogAnswerer.h"
#include "RegionCheck.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"
#include "ZQApplicationInfo.h"
#include "ZQStyleWidgetTitle.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Looks the button up by object name, at any depth. A renamed button gives null, which the callers
// use without a check, so the names here must stay in step with the box.
QPushButton* Button(CZQMessageBox& box, const char* name)
{
    return box.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Where a user's key goes: the focused widget inside the box, or the box itself.
QWidget* KeyTarget(CZQMessageBox& box)
{
    // The focus can be null or in another window, so it counts only when it is the box or
    // something inside it.
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &box || box.isAncestorOf(focus)) ? focus : &box;
}

const char kRegionText[] = "Sorry, due to policy reasons, Cantora is temporarily unavailable in your region. Thank you "
                           "for your support!";

} // namespace

class TestZQMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void builtAsANotice();
    void keysDoNothing_data();
    void keysDoNothing();
    void answers_data();
    void answers();
    void infoTextWrapsWithoutResizing();
    void bodyStyleSheet();
    void renders_data();
    void renders();

private:
    // The temporary installation with the program's skin.
    CTempAppFolder m_app;
};

// QtTest runs this before the other tests and skips them if it fails. The folder is a member, so
// it lasts as long as the tests that draw with its skin.
void TestZQMessageBox::initTestCase()
{
    QVERIFY(WidgetTestSkin::CopyAndApply(m_app));
}

void TestZQMessageBox::builtAsANotice()
{
    CZQMessageBox box(nullptr, QString());
    QCOMPARE(box.objectName(), QStringLiteral("CZQMessageBox"));
    QCOMPARE(box.size(), QSize(468, 260));
    // Minimum and maximum are both the size itself, so the user cannot resize the box.
    QCOMPARE(box.minimumSize(), QSize(468, 260));
    QCOMPARE(box.maximumSize(), QSize(468, 260));
    QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(box.GetResult(), 0);

    // Children of a hidden window report isVisible() as false, so the visibility checks below mean
    // something only once the box is shown.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* title = box.findChild<ZQStyleWidgetTitle*>(QStringLiteral("frame_title"));
    QVERIFY(title);
    QCOMPARE(title->height(), 36);
    QVERIFY(!title->GetCloseButton()->isVisible());
    QVERIFY(title->styleSheet().contains(QStringLiteral("/MainView/titleBar.png")));
    QVERIFY(!box.findChild<QWidget*>(QStringLiteral("widget_title"))->isVisible());
    QVERIFY(!Button(box, "pushButton_cancel")->isVisible());
    QVERIFY(Button(box, "pushButton_continue")->isVisible());
    QCOMPARE(Button(box, "pushButton_continue")->text(), QStringLiteral("Continue"));
    QCOMPARE(Button(box, "pushButton_continue")->size(), QSize(138, 36));

    // The flag says hidden, so false shows the button. It starts out hidden, as checked above.
    box.SetCloseButtonHidden(false);
    QVERIFY(title->GetCloseButton()->isVisible());
    box.SetCloseButtonHidden(true);
    QVERIFY(!title->GetCloseButton()->isVisible());

    // Cancel shows while it has a text.
    box.SetCancelText(QStringLiteral("Cancel"));
    QVERIFY(Button(box, "pushButton_cancel")->isVisible());
    box.SetCancelText(QString());
    QVERIFY(!Button(box, "pushButton_cancel")->isVisible());
}

void TestZQMessageBox::keysDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestZQMessageBox::keysDoNothing()
{
    QFETCH(int, key);
    CZQMessageBox box(nullptr, QString());
    box.SetInfoText(QString::fromLatin1(kRegionText));
    box.SetContinueText(QStringLiteral("OK"));
    QSignalSpy continued(&box, &CZQMessageBox::signalContinueBtnClicked);

    bool openAfterKeys = false;
    // Queued now, run once exec() spins its event loop. The captured locals outlive exec(), so
    // taking them by reference is sound.
    QTimer::singleShot(0, &box, [&]() {
        // Pressed at the focused widget and at the box itself.
        QTest::keyClick(KeyTarget(box), static_cast<Qt::Key>(key));
        QTest::keyClick(&box, static_cast<Qt::Key>(key));
        // Read before the click below, which ends the box and would make it look closed.
        openAfterKeys = box.isVisible();
        Button(box, "pushButton_continue")->click();
    });
    // Never hang: a box still open after five seconds is shut.
    QTimer guard;
    guard.setSingleShot(true);
    // The qualified call goes to QDialog's own done(), past any override in the box.
    connect(&guard, &QTimer::timeout, &box, [&box]() { box.QDialog::done(QDialog::Rejected); });
    guard.start(5000);

    box.exec();
    // A single-shot timer goes inactive when it fires, so an active one shows that the Continue
    // click ended the box and not the guard.
    QVERIFY(guard.isActive());
    QVERIFY(openAfterKeys);
    // Exactly one signal, from the click: a key that also triggered Continue would raise the count
    // or close the box early.
    QCOMPARE(continued.count(), 1);
    // Written as a number, while answers() uses the enum, so a changed value of RESULT_CONTINUE
    // shows up here.
    QCOMPARE(box.GetResult(), 4);
}

void TestZQMessageBox::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("continueSignals");
    QTest::newRow("Continue") << "pushButton_continue" << int(CZQMessageBox::RESULT_CONTINUE) << 1;
    QTest::newRow("Cancel") << "pushButton_cancel" << int(CZQMessageBox::RESULT_CANCEL) << 0;
    // Quit-on-close with a region that is not blocked: the system's close just ends exec.
    QTest::newRow("system close") << "close" << int(CZQMessageBox::RESULT_NONE) << 0;
}

void TestZQMessageBox::answers()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(int, continueSignals);
    // The system close row depends on this, because the box below has quit-on-close set.
    QVERIFY(!GetRegionCheckState().IsBlocked());

    // Set up before exec(), which does not return until the box has been answered.
    CDialogAnswerer answerer;
    if (action == QLatin1String("close"))
        answerer.closeDialog("CZQMessageBox");
    else
        answerer.clickButtonNamed(action, "CZQMessageBox");

    CZQMessageBox box(nullptr, QString());
    box.SetInfoText(QString::fromLatin1(kRegionText));
    // Cancel is hidden without a text, so the Cancel row needs this to have a button to click.
    box.SetCancelText(QStringLiteral("Cancel"));
    box.SetQuitOnClose(true);
    QSignalSpy continued(&box, &CZQMessageBox::signalContinueBtnClicked);
    box.exec();
    // Checked first, so that a dialog the answerer could not handle is reported in its own words
    // and not as a wrong result.
    QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    QVERIFY(!box.isVisible());
    QCOMPARE(box.GetResult(), result);
    QCOMPARE(continued.count(), continueSignals);
}

// Six copies of the notice make a text far too long for one line; it has to wrap while the box
// keeps its size.
void TestZQMessageBox::infoTextWrapsWithoutResizing()
{
    CZQMessageBox box(nullptr, QString());
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QString::fromLatin1(kRegionText) + QLatin1Char(' ');
    box.SetInfoText(text);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* info = box.findChild<QLabel*>(QStringLiteral("infoLabel"));
    QVERIFY(info->wordWrap());
    QCOMPARE(info->alignment(), Qt::Alignment(Qt::AlignHCenter));
    QCOMPARE(box.size(), QSize(468, 260));
    // Inside the body's 50-pixel side margins.
    const QRect inBox(info->mapTo(&box, QPoint(0, 0)), info->size());
    QCOMPARE(inBox.left(), 50);
    // QRect::right() is the last column inside, hence the - 1: columns 50 to 417, a label 368
    // wide.
    QCOMPARE(inBox.right(), 468 - 50 - 1);
}

// The constructor's second argument ends up on the inner child named "widget"; with an empty one,
// neither that child nor the box has a style sheet.
void TestZQMessageBox::bodyStyleSheet()
{
    CZQMessageBox plain(nullptr, QString());
    QVERIFY(plain.findChild<QWidget*>(QStringLiteral("widget"))->styleSheet().isEmpty());
    QVERIFY(plain.styleSheet().isEmpty());

    const QString sheet = QStringLiteral("QLabel{ color:#FFFFFF; }");
    CZQMessageBox styled(nullptr, sheet);
    QCOMPARE(styled.findChild<QWidget*>(QStringLiteral("widget"))->styleSheet(), sheet);
}

void TestZQMessageBox::renders_data()
{
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QString>("file");
    // A file name per row, so one picture does not overwrite the other.
    QTest::newRow("region notice") << false << false << "zqmessagebox-region.png";
    QTest::newRow("title and cancel") << true << true << "zqmessagebox-title-cancel.png";
}

// What a user sees: the title bar over the dark body, the text, a filled Continue button and,
// when asked for, the title line and an outlined Cancel button. The picture is kept beside
// the build for a person to look at.
void TestZQMessageBox::renders()
{
    QFETCH(bool, withTitle);
    QFETCH(bool, withCancel);
    QFETCH(QString, file);
    using namespace WidgetTestSkin;

    CZQMessageBox box(nullptr, QString());
    box.SetInfoText(QString::fromLatin1(kRegionText));
    box.SetContinueText(QStringLiteral("OK"));
    if (withTitle)
        box.SetTitle(QStringLiteral("Notice"));
    if (withCancel)
        box.SetCancelText(QStringLiteral("Cancel"));
    const QImage image = ShowAndRender(box, file);
    QVERIFY(!image.isNull());
    // The picture has the widget's own size, so widget coordinates serve directly as pixel
    // coordinates below.
    QCOMPARE(image.size(), QSize(468, 260));

    // A spot left of the 50-pixel text margin and near the bottom, where only the body shows.
    const QColor body = image.pixelColor(20, image.height() - 20);
    QCOMPARE(body, Panel());
    // The title bar's picture, bluish and unlike the body.
    const QColor bar = image.pixelColor(20, 18);
    // Row 18 is the middle of the 36-pixel title bar.
    QVERIFY2(bar != body && bar.blue() > bar.red() && bar.blue() > bar.green(), qPrintable(bar.name()));

    auto* info = box.findChild<QLabel*>(QStringLiteral("infoLabel"));
    QVERIFY(info->isVisible());
    QCOMPARE(info->text(), QString::fromLatin1(kRegionText));
    QVERIFY(InkPixels(image, AreaIn(&box, info)) > 200);

    // The title line is found by its text. It stays null when no label has that text, which the
    // check below counts as not visible.
    QLabel* titleLine = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Notice"))
            titleLine = label;
    }
    QCOMPARE(titleLine && titleLine->isVisible(), withTitle);
    if (withTitle)
        QVERIFY(InkPixels(image, AreaIn(&box, titleLine)) > 20);

    QPushButton* ok = Button(box, "pushButton_continue");
    const QRect okArea = AreaIn(&box, ok);
    // Ten pixels in from the left at mid-height lies on the button's fill, away from its short
    // text.
    QVERIFY2(IsViolet(image.pixelColor(okArea.left() + 10, okArea.center().y())),
             qPrintable(image.pixelColor(okArea.left() + 10, okArea.center().y()).name()));
    QVERIFY(InkPixels(image, okArea) > 10);

    QPushButton* cancel = Button(box, "pushButton_cancel");
    QCOMPARE(cancel->isVisible(), withCancel);
    if (withCancel) {
        const QRect cancelArea = AreaIn(&box, cancel);
        // The same spot on Cancel shows the body's colour: the button has an outline but no fill.
        QCOMPARE(image.pixelColor(cancelArea.left() + 10, cancelArea.center().y()), Panel());
        QVERIFY(InkPixels(image, cancelArea) > 10);
        // Cancel stands to the left of Continue without overlapping it.
        QVERIFY(cancelArea.right() < okArea.left());
    }
}

// Makes the QApplication that widgets need and runs the private slots. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestZQMessageBox)
#include "tst_zqmessagebox.moc"
