// The rounded image painter and widget, checked on rendered pictures: the shape, the
// scaling and crop, and the fall-back to the skin's default picture.
#include "CRoundedImage.h"
#include "CRoundedImagePath.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QModelIndex>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <memory>

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

namespace {

const QColor kRed(220, 30, 40);
const QColor kBlue(20, 40, 230);
const QColor kGreen(30, 200, 60);

bool Near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance && a.alpha() > 230;
}

QImage Filled(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Two colours side by side (or one above the other).
QImage Halves(const QSize& size, const QColor& first, const QColor& second, Qt::Orientation orientation)
{
    QImage image = Filled(size, first);
    QPainter painter(&image);
    if (orientation == Qt::Horizontal)
        painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), second);
    else
        painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), second);
    return image;
}

// Noise compresses badly, so a cut PNG misses most of its picture data.
QByteArray NoisyPng(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed | 0xff000000u);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Paints the painter into a transparent canvas.
QImage Render(CRoundedImagePath& path, const QSize& canvas)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    path.Draw(&painter, QStyleOptionViewItem(), QModelIndex());
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestRoundedImage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CTempAppFolder> m_app;

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString relative = QStringLiteral("pictures/") + name;
        [&] { QVERIFY(m_app->writeFile(relative, bytes)); }();
        return m_app->path(relative);
    }
    QString DefaultFile() const
    {
        return m_app->path(QStringLiteral("app/skin/PictureNormal/MainView/defaultImage.png"));
    }

private slots:
    void init()
    {
        m_app.reset(new CTempAppFolder);
        QVERIFY(m_app->isValid());
        QVERIFY(m_app->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    }
    void cleanup() { m_app.reset(); }

    void defaultPictureOfTheSkin()
    {
        QCOMPARE(CRoundedImagePath::DefaultImagePath(), DefaultFile());
        QVERIFY(!QImage(DefaultFile()).isNull());
    }

    // The outline: transparent outside each rounded corner, the picture inside.
    void cornersTransparentCentrePainted()
    {
        CRoundedImagePath path;
        path.SetImage(Filled(QSize(50, 50), kRed));
        path.SetRect(QRect(0, 0, 100, 120));
        QCOMPARE(path.GetShapeRect(), QRectF(0, 0, 100, 120));
        const QImage image = Render(path, QSize(100, 120));
        image.save(WidgetTestSkin::RenderDir() + QStringLiteral("/rounded-image-red.png"));
        for (const QPoint& corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 119), QPoint(99, 119)})
            QVERIFY2(qAlpha(image.pixel(corner)) == 0,
                     qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        // Each corner rounds by half its size: 10, 30, 20, 25 across.
        QCOMPARE(qAlpha(image.pixel(97, 2)), 0);       // outside the top-right corner's 15-pixel radius
        QVERIFY(Near(image.pixelColor(6, 6), kRed));   // the top-left rounds only by 5
        QVERIFY(Near(image.pixelColor(50, 60), kRed)); // the centre
        QVERIFY(Near(image.pixelColor(50, 0), kRed));  // a straight edge is painted to the border
        QVERIFY(Near(image.pixelColor(0, 60), kRed));
    }

    // The shape rectangle grows until the corners fit and the drawing is squeezed back into
    // the target; the target's position is honoured.
    void growsAndSqueezesIntoTheTarget()
    {
        CRoundedImagePath path;
        path.SetImage(Filled(QSize(10, 10), kRed));
        path.SetRect(QRect(20, 30, 40, 40));
        QCOMPARE(path.GetShapeRect(), QRectF(0, 0, 45, 55));
        QCOMPARE(path.GetTargetRect(), QRectF(20, 30, 40, 40));
        const QImage image = Render(path, QSize(100, 100));
        QVERIFY(Near(image.pixelColor(40, 50), kRed));
        for (const QPoint& outside : {QPoint(19, 50), QPoint(61, 50), QPoint(40, 29), QPoint(40, 71)})
            QCOMPARE(qAlpha(image.pixel(outside)), 0);
    }

    // The picture covers the shape anchored at its top-left: the overhang right or below is cut.
    void leftAnchoredCrop_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<QColor>("cut");
        QTest::newRow("wide: left half") << Halves(QSize(200, 100), kRed, kBlue, Qt::Horizontal) << kRed << kBlue;
        QTest::newRow("tall: top half") << Halves(QSize(100, 200), kGreen, kBlue, Qt::Vertical) << kGreen << kBlue;
        QTest::newRow("small wide, scaled up") << Halves(QSize(20, 10), kRed, kBlue, Qt::Horizontal) << kRed << kBlue;
    }
    void leftAnchoredCrop()
    {
        QFETCH(QImage, picture);
        QFETCH(QColor, shown);
        QFETCH(QColor, cut);
        CRoundedImagePath path;
        path.SetImage(picture);
        path.SetRect(QRect(0, 0, 100, 100));
        const QImage image = Render(path, QSize(100, 100));
        int shownPixels = 0;
        int cutPixels = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                shownPixels += Near(image.pixelColor(x, y), shown) ? 1 : 0;
                cutPixels += Near(image.pixelColor(x, y), cut, 60) ? 1 : 0;
            }
        }
        QVERIFY2(shownPixels > 9000, qPrintable(QString::number(shownPixels)));
        QVERIFY2(cutPixels < 100, qPrintable(QString::number(cutPixels))); // a smoothing seam at most
    }

    // What Load holds for each kind of file: its own picture, or the skin's default one.
    void fallBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("own");
        QTest::newRow("valid") << "valid" << true;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("empty path") << "empty" << false;
        QTest::newRow("truncated") << "truncated" << false;
        QTest::newRow("not an image") << "text" << false;
        QTest::newRow("empty file") << "zero" << false;
        QTest::newRow("too many pixels") << "huge" << false;
        QTest::newRow("a folder") << "folder" << false;
    }
    void fallBack()
    {
        QFETCH(QString, kind);
        QFETCH(bool, own);
        QString file;
        if (kind == QLatin1String("valid"))
            file = Write(QStringLiteral("ok.png"), Png(Filled(QSize(30, 30), kRed)));
        else if (kind == QLatin1String("missing"))
            file = m_app->path(QStringLiteral("pictures/none.png"));
        else if (kind == QLatin1String("truncated")) {
            const QByteArray whole = NoisyPng(QSize(120, 120));
            file = Write(QStringLiteral("cut.png"), whole.left(whole.size() / 2));
        } else if (kind == QLatin1String("text"))
            file = Write(QStringLiteral("page.png"), "<html>404 Not Found</html>");
        else if (kind == QLatin1String("zero"))
            file = Write(QStringLiteral("zero.png"), QByteArray(""));
        else if (kind == QLatin1String("huge"))
            file =
                Write(QStringLiteral("wide.png"), Png(Filled(QSize(CRoundedImagePath::kMaxPictureSide + 1, 1), kRed)));
        else if (kind == QLatin1String("folder")) {
            file = m_app->path(QStringLiteral("pictures/dir.png"));
            QVERIFY(QDir().mkpath(file));
        }

        CRoundedImagePath path;
        // A picture held before must never survive a failed read.
        path.SetImage(Filled(QSize(30, 30), kGreen));
        path.Load(file);
        QCOMPARE(path.GetImagePath(), own ? file : DefaultFile());
        const QImage expected = own ? Filled(QSize(30, 30), kRed) : QImage(DefaultFile());
        QCOMPARE(path.GetImage().size(), expected.size());
        QCOMPARE(path.GetImage().pixelColor(7, 7), expected.pixelColor(7, 7));

        path.SetRect(QRect(0, 0, 80, 80));
        const QImage image = Render(path, QSize(80, 80));
        QVERIFY(!Near(image.pixelColor(40, 40), kGreen));
        QVERIFY(qAlpha(image.pixel(40, 40)) > 0);
    }

    // Without a default picture nothing is held: never the previous card's portrait.
    void nothingRatherThanAnotherPortrait()
    {
        QVERIFY(QFile::remove(DefaultFile()));
        CRoundedImagePath path;
        path.SetImage(Filled(QSize(30, 30), kRed));
        path.SetRect(QRect(0, 0, 60, 60));
        QVERIFY(Near(Render(path, QSize(60, 60)).pixelColor(30, 30), kRed));

        path.Load(m_app->path(QStringLiteral("pictures/none.png")));
        QVERIFY(path.GetImage().isNull());
        path.SetRect(QRect(0, 0, 60, 60));
        const QImage image = Render(path, QSize(60, 60));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);

        // A fresh painter draws nothing at all.
        CRoundedImagePath fresh;
        fresh.Load(QString());
        fresh.SetRect(QRect(0, 0, 60, 60));
        QCOMPARE(qAlpha(Render(fresh, QSize(60, 60)).pixel(30, 30)), 0);
    }

    // SetImage and SetData: a null image or unreadable bytes show the default picture.
    void imagesAndBytes()
    {
        const QImage defaultImage(DefaultFile());
        CRoundedImagePath path;
        path.SetImage(QImage());
        QCOMPARE(path.GetImagePath(), DefaultFile());
        QCOMPARE(path.GetImage().size(), defaultImage.size());

        path.SetData(Png(Filled(QSize(12, 12), kBlue)));
        QCOMPARE(path.GetImage().size(), QSize(12, 12));
        path.SetData("not a picture");
        QCOMPARE(path.GetImage().size(), defaultImage.size());
        path.SetData(Png(Filled(QSize(12, 12), kBlue)));
        path.SetData(QByteArray());
        QCOMPARE(path.GetImage().size(), defaultImage.size());
    }

    // Only SetRect turns the picture into the texture: a new picture shows after the next one.
    void textureMadeBySetRect()
    {
        CRoundedImagePath path;
        path.SetImage(Filled(QSize(30, 30), kRed));
        path.SetRect(QRect(0, 0, 60, 60));
        path.SetImage(Filled(QSize(30, 30), kBlue));
        QVERIFY(Near(Render(path, QSize(60, 60)).pixelColor(30, 30), kRed));
        path.SetRect(QRect(0, 0, 60, 60));
        QVERIFY(Near(Render(path, QSize(60, 60)).pixelColor(30, 30), kBlue));
    }

    // SetRadius changes the corners on the current shape rectangle without refitting.
    void setRadius()
    {
        CRoundedImagePath path;
        path.SetImage(Filled(QSize(30, 30), kRed));
        path.SetRect(QRect(0, 0, 100, 100));
        path.SetRadius(0, 0, 0, 80);
        QCOMPARE(path.GetShapeRect(), QRectF(0, 0, 100, 100));
        const QImage image = Render(path, QSize(100, 100));
        QVERIFY(Near(image.pixelColor(0, 0), kRed));
        QVERIFY(Near(image.pixelColor(99, 0), kRed));
        QCOMPARE(qAlpha(image.pixel(96, 96)), 0);
    }

    // The widget: the same shape with its own corners; an unreadable file keeps the picture.
    void widget()
    {
        CRoundedImage widget;
        widget.resize(200, 160);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(widget.GetShapeRect(), QRectF(0, 0, 200, 160));
        widget.SetImagePath(Write(QStringLiteral("w.png"), Png(Filled(QSize(40, 40), kRed))));
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(WidgetTestSkin::RenderDir() + QStringLiteral("/rounded-image-widget.png"));
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(198, 158)), 0);
        QVERIFY(Near(image.pixelColor(100, 80), kRed));

        widget.SetImagePath(m_app->path(QStringLiteral("pictures/none.png")));
        QCOMPARE(widget.GetImage().size(), QSize(40, 40));

        widget.resize(50, 50); // smaller than the corners allow
        QTRY_COMPARE_WITH_TIMEOUT(widget.size(), QSize(50, 50), kWaitMs);
        QCOMPARE(widget.GetShapeRect(), QRectF(0, 0, 130, 110));
    }
};

QTEST_MAIN(TestRoundedImage)
#include "tst_roundedimage.moc"
