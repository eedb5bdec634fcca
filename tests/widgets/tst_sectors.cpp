/*
 * Tests two widgets that show a value as a sector of a circle: CIcoSector paints a cover and
 * leaves the sector clear, CLabelSector draws the sector itself. The tests set range, direction
 * and value, render the widget into a transparent image and measure it by sampling points around a
 * circle instead of comparing whole pictures. One table of rows drives both widgets, so their
 * fractions have to agree. The last test makes a contact sheet for a person to look at.
 */
#include "CIcoSector.h"
#include "CLabelSector.h"
#include "ContactSheet.h"
#include "WidgetTestSkin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QtTest>

#include <cmath>

namespace {

// Opaque, so a covered pixel is well above the alpha limit in Painted().
const QColor kCover(0x7B, 0x5C, 0xFF);

// The image is sized in device pixels: a 40 x 40 widget at ratio 2 gives 80 x 80. DrawChildren
// without DrawWindowBackground keeps the window's own background out, which would otherwise fill
// the areas that must stay transparent.
QImage Render(QWidget& widget)
{
    QImage image(widget.size() * widget.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(widget.devicePixelRatioF());
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool Painted(const QImage& image, qreal x, qreal y)
{
    // x and y are widget coordinates; the ratio turns them into pixels, so the same sample points
    // hold on a scaled screen.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio)).alpha() > 128;
}

// The painted share of a circle of the given radius around the centre, sampled every degree,
// and where the painted part lies: clockwise from twelve o'clock.
struct STCoverage
{
    double share = 0;
    bool right = false; // three o'clock painted
    bool left = false;  // nine o'clock painted
};

STCoverage Sample(const QImage& image, QPointF centre, qreal radius)
{
    STCoverage coverage;
    int painted = 0;
    for (int degree = 0; degree < 360; ++degree) {
        // The half degree keeps the samples off the exact edges at twelve, three, six and nine
        // o'clock: degree 0 looks at 89.5 degrees, just right of twelve. The sine is subtracted
        // below because y grows downwards in an image.
        const double angle = (90 - degree - 0.5) * M_PI / 180;
        if (Painted(image, centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle)))
            ++painted;
    }
    coverage.share = painted / 360.0;
    coverage.right = Painted(image, centre.x() + radius, centre.y());
    coverage.left = Painted(image, centre.x() - radius, centre.y());
    return coverage;
}

} // namespace

class TestSectors : public QObject
{
    Q_OBJECT

private slots:
    void coverage_data();
    void coverage();
    void emptyRangeWaitsForTheNextRepaint();
    void newWidgetsDrawLittle();
    void labelSquareFollowsTheWidth_data();
    void labelSquareFollowsTheWidth();
    void ringWidthZero();
    void contactSheet();
};

// Rows: range, value, reverse; then the share of the turn the icon's mask leaves clear and
// where the clear part lies.
void TestSectors::coverage_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<uint>("value");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<double>("clear");
    QTest::addColumn<QString>("clearSide"); // "right", "left", "" (none or both)

    QTest::newRow("0, 100, 0") << 0 << 100 << 0u << true << 0.0 << "";
    QTest::newRow("0, 100, 50") << 0 << 100 << 50u << true << 0.5 << "right";
    QTest::newRow("0, 100, 50 reverse off") << 0 << 100 << 50u << false << 0.5 << "left";
    QTest::newRow("0, 100, 100") << 0 << 100 << 100u << true << 1.0 << "";
    QTest::newRow("0, 100, 150") << 0 << 100 << 150u << true << 1.0 << "";
    // The fraction is value / maximum, not the distance from the minimum: 20 of 100 gives 0.2
    // although the value sits at the minimum. Below the minimum, as in the next row, it drops to
    // 0.
    QTest::newRow("20, 100, 20") << 20 << 100 << 20u << true << 0.2 << "";
    QTest::newRow("20, 100, 10") << 20 << 100 << 10u << true << 0.0 << "";
    // An empty range counts as full whatever the value: in the next row 7 is below 30 and still
    // gives 1.
    QTest::newRow("0, 0, 40") << 0 << 0 << 40u << true << 1.0 << "";
    QTest::newRow("30, 30, 7") << 30 << 30 << 7u << true << 1.0 << "";
    // -1 compares as the largest unsigned number: value 50 is below that minimum.
    QTest::newRow("-1, 100, 50 unsigned") << -1 << 100 << 50u << true << 0.0 << "";
}

void TestSectors::coverage()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(uint, value);
    QFETCH(bool, reverse);
    QFETCH(double, clear);
    QFETCH(QString, clearSide);

    CIcoSector icon;
    icon.resize(40, 40);
    icon.SetBrush(QBrush(kCover));
    icon.SetRange(minimum, maximum);
    icon.SetReverse(reverse);
    icon.SetValue(value);
    QCOMPARE(icon.GetFraction(), float(clear));
    const STCoverage covered = Sample(Render(icon), QPointF(20, 20), 12);
    // The icon is painted where the sector is not, so the share is turned round: for 20 of 100
    // about 0.8 is covered. The 0.03 lets some 10 of the 360 samples differ at the sector's edges.
    QVERIFY2(qAbs((1 - covered.share) - clear) < 0.03, qPrintable(QString::number(covered.share)));
    if (clearSide == QLatin1String("right"))
        QVERIFY(!covered.right && covered.left);
    else if (clearSide == QLatin1String("left"))
        QVERIFY(covered.right && !covered.left);

    // The label's sector is the same share, drawn instead of cleared.
    CLabelSector label;
    label.resize(40, 40);
    label.SetRange(minimum, maximum);
    label.SetReverse(reverse);
    label.SetValue(value);
    QCOMPARE(label.GetFraction(), float(clear));
    // Radius 10 stays well inside the ring at radius 18, which would otherwise count as painted.
    const STCoverage drawn = Sample(Render(label), QPointF(20, 20), 10);
    QVERIFY2(qAbs(drawn.share - clear) < 0.03, qPrintable(QString::number(drawn.share)));
    if (clearSide == QLatin1String("right"))
        QVERIFY(drawn.right && !drawn.left);
    else if (clearSide == QLatin1String("left"))
        QVERIFY(!drawn.right && drawn.left);
}

void TestSectors::emptyRangeWaitsForTheNextRepaint()
{
    CLabelSector label;
    label.resize(40, 40);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    label.SetRange(10, 10);
    label.SetValue(5);
    // The fraction follows the setters at once, but the angle is still the old one. No events run
    // between the setters and these checks, so no paint can have come in between.
    QCOMPARE(label.GetFraction(), 1.f);
    QCOMPARE(label.GetAngle(), 0.f);
    // Paints before it returns, which needs the visible window from above; the angle then becomes
    // a full turn.
    label.repaint();
    QCOMPARE(label.GetAngle(), -360.f);
}

void TestSectors::newWidgetsDrawLittle()
{
    CIcoSector icon;
    icon.resize(40, 40);
    QCOMPARE(icon.GetFraction(), 0.f);
    QCOMPARE(icon.GetInnerRect(), QRectF(0, 0, 40, 40));
    const QImage iconImage = Render(icon);
    // Stricter than Painted(): even a faintly tinted pixel fails here.
    QCOMPARE(WidgetTestSkin::CountPixels(iconImage, iconImage.rect(), [](const QColor& c) { return c.alpha() > 0; }),
             0);

    CLabelSector label;
    label.resize(40, 40);
    QCOMPARE(label.GetFraction(), 0.f);
    const QImage labelImage = Render(label);
    // The ring at radius 18 only; nothing inside.
    QVERIFY(Sample(labelImage, QPointF(20, 20), 18).share > 0.95);
    QCOMPARE(Sample(labelImage, QPointF(20, 20), 10).share, 0.0);
    QCOMPARE(Sample(labelImage, QPointF(20, 20), 4).share, 0.0);
}

void TestSectors::labelSquareFollowsTheWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("margin");
    QTest::addColumn<QRect>("square");
    QTest::newRow("40 x 40") << QSize(40, 40) << 2.f << QRect(2, 2, 36, 36);
    // The side comes from the width alone: 60 - 2 * 2 = 56, more than the height of 40.
    QTest::newRow("60 x 40") << QSize(60, 40) << 2.f << QRect(2, 2, 56, 56);
    // The side is 40 - 2 * 3.7 = 32.6, cut to 32, and the corner 3.7 is cut to 3. Cutting the
    // margin before the subtraction would give 34.
    QTest::newRow("margin 3.7") << QSize(40, 40) << 3.7f << QRect(3, 3, 32, 32);
    // 10 - 2 * 8 is negative, so the side is held at 0.
    QTest::newRow("margin past the width") << QSize(10, 10) << 8.f << QRect(8, 8, 0, 0);
}

void TestSectors::labelSquareFollowsTheWidth()
{
    QFETCH(QSize, size);
    QFETCH(float, margin);
    QFETCH(QRect, square);
    CLabelSector label;
    label.resize(size);
    label.SetMargin(margin);
    // The image is not used; the render makes the label paint with the new size and margin before
    // the square is read.
    Render(label);
    QCOMPARE(label.GetSquare(), square);
}

void TestSectors::ringWidthZero()
{
    CLabelSector label;
    label.resize(40, 40);
    label.SetRingWidth(0);
    label.SetBrush(QBrush(QColor(0x26, 0x26, 0x3A)));
    // No range is set, so this also relies on a new label's range making 25 a quarter turn.
    label.SetValue(25);
    const QImage image = Render(label);
    // Disc everywhere inside; white only in the quarter sector, none on the edge elsewhere.
    const qreal ratio = image.devicePixelRatio();
    auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
    // 12 right and 5 up is about 67 degrees clockwise from twelve, inside the 90 of the quarter;
    // the next point lies straight across the centre.
    QCOMPARE(at(20 + 12, 20 - 5).lightness() > 200, true); // inside the quarter, right of twelve
    QVERIFY(at(20 - 12, 20 + 5).lightness() < 80);         // disc, left of centre
    QVERIFY(at(20 - 17.5, 20).lightness() < 80);           // where a ring would be
    // A transparent pixel is dark by lightness too, so the alpha shows that the disc really
    // reaches this point.
    QVERIFY(at(20 - 17.5, 20).alpha() > 128);
}

void TestSectors::contactSheet()
{
    using namespace WidgetTestSkin;
    const QPixmap icon(TestPaths::SourcePath(QStringLiteral("resources/bin/skin/PictureNormal/MainView/logo.png")));
    QVERIFY(!icon.isNull());

    CContactSheet sheet(6);
    for (bool reverse : {true, false}) {
        for (uint value : {0u, 20u, 40u, 60u, 80u, 100u}) {
            // Lives for one pass and deletes its child widgets with it, so it has to be added to
            // the sheet before the pass ends.
            QWidget panel;
            panel.setAutoFillBackground(true);
            QPalette palette = panel.palette();
            palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x3A));
            panel.setPalette(palette);
            panel.resize(150, 64);
            auto* picture = new QLabel(&panel);
            picture->setGeometry(8, 8, 48, 48);
            picture->setPixmap(icon);
            picture->setScaledContents(true);
            // A child of the picture and of the same size, so the logo shows through the sector
            // that the cover leaves clear.
            auto* over = new CIcoSector(picture);
            over->setGeometry(0, 0, 48, 48);
            over->SetRadius(12);
            over->SetBrush(QBrush(QColor(0, 0, 0, 170)));
            over->SetReverse(reverse);
            over->SetValue(value);
            auto* label = new CLabelSector(&panel);
            label->setGeometry(80, 12, 40, 40);
            label->SetBrush(QBrush(QColor(0x7B, 0x5C, 0xFF, 90)));
            label->SetReverse(reverse);
            label->SetValue(value);
            sheet.Add(&panel, QStringLiteral("%1 %2").arg(value).arg(reverse ? QStringLiteral("clockwise")
                                                                             : QStringLiteral("anticlockwise")));
        }
    }
    const QString path = RenderDir() + QLatin1Char('/') + SheetName(QStringLiteral("sectors"));
    QVERIFY(sheet.Save(path));
    qInfo("rendered %s", qPrintable(path));
}

QTEST_MAIN(TestSectors)
#include "tst_sectors.moc"
