/*
 * Checks the progress bar through its getters and by drawing it into an image and sampling colours
 * at chosen points. The main test compares the computed filled width with what is painted, row by
 * row from a table. The last test only makes sure that a sheet of sample bars is saved, for a
 * person to look at.
 */
#include "CProgressBar.h"
#include "ContactSheet.h"
#include "WidgetTestSkin.h"

#include <QImage>
#include <QtTest>

namespace {

// Each two of these colours differ by 255 in at least one channel, far beyond the tolerances used,
// so one cannot pass for another.
const QColor kTrack(0xFF, 0xFF, 0xFF);
const QColor kStart(0x00, 0x00, 0xFF);
const QColor kEnd(0xFF, 0x00, 0x00);

// The colour at a point given in widget coordinates, whatever the screen's scale.
QColor At(const QImage& image, qreal x, qreal y)
{
    // On a screen with ratio 2, the point (6, 5) is read from pixel (12, 10).
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

// Each channel is judged by itself: with tolerance 40, (255, 40, 0) is near pure red and (255, 41,
// 0) is not.
bool Near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QImage Render(CProgressBar& bar)
{
    // Sized in device pixels: a bar of 200 by 10 at ratio 2 needs 400 by 20. Setting the ratio on
    // the image lets the bar still paint in widget coordinates.
    QImage image(bar.size() * bar.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(bar.devicePixelRatioF());
    // A new QImage has undefined contents. Black is none of the sampled colours, so a spot the bar
    // left unpainted fails the check.
    image.fill(Qt::black);
    bar.render(&image);
    return image;
}

} // namespace

class TestProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void fill_data();
    void fill();
    void trackBrushShowsAtTheNextRepaint();
    void contactSheet();
};

void TestProgressBar::defaults()
{
    CProgressBar bar;
    QCOMPARE(bar.value(), 24);
    QCOMPARE(bar.GetBackgroundBrush().color(), QColor(Qt::red));
    QCOMPARE(bar.GetStartColor(), QColor(Qt::blue));
    QCOMPARE(bar.GetEndColor(), QColor(Qt::black));
}

// Each row: range, value (or reset), and the filled width on a 200-pixel bar; the picture is
// sampled left of and right of that width.
void TestProgressBar::fill_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value"); // INT_MIN: reset()
    QTest::addColumn<int>("filled");
    QTest::newRow("0 of 100") << 0 << 100 << 0 << 0;
    QTest::newRow("reset") << 0 << 100 << INT_MIN << 0;
    QTest::newRow("half") << 0 << 100 << 50 << 100;
    QTest::newRow("full") << 0 << 100 << 100 << 200;
    // 150 is refused and the bar keeps its initial 24, which fills 24 / 100 of 200 pixels, that is
    // 48.
    QTest::newRow("outside the range is ignored") << 0 << 100 << 150 << 48;
    QTest::newRow("busy range 0..0") << 0 << 0 << 0 << 0;
    // Value over maximum would be 1 here, a full bar, yet a range without extent must show
    // nothing.
    QTest::newRow("equal ends 50..50") << 50 << 50 << 50 << 0;
    // value / maximum is -inf: not a number the bar can fill.
    QTest::newRow("maximum 0 below a negative minimum") << -100 << 0 << -50 << 0;
}

void TestProgressBar::fill()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, filled);

    CProgressBar bar;
    bar.resize(200, 10);
    bar.SetBackgroundBrush(QBrush(kTrack));
    bar.SetGradientColor(kStart, kEnd);
    // The range comes before the value, because a value outside the current range is ignored: -50
    // needs -100 to 0 in place first.
    bar.setRange(minimum, maximum);
    if (value == INT_MIN)
        bar.reset();
    else
        bar.SetProgressValue(value);
    QCOMPARE(bar.FilledWidth(), filled);

    const QImage image = Render(bar);
    const qreal mid = 5;
    if (filled == 0) {
        // The samples at 6 and 193 lie equally far from the two ends of pixels 0 to 199.
        QVERIFY2(Near(At(image, 6, mid), kTrack), qPrintable(At(image, 6, mid).name()));
        QVERIFY(Near(At(image, 100, mid), kTrack));
        QVERIFY(Near(At(image, 193, mid), kTrack));
        return;
    }
    // The gradient spans exactly the filled part: the start colour at its left end, the end
    // colour at its right end, the track beyond.
    QVERIFY2(Near(At(image, 6, mid), kStart, 60), qPrintable(At(image, 6, mid).name()));
    // For a filled width of 100 this samples x = 98, and the track is sampled at 103. The wider
    // tolerance allows for the gradient's progress: at x = 6 of 48 it has already moved by about
    // 32 of 255.
    QVERIFY2(Near(At(image, filled - 2, mid), kEnd, 60), qPrintable(At(image, filled - 2, mid).name()));
    // A full bar has no track left, and filled + 3 would be 203, outside the image.
    if (filled < 196)
        QVERIFY2(Near(At(image, filled + 3, mid), kTrack), qPrintable(At(image, filled + 3, mid).name()));
}

void TestProgressBar::trackBrushShowsAtTheNextRepaint()
{
    CProgressBar bar;
    bar.resize(100, 8);
    // With nothing filled, the middle of the bar shows the bare track.
    bar.SetProgressValue(0);
    bar.SetBackgroundBrush(QBrush(Qt::green));
    QVERIFY(Near(At(Render(bar), 50, 4), QColor(Qt::green)));
}

void TestProgressBar::contactSheet()
{
    CContactSheet sheet(1);
    const QList<int> values{0, 5, 24, 50, 75, 100};
    for (int value : values) {
        // The bar is destroyed at the end of each round, so the sheet must not need it after Add()
        // returns.
        CProgressBar bar;
        bar.resize(320, 7);
        bar.SetBackgroundBrush(QBrush(QColor(QStringLiteral("#FFFFFF"))));
        bar.SetGradientColor(QColor(QStringLiteral("#68C4FF")), QColor(QStringLiteral("#F242D4")));
        bar.SetProgressValue(value);
        sheet.Add(&bar, QStringLiteral("height 7, value %1").arg(value));
    }
    CProgressBar thin;
    thin.resize(320, 4);
    thin.SetBackgroundBrush(QBrush(QColor(0x3A, 0x3A, 0x4C)));
    thin.SetGradientColor(QColor(0x7B, 0x5C, 0xFF), QColor(0x3D, 0x7B, 0xFF));
    thin.SetProgressValue(60);
    sheet.Add(&thin, QStringLiteral("height 4, value 60"));
    const QString path = WidgetTestSkin::RenderDir() + QLatin1Char('/') + SheetName(QStringLiteral("progressbar"));
    QVERIFY(sheet.Save(path));
    qInfo("rendered %s", qPrintable(path));
}

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
