/*
 * Checks a round progress ring through its public calls, its value signal and the pixels it
 * paints. Most pixel checks follow one path: dress a ring with fixed pens and colours, set a range
 * and a value, paint it into an image prefilled with a known background, then sample points or
 * count changed pixels. The animation tests instead run the event loop and watch the signal, the
 * current value and the lifetime of the animation object. The last test saves a sheet of tiles for
 * a person to look at. Each test builds its own ring, so no state passes between them.
 */
#include "CRoundProgressBar.h"
#include "ContactSheet.h"
#include "WidgetTestSkin.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The four colours lie far apart so that a tolerance can tell them from each other: arc and ring
// differ by 207 in red and 160 in green, well over the default tolerance of 50 in Near. A new
// colour must keep that distance.
const QColor kBackground(0x10, 0x10, 0x18);
const QColor kArc(0xFF, 0x30, 0x30);
const QColor kRing(0x30, 0xD0, 0x30);
const QColor kText(0xFF, 0xFF, 0xFF);

// Takes widget coordinates and scales them to device pixels, because pixelColor ignores the
// image's pixel ratio. At ratio 2 the point (28, 3.5) reads pixel (56, 7); fractions are cut off,
// not rounded.
QColor At(const QImage& image, qreal x, qreal y)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

// Compares channel by channel, so each one must lie within the tolerance by itself. Alpha plays no
// part.
bool Near(const QColor& a, const QColor& b, int tolerance = 50)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QImage Render(QWidget& widget)
{
    // The buffer is sized in device pixels and then told its ratio, so the widget still paints in
    // its own coordinates on a scaled screen.
    QImage image(widget.size() * widget.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget.devicePixelRatioF());
    image.fill(kBackground);
    // DrawChildren alone leaves out DrawWindowBackground. With that flag the widget's palette
    // colour would cover the fill, and Drawn would count the whole area as painted.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels of the area (widget coordinates) that differ from the background.
int Drawn(const QImage& image, const QRectF& area)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect device(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio),
                       int(area.height() * ratio));
    // The tolerance is only 12 here, so faint antialiased edges count as drawn too. The result is
    // in device pixels and grows with the square of the pixel ratio.
    return WidgetTestSkin::CountPixels(image, device, [](const QColor& c) { return !Near(c, kBackground, 12); });
}

// The mask's ring: 56 x 56, pens 5 / 5, square (3.5, 3.5, 49, 49).
void Dress(CRoundProgressBar& ring, int flags, float arcWidth = 5)
{
    ring.SetStartAngle(90, true);
    ring.SetPenWidths(arcWidth, 5);
    ring.SetArcColor(kArc);
    ring.SetRingColor(kRing);
    ring.SetTextColor(kText);
    QFont font(QStringLiteral("open sans"));
    font.setPixelSize(16);
    ring.SetFont(font);
    ring.SetShowFlags(flags);
    // A new ring reports its painting as hidden, as defaults() checks, so a test that samples
    // pixels has to enable it.
    ring.EnablePainting();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestRoundProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void geometryOfTheMasksRing();
    void rendered_data();
    void rendered();
    void unsafeNumbers_data();
    void unsafeNumbers();
    void animatedSetEmitsTargetThenSteps();
    void burstOfAnimatedSetsKeepsTheLastTarget();
    void plainSetStopsARunningAnimation();
    void destroyedMidAnimation();
    void contactSheet();
};

void TestRoundProgressBar::defaults()
{
    CRoundProgressBar ring(nullptr, 56, 48);
    QCOMPARE(ring.size(), QSize(56, 48));
    QCOMPARE(ring.GetShowFlags(), 6);
    QVERIFY(ring.IsPaintingHidden());
    QCOMPARE(ring.GetMinimum(), 0.f);
    QCOMPARE(ring.GetMaximum(), 100.f);
    QCOMPARE(ring.property("m_fCurrentValue").toFloat(), 0.f);
    QLabel* label = ring.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label && label->isHidden());
    ring.SetLabelText(QStringLiteral("42"));
    // The test asks isHidden, not isVisible: the ring itself is never shown here, so isVisible
    // would stay false even after the label is revealed.
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("42"));

    // Writing the property sets the value as a plain set does, with the signal.
    QSignalSpy spy(&ring, &CRoundProgressBar::SignalValue);
    QVERIFY(ring.setProperty("m_fCurrentValue", 33.f));
    QCOMPARE(ring.GetCurrentValue(), 33.f);
    QCOMPARE(spy.count(), 1);
}

void TestRoundProgressBar::geometryOfTheMasksRing()
{
    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, 15);
    Render(ring); // delivers the pending resize
    QCOMPARE(ring.CircleRect(), QRectF(3.5, 3.5, 49, 49));
    // The dot's point is the top of the circle: 3.5 + 49 / 2 = 28 across, and the square's upper
    // edge at 3.5.
    QCOMPARE(ring.DotPoint(), QPointF(28, 3.5));
    QCOMPARE(ring.minimumSize(), QSize(40, 40));
}

// Sampled on a 56 x 56 ring (square 3.5, 3.5, 49, 49; centre 28, 28; radius 24.5), clockwise
// from twelve o'clock.
void TestRoundProgressBar::rendered_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<float>("arcWidth");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("arcAt");  // clock hours where the arc shows, e.g. "3"
    QTest::addColumn<QString>("ringAt"); // clock hours where only the ring shows
    QTest::addColumn<QString>("text");   // empty: no text drawn
    QTest::addColumn<bool>("dot");

    // A quarter of the range is 90 degrees clockwise, so the arc ends right at 3 o'clock, while 6
    // and 9 still show the ring. Among the painted rows, text is expected just where the flags
    // contain 1.
    QTest::newRow("flags 6, 25") << 6 << 5.f << 0.f << 100.f << 25.f << false << "3"
                                 << "9,6" << QString() << false;
    QTest::newRow("hidden") << 15 << 5.f << 0.f << 100.f << 25.f << true << ""
                            << "" << QString() << false;
    // The same flags with two pen widths: int(2 / 3) is 0, so no dot is expected, while int(6 / 3)
    // gives a dot 2 wide.
    QTest::newRow("arc width 2, flag 8") << 10 << 2.f << 0.f << 100.f << 50.f << false << "3"
                                         << "9" << QString() << false;
    QTest::newRow("arc width 6, flag 8") << 10 << 6.f << 0.f << 100.f << 50.f << false << "3"
                                         << "9" << QString() << true;
    // The arc stops at a full circle, but the text keeps the real 150%.
    QTest::newRow("value 150") << 3 << 5.f << 0.f << 100.f << 150.f << false << "3,6,9,12"
                               << "" << QStringLiteral("150%") << false;
    // A range without width gives no arc, yet the text reads 100%: arc and text do not share one
    // fraction.
    QTest::newRow("range 50..50") << 3 << 5.f << 50.f << 50.f << 50.f << false << ""
                                  << "3,6,9" << QStringLiteral("100%") << false;
    // -50 is halfway from -100 to 0, so the arc covers the right half, while a maximum of 0 makes
    // the text 0%.
    QTest::newRow("maximum 0") << 3 << 5.f << -100.f << 0.f << -50.f << false << "3"
                               << "9" << QStringLiteral("0%") << false;
    QTest::newRow("value 75 with text") << 15 << 6.f << 0.f << 100.f << 75.f << false << "3,6,9"
                                        << "" << QStringLiteral("75%") << true;
}

void TestRoundProgressBar::rendered()
{
    QFETCH(int, flags);
    QFETCH(float, arcWidth);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(float, value);
    QFETCH(bool, hidden);
    QFETCH(QString, arcAt);
    QFETCH(QString, ringAt);
    QFETCH(QString, text);
    QFETCH(bool, dot);

    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, flags, arcWidth);
    ring.SetRange(minimum, maximum);
    // Comes after Dress, whose last step enables painting.
    if (hidden)
        ring.SetHiddenFlag(true);
    ring.SlotSetValue(value);
    const QImage image = Render(ring);

    if (hidden) {
        QCOMPARE(Drawn(image, QRectF(0, 0, 56, 56)), 0);
        return;
    }
    // Just inside the circle's line, clear of the round caps at twelve o'clock.
    auto clock = [](int hour) {
        // Turns a clock hour into a mathematical angle: 3 gives 0 degrees and the point (52.5,
        // 28), 12 gives -270 degrees and (28, 3.5). The sine is subtracted because y grows
        // downwards in the image.
        const double angle = (90 - hour * 30) * M_PI / 180;
        return QPointF(28 + 24.5 * std::cos(angle), 28 - 24.5 * std::sin(angle));
    };
    for (const QString& hour : arcAt.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QPointF p = clock(hour.toInt());
        QVERIFY2(Near(At(image, p.x(), p.y()), kArc),
                 qPrintable(hour + QLatin1Char(' ') + At(image, p.x(), p.y()).name()));
    }
    for (const QString& hour : ringAt.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QPointF p = clock(hour.toInt());
        QVERIFY2(Near(At(image, p.x(), p.y()), kRing),
                 qPrintable(hour + QLatin1Char(' ') + At(image, p.x(), p.y()).name()));
    }

    // This square holds nothing but text. Its corners are about 19.8 from the centre, and even a
    // pen of 6 reaches inwards only to 24.5 - 3 = 21.5.
    const QRectF centre(14, 14, 28, 28);
    if (text.isEmpty()) {
        QCOMPARE(Drawn(image, centre), 0);
    } else {
        QCOMPARE(ring.PercentText(), text);
        QVERIFY(Drawn(image, centre) > 20);
    }

    // The dot sits on the arc's start at twelve o'clock: white over the red arc.
    const int d = int(arcWidth / 3);
    const QPointF dotCentre(int(28 - arcWidth / 6) + d / 2.0, int(3.5 - arcWidth / 6) + d / 2.0);
    const QColor atDot = At(image, dotCentre.x(), dotCentre.y());
    // Comparing with the flag checks both cases: white where a dot is expected, and not white
    // where none is.
    QVERIFY2(Near(atDot, Qt::white, 60) == dot, qPrintable(atDot.name()));
}

void TestRoundProgressBar::unsafeNumbers_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<int>("span");
    QTest::addColumn<QString>("text");
    const float inf = std::numeric_limits<float>::infinity();
    // Spans are in sixteenths of a degree, the unit of Qt's arc drawing, and negative means
    // clockwise: a quarter turn is -90 * 16 = -1440 and a full circle is -5760.
    QTest::newRow("quarter") << 25.f << 100.f << -1440 << "25%";
    QTest::newRow("two turns") << 200.f << 100.f << -5760 << "200%";
    QTest::newRow("huge") << 1e30f << 100.f << -5760 << "1000000000%";
    QTest::newRow("infinite") << inf << 100.f << -5760 << "1000000000%";
    // A negative value turns the arc the other way, so the span is positive. It is held to one
    // turn, and the text to the same size of number as on the positive side.
    QTest::newRow("minus infinite") << -inf << 100.f << 5760 << "-1000000000%";
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 100.f << 0 << "0%";
    QTest::newRow("infinite maximum") << 50.f << inf << 0 << "0%";
    QTest::newRow("range 0..0") << 50.f << 0.f << 0 << "0%";
}

// Nothing reaches an int or a text unclamped; a full turn or more covers the circle.
void TestRoundProgressBar::unsafeNumbers()
{
    QFETCH(float, value);
    QFETCH(float, maximum);
    QFETCH(int, span);
    QFETCH(QString, text);
    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, 15);
    ring.SetRange(0, maximum);
    ring.SlotSetValue(value);
    QCOMPARE(ring.ArcSpan(), span);
    QCOMPARE(ring.PercentText(), text);
    QVERIFY(!Render(ring).isNull());
}

void TestRoundProgressBar::animatedSetEmitsTargetThenSteps()
{
    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, 15);
    QSignalSpy spy(&ring, &CRoundProgressBar::SignalValue);
    ring.SlotSetValue(80, true);
    QVERIFY(ring.RunningAnimation());
    QCOMPARE(ring.RunningAnimation()->duration(), 500);
    QCOMPARE(ring.RunningAnimation()->easingCurve().type(), QEasingCurve::OutQuad);
    QTRY_VERIFY_WITH_TIMEOUT(!ring.RunningAnimation(), 10000);

    // Three signals are the least that show the sequence: the target, one step and the final
    // value.
    QVERIFY2(spy.count() >= 3, qPrintable(QString::number(spy.count())));
    QCOMPARE(spy.first().first().toFloat(), 80.f);
    QCOMPARE(spy.last().first().toFloat(), 80.f);
    float previous = 0;
    // Leaves out the first signal, which already carries the target of 80, and the last one. What
    // lies between must climb from 0 without falling back or passing 80.
    for (int i = 1; i < spy.count() - 1; ++i) {
        const float step = spy.at(i).first().toFloat();
        QVERIFY2(step >= previous && step <= 80, qPrintable(QString::number(step)));
        previous = step;
    }
    QCOMPARE(ring.GetCurrentValue(), 80.f);
}

// Fifty sets arrive without the event loop turning, with targets from 2 to 100. Waiting for the
// child animations to reach zero covers both the stopped objects and the one that runs to its end.
void TestRoundProgressBar::burstOfAnimatedSetsKeepsTheLastTarget()
{
    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, 15);
    for (int i = 1; i <= 50; ++i)
        ring.SlotSetValue(float(i * 2), true);
    // Only the newest animation runs; the stopped ones are gone once the loop turns.
    QTRY_COMPARE_WITH_TIMEOUT(ring.findChildren<QPropertyAnimation*>().size(), 0, 10000);
    QCOMPARE(ring.GetCurrentValue(), 100.f);
    QVERIFY(!ring.RunningAnimation());
}

void TestRoundProgressBar::plainSetStopsARunningAnimation()
{
    CRoundProgressBar ring(nullptr, 56, 56);
    Dress(ring, 15);
    ring.SlotSetValue(90, true);
    // A QPointer turns null when its object is destroyed, so the wait below ends on the deletion
    // of the animation, not merely on its stop.
    QPointer<QPropertyAnimation> animation = ring.RunningAnimation();
    QVERIFY(animation);
    ring.SlotSetValue(10);
    QCOMPARE(ring.GetCurrentValue(), 10.f);
    QTRY_VERIFY_WITH_TIMEOUT(!animation, 10000);
    // Checked again after the event loop has run, because a late animation step would have moved
    // the value away from 10.
    QCOMPARE(ring.GetCurrentValue(), 10.f);
}

// Under AddressSanitizer a step written into the freed ring would stop the test here.
void TestRoundProgressBar::destroyedMidAnimation()
{
    auto* ring = new CRoundProgressBar(nullptr, 56, 56);
    Dress(*ring, 15);
    ring->show();
    int steps = 0;
    connect(ring, &CRoundProgressBar::SignalValue, this, [&steps] { ++steps; });
    ring->SlotSetValue(100, true);
    // The first signal is the target, so three signals mean that at least two steps have been
    // written and the animation is truly under way.
    QTRY_VERIFY_WITH_TIMEOUT(steps >= 3, 10000);
    QPointer<QPropertyAnimation> animation = ring->RunningAnimation();
    QVERIFY(animation);
    delete ring;
    // The animation must go together with the ring, without waiting for the event loop.
    QVERIFY(!animation);

    // Let the time the animation would have run pass.
    QVariantAnimation witness;
    // Lasts 100 ms longer than the ring's animation, so the event loop turns through the whole
    // time in which further steps would have come.
    witness.setDuration(CRoundProgressBar::kAnimationMs + 100);
    witness.setStartValue(0);
    witness.setEndValue(1);
    QSignalSpy finished(&witness, &QVariantAnimation::finished);
    witness.start();
    QVERIFY(finished.wait(10000));
    const int afterDelete = steps;
    QCoreApplication::processEvents();
    QCOMPARE(steps, afterDelete);
}

void TestRoundProgressBar::contactSheet()
{
    using namespace WidgetTestSkin;
    CContactSheet sheet(6);
    auto tile = [&sheet](int flags, float value, const QString& caption) {
        // The panel lives on the stack and owns the ring, so both are gone when the lambda
        // returns. The tile has to be added before that.
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x3A));
        panel.setPalette(palette);
        panel.resize(80, 80);
        auto* ring = new CRoundProgressBar(&panel, 56, 56);
        ring->move(12, 12);
        ring->SetStartAngle(90, true);
        ring->SetPenWidths(5, 5);
        ring->SetArcColor(QColor(255, 255, 255, 255));
        // The ring is partly transparent, so its shade on the sheet depends on the panel colour
        // behind it.
        ring->SetRingColor(QColor(255, 255, 255, 76));
        ring->SetTextColor(Qt::white);
        QFont font(QStringLiteral("open sans"));
        font.setPixelSize(16);
        ring->SetFont(font);
        ring->SetShowFlags(flags);
        ring->EnablePainting();
        ring->SlotSetValue(value);
        sheet.Add(&panel, caption);
    };
    for (int flags : {6, 15}) {
        for (float value : {0.f, 25.f, 50.f, 75.f, 100.f, 150.f})
            tile(flags, value, QStringLiteral("flags %1, %2").arg(flags).arg(double(value)));
    }

    // One frame mid-animation, from 0 towards 100.
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x3A));
    panel.setPalette(palette);
    panel.resize(80, 80);
    auto* ring = new CRoundProgressBar(&panel, 56, 56);
    ring->move(12, 12);
    Dress(*ring, 15);
    ring->SetArcColor(Qt::white);
    ring->SetRingColor(QColor(255, 255, 255, 76));
    panel.show();
    ring->SlotSetValue(100, true);
    QTRY_VERIFY_WITH_TIMEOUT(ring->GetCurrentValue() > 30, 10000);
    // Pausing holds the value still, so that the picture and the number in its caption belong to
    // the same moment.
    ring->RunningAnimation()->pause();
    sheet.Add(&panel, QStringLiteral("animating, %1").arg(double(ring->GetCurrentValue()), 0, 'f', 0));

    const QString path = RenderDir() + QLatin1Char('/') + SheetName(QStringLiteral("roundprogress"));
    // Only the saving is checked here; the look is left to a person, who finds the file by the
    // path printed below.
    QVERIFY(sheet.Save(path));
    qInfo("rendered %s", qPrintable(path));
}

QTEST_MAIN(TestRoundProgressBar)
#include "tst_roundprogressbar.moc"
