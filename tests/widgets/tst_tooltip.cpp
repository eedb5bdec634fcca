// The tooltip bubble: one instance, never the cause of a main window, fitted to each text,
// placed by the cursor, hidden (not destroyed) by a close; and its picture.
#include "CSingleton.h"
#include "CToolTip.h"
#include "MainView.h"
#include "WidgetTestSkin.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPointer>
#include <QtTest>

class TestToolTip : public QObject
{
    Q_OBJECT

private slots:
    void oneInstanceWithoutAMainWindow()
    {
        QWidget someone;
        CToolTip* first = CToolTip::GetInstance(nullptr);
        QVERIFY(first);
        QCOMPARE(CToolTip::GetInstance(&someone), first);
        QCOMPARE(CToolTip::Existing(), first);
        // No main window existed, so none was made and the bubble has no parent.
        QCOMPARE(CSingleton<MainView>::Existing(), nullptr);
        QCOMPARE(first->parentWidget(), nullptr);
    }

    void showTipPlacesAndFits()
    {
        CToolTip* tip = CToolTip::GetInstance(nullptr);
        QCursor::setPos(300, 200);
        tip->ShowTip(QStringLiteral("A rather long file name for the bubble.mp3"));
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->Text(), QString("A rather long file name for the bubble.mp3"));
        QCOMPARE(tip->pos(), QPoint(280, 220));
        auto* label = tip->findChild<QLabel*>();
        QVERIFY(tip->width() >= label->fontMetrics().horizontalAdvance(tip->Text()));
        const int wide = tip->width();
        // A new text while shown: moved to the cursor, fitted again.
        QCursor::setPos(100, 50);
        tip->ShowTip(QStringLiteral("Hi"));
        QCOMPARE(tip->pos(), QPoint(80, 70));
        QVERIFY(tip->width() < wide);
    }

    // Near a screen's edge the bubble stays on the screen, whole.
    void staysOnTheScreen_data()
    {
        QTest::addColumn<QString>("edge");
        QTest::newRow("right") << "right";
        QTest::newRow("bottom") << "bottom";
        QTest::newRow("bottom right corner") << "corner";
        QTest::newRow("top left corner") << "topleft";
    }
    void staysOnTheScreen()
    {
        QFETCH(QString, edge);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint cursor;
        if (edge == "right")
            cursor = QPoint(area.right() - 10, area.center().y());
        else if (edge == "bottom")
            cursor = QPoint(area.center().x(), area.bottom() - 5);
        else if (edge == "corner")
            cursor = area.bottomRight() - QPoint(3, 3);
        else
            cursor = area.topLeft();
        CToolTip* tip = CToolTip::GetInstance(nullptr);
        QCursor::setPos(cursor);
        tip->ShowTip(QStringLiteral("A very long voice name that runs on and on past any edge.mp3"));
        QVERIFY(tip->isVisible());
        QVERIFY2(
            area.contains(tip->geometry()),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(tip->x()).arg(tip->y()).arg(tip->width()).arg(tip->height())));
        if (edge == "bottom" || edge == "corner")
            QVERIFY(tip->geometry().bottom() < cursor.y()); // above the cursor, not over it
        tip->hide();
    }

    // Wherever the bubble goes, its arrow points at the cursor: on its top edge below the
    // cursor, on its bottom edge above it, moved along when the bubble slides left. (Where
    // nothing is in the way, the arrow stays at the left end: render() below.)
    void arrowPointsAtTheCursor_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("above");
        QTest::newRow("slid left at the right edge") << "right" << false;
        QTest::newRow("above the cursor at the bottom") << "bottom" << true;
        QTest::newRow("above and slid in the corner") << "corner" << true;
    }
    void arrowPointsAtTheCursor()
    {
        QFETCH(QString, where);
        QFETCH(bool, above);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint cursor = QPoint(area.right() - 60, area.center().y());
        if (where == "bottom")
            cursor = QPoint(area.center().x(), area.bottom() - 5);
        else if (where == "corner")
            cursor = area.bottomRight() - QPoint(40, 3);
        CToolTip* tip = CToolTip::GetInstance(nullptr);
        QCursor::setPos(cursor);
        tip->ShowTip(QStringLiteral("A very long voice name that runs on past the edge.mp3"));
        QCOMPARE(tip->geometry().bottom() < cursor.y(), above);
        if (where == "right" || where == "corner")
            QVERIFY(tip->x() < cursor.x() - 20); // it did slide left

        QImage image(tip->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        tip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        if (where == "corner")
            QVERIFY(image.save(WidgetTestSkin::RenderDir() + QStringLiteral("/tooltip_bubble_above.png")));
        // The arrow is what is painted outside the 25 px body: above it or below it.
        const auto inked = [&image](int top, int bottom) {
            QList<int> xs;
            for (int y = top; y <= bottom; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) > 128)
                        xs.append(x);
                }
            }
            return xs;
        };
        const QList<int> onTop = inked(3, 7);
        const QList<int> onBottom = inked(image.height() - 8, image.height() - 4);
        const QList<int> arrow = above ? onBottom : onTop;
        QVERIFY2(!arrow.isEmpty(), "no arrow on the edge towards the cursor");
        QVERIFY2((above ? onTop : onBottom).isEmpty(), "an arrow on the edge away from the cursor");
        const int middle =
            tip->x()
            + (*std::min_element(arrow.begin(), arrow.end()) + *std::max_element(arrow.begin(), arrow.end())) / 2;
        QVERIFY2(qAbs(middle - cursor.x()) <= 8,
                 qPrintable(QStringLiteral("arrow at x %1, cursor at x %2").arg(middle).arg(cursor.x())));
        tip->hide();
    }

    void closeOnlyHides()
    {
        QPointer<CToolTip> tip = CToolTip::GetInstance(nullptr);
        tip->ShowTip(QStringLiteral("x"));
        tip->close();
        QCoreApplication::processEvents();
        QVERIFY(tip);
        QVERIFY(!tip->isVisible());
        tip->ShowTip(QStringLiteral("again"));
        QVERIFY(tip->isVisible());
        QCOMPARE(CToolTip::GetInstance(nullptr), tip.data());
        tip->hide();
    }

    // The bubble: a dark body 25 px high from y 10, an arrow above its left end, nothing else
    // (the cursor away from the screen's edges).
    void render()
    {
        CToolTip* tip = CToolTip::GetInstance(nullptr);
        QCursor::setPos(300, 200);
        tip->ShowTip(QStringLiteral("Anna_My first cover.mp3"));
        QImage image(tip->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        tip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString out = WidgetTestSkin::RenderDir() + QStringLiteral("/tooltip_bubble.png");
        QVERIFY(image.save(out));
        qInfo("bubble rendered to %s", qPrintable(out));
        const QColor body(54, 52, 73);
        QCOMPARE(image.pixelColor(25, 7), body);
        QCOMPARE(image.pixelColor(tip->width() - 20, 30), body);
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
        QCOMPARE(qAlpha(image.pixel(tip->width() - 20, 5)), 0);
        QCOMPARE(qAlpha(image.pixel(tip->width() / 2, 37)), 0);
        QVERIFY(WidgetTestSkin::InkPixels(image, QRect(5, 10, tip->width() - 10, 25)) > 20);
        tip->hide();
    }
};

QTEST_MAIN(TestToolTip)
#include "tst_tooltip.moc"
