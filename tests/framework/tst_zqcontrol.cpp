/*
 * Drives the styled dialog, the draggable strip and the title frame as a user would, through modal
 * loops, button clicks and mouse events. Each test builds its own widgets on the stack and lets
 * Qt's parent ownership delete the children, so no state passes from one test to the next.
 * Anything that has to happen while exec() is running is queued on a zero timer beforehand.
 */
#include "ZQStyleDialog.h"
#include "ZQStyleWidget.h"
#include "ZQStyleWidgetTitle.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestZQControl : public QObject
{
    Q_OBJECT

private slots:
    void dialogRunsModallyAndCloses();
    void setWindowFlagsKeepsAWindow();
    void translucentDialogPaintsRoundedPanel();
    void titleIsAFrameWithCloseButton();
    void titleCloseButtonClosesItsWindow();
    void draggingMovesTheWindow();
};

void TestZQControl::dialogRunsModallyAndCloses()
{
    ZQStyleDialog dialog;
    QVERIFY(dialog.isWindow());
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    bool wasModal = false;
    // Queued before exec() because that call blocks: the callback then runs inside the dialog's
    // own event loop, while the dialog is modal. Its close() is also what lets exec() return.
    QTimer::singleShot(0, &dialog, [&]() {
        wasModal = QApplication::activeModalWidget() == &dialog;
        dialog.close();
    });
    dialog.exec();
    QVERIFY(wasModal);
    QVERIFY(!dialog.isVisible());
}

void TestZQControl::setWindowFlagsKeepsAWindow()
{
    QWidget parent;
    ZQStyleDialog dialog(&parent);
    // With a parent, the window type bits decide whether the dialog is a window of its own. Here
    // they come along through windowFlags().
    dialog.setWindowFlags(dialog.windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint);
    QVERIFY(dialog.isWindow());
    QVERIFY(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
    // Flags without a window type would make it a child widget; it stays a dialog.
    dialog.setWindowFlags(Qt::FramelessWindowHint);
    QVERIFY(dialog.isWindow());
    QCOMPARE(dialog.windowType(), Qt::Dialog);
}

void TestZQControl::translucentDialogPaintsRoundedPanel()
{
    ZQStyleDialog dialog;
    dialog.setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = dialog.palette();
    // The panel must be painted in the palette's Window colour, so the test sets one and looks for
    // it at (100, 60), the middle of 200 by 120.
    palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x3A));
    dialog.setPalette(palette);
    dialog.resize(200, 120);
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.pixelColor(100, 60), QColor(0x26, 0x26, 0x3A));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corner
}

void TestZQControl::titleIsAFrameWithCloseButton()
{
    QWidget window;
    auto* title = new ZQStyleWidgetTitle(&window);
    QVERIFY(qobject_cast<QFrame*>(title));
    QVERIFY(qobject_cast<ZQStyleWidget*>(title));
    QPushButton* close = title->findChild<QPushButton*>(QStringLiteral("btn_close"));
    QVERIFY(close);
    QCOMPARE(close, title->GetCloseButton());
    // The window is never shown, so isVisible() would be false either way; isVisibleTo() tells
    // whether the button itself is hidden.
    QVERIFY(close->isVisibleTo(title));
    title->HideCloseButton();
    QVERIFY(!close->isVisibleTo(title));
    title->ShowCloseButton();
    QVERIFY(close->isVisibleTo(title));
}

void TestZQControl::titleCloseButtonClosesItsWindow()
{
    ZQStyleDialog dialog;
    auto* title = new ZQStyleWidgetTitle(&dialog);
    title->setObjectName(QStringLiteral("frame_title"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTimer::singleShot(0, title->GetCloseButton(), &QPushButton::click);
    dialog.exec();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestZQControl::draggingMovesTheWindow()
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* strip = new ZQStyleWidget(&window);
    strip->setGeometry(0, 0, 300, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint before = window.pos();
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A move carries no causing button but does carry the left button as held. From the press at
    // (10, 10) to (40, 30) the window must travel (30, 20).
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), strip->mapToGlobal(QPoint(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    QCOMPARE(window.pos(), before + QPoint(30, 20));

    // With dragging switched off, the same press and a move by (50, 50) must leave the window
    // where the first drag put it.
    strip->setEnabledMouseDrag(nullptr, false);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent again(QEvent::MouseMove, QPointF(60, 60), strip->mapToGlobal(QPoint(60, 60)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &again);
    QCOMPARE(window.pos(), before + QPoint(30, 20));
}

QTEST_MAIN(TestZQControl)
#include "tst_zqcontrol.moc"
