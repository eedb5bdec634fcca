/*
 * Checks how CButtonWidget answers the mouse and how a style sheet draws it by its `state`
 * property. The mouse cases send made-up events to a card and count or list the signals that
 * follow. The drawing case puts three cards on one page, grabs it and compares single pixels with
 * the sheet's colours. Functions ending in _data supply the rows for the test whose name they
 * extend.
 */
#include "CButtonWidget.h"
#include "TempAppFolder.h"
#include "TestPaths.h"

#include <QDir>
#include <QStyle>
#include <QtTest>

namespace {

// The folder is made on demand, because QImage::save() does not create missing folders.
QString RenderDir()
{
    const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/pages")).absolutePath();
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestButtonWidget : public QObject
{
    Q_OBJECT

private slots:
    void pressEmitsClicked_data();
    void pressEmitsClicked();
    void enterAndLeave_data();
    void enterAndLeave();
    void unhandledPressGoesToTheParent();
    void styleSheetPaintsItByProperty();
};

void TestButtonWidget::pressEmitsClicked_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left") << int(Qt::LeftButton) << 1;
    QTest::newRow("right") << int(Qt::RightButton) << 0;
    QTest::newRow("middle") << int(Qt::MiddleButton) << 0;
}

void TestButtonWidget::pressEmitsClicked()
{
    QFETCH(int, button);
    QFETCH(int, clicks);
    CButtonWidget card;
    card.resize(100, 80);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy clicked(&card, &CButtonWidget::clicked);
    QTest::mousePress(&card, Qt::MouseButton(button), Qt::NoModifier, QPoint(10, 10));
    // On the press, before any release.
    QCOMPARE(clicked.count(), clicks);
    // The point lies far outside the 100 by 80 card. The count must not move: a release adds no
    // second click, and releasing elsewhere does not take the first one back.
    QTest::mouseRelease(&card, Qt::MouseButton(button), Qt::NoModifier, QPoint(500, 500));
    QCOMPARE(clicked.count(), clicks);
}

void TestButtonWidget::enterAndLeave_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void TestButtonWidget::enterAndLeave()
{
    QFETCH(bool, enabled);
    CButtonWidget card;
    card.setEnabled(enabled);
    QStringList order;
    connect(&card, &CButtonWidget::mouseEnter, this, [&order] { order << QStringLiteral("enter"); });
    connect(&card, &CButtonWidget::mouseLeave, this, [&order] { order << QStringLiteral("leave"); });
    connect(&card, &CButtonWidget::signalUpdate, this, [&order] { order << QStringLiteral("update"); });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    // Sent directly, so the real cursor plays no part and the slots have filled `order` before the
    // next line runs.
    QApplication::sendEvent(&card, &enter);
    QApplication::sendEvent(&card, &leave);
    // A disabled card still reports enter and leave but asks for no update, so four entries shrink
    // to two.
    if (enabled)
        QCOMPARE(order, (QStringList{"enter", "update", "leave", "update"}));
    else
        QCOMPARE(order, (QStringList{"enter", "leave"}));
}

void TestButtonWidget::unhandledPressGoesToTheParent()
{
    // The card reacts to the press, then lets it go on like a plain widget.
    QWidget page;
    page.resize(200, 200);
    auto* card = new CButtonWidget(&page);
    card->setGeometry(20, 20, 100, 100);
    int pagePresses = 0;
    struct CPressCounter : QObject
    {
        int* count;
        explicit CPressCounter(int* c)
            : count(c)
        {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*count;
            // False lets the event go on to the page; the filter only counts. It sits on the page
            // and not on the card, so it sees a press on the card only when the card passes it up
            // to its parent.
            return false;
        }
    } counter(&pagePresses);
    page.installEventFilter(&counter);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy clicked(card, &CButtonWidget::clicked);
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(pagePresses, 1);
    QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

void TestButtonWidget::styleSheetPaintsItByProperty()
{
    QWidget page;
    page.setObjectName(QStringLiteral("page"));
    page.setStyleSheet(QStringLiteral("#page { background: #000000; }"
                                      "#card[state=\"normal\"] { background: #204080; border-radius: 10px; }"
                                      "#card[state=\"hover\"] { background: #7B5CFF; border-radius: 10px; }"
                                      "#card[state=\"pressed\"] { background: #3D7BFF; border-radius: 10px; }"));
    // Room for three cards of 100 with gaps of 10: 3 * 110 + 10 = 340, the cards starting at x =
    // 10, 120 and 230.
    page.resize(3 * 110 + 10, 120);
    const QStringList states{"normal", "hover", "pressed"};
    QList<CButtonWidget*> cards;
    for (int i = 0; i < states.size(); ++i) {
        auto* card = new CButtonWidget(&page);
        // The cards share one object name, so only the `state` property decides which of the
        // sheet's rules applies.
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(10 + i * 110, 10, 100, 100);
        cards << card;
    }
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int i = 0; i < states.size(); ++i) {
        // As the home page does: set the property, then re-polish so the rule applies at once.
        cards[i]->setProperty("state", states[i]);
        page.style()->unpolish(cards[i]);
        page.style()->polish(cards[i]);
    }
    const QImage image = page.grab().toImage();
    QVERIFY(image.save(RenderDir() + QStringLiteral("/cardbutton.png")));
    // The middle of each card: 10 + 50 = 60, then 110 further for each next one.
    QCOMPARE(image.pixelColor(60, 60), QColor(0x20, 0x40, 0x80));
    QCOMPARE(image.pixelColor(170, 60), QColor(0x7B, 0x5C, 0xFF));
    QCOMPARE(image.pixelColor(280, 60), QColor(0x3D, 0x7B, 0xFF));
    // The rounded corner shows the page behind.
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::black));
}

QTEST_MAIN(TestButtonWidget)
#include "tst_buttonwidget.moc"
