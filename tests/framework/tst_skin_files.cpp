/*
 * Checks a skin's source folder on disk: its style sheets are present and balanced, the images
 * they name exist, the image files load and the main view's sheet has its state rules. Sheets name
 * images through a placeholder, which is replaced here by the PictureNormal folder before the
 * lookup. The tests only read files and depend on no order.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtTest>

namespace {

// The build must define this macro as a string literal, since QStringLiteral takes nothing else.
const QString kSkin = QStringLiteral(FRAMEWORK_SKIN_SOURCE_DIR);
const QString kPlaceholder = QStringLiteral("@SKIN_IMAGE@");

// A file that cannot be opened reads as empty, so one check for empty text catches both cases.
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Like the image loaders: a name without a suffix is tried with each supported one.
bool ImageExists(const QString& path)
{
    if (QFileInfo(path).isFile())
        return true;
    // A name with a suffix is taken literally: a missing "a.png" is not tried as "a.png.svg".
    if (!QFileInfo(path).suffix().isEmpty())
        return false;
    // The list depends on the installed image plugins, so a format without its plugin is not
    // tried.
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        if (QFileInfo::exists(path + QLatin1Char('.') + QString::fromLatin1(format)))
            return true;
    }
    return false;
}

} // namespace

class TestSkinFiles : public QObject
{
    Q_OBJECT

private slots:
    void sheetsExist_data();
    void sheetsExist();
    void everyNamedImageExists();
    void imagesLoad();
    void mainViewButtonsHaveEveryState();
};

void TestSkinFiles::sheetsExist_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"ZQUIFramework.qss", "Feedback.qss", "ZQReview.qss", "LiveUpdate.qss", "MainView.qss"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSkinFiles::sheetsExist()
{
    QFETCH(QString, name);
    const QString text = ReadText(kSkin + QLatin1Char('/') + name);
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(name));
    // Balanced braces: a stray one makes Qt drop the rest of the sheet.
    QString withoutComments = text;
    // Braces in comments must not count. The lazy match stops at the first end mark, so rules
    // between two comments survive, and the option lets a comment span lines.
    withoutComments.remove(
        QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QCOMPARE(withoutComments.count(QLatin1Char('{')), withoutComments.count(QLatin1Char('}')));
}

void TestSkinFiles::everyNamedImageExists()
{
    // Captures what stands between the brackets, with or without double quotes.
    static const QRegularExpression kUrl(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
    int checked = 0;
    QDirIterator sheets(kSkin, {QStringLiteral("*.qss")}, QDir::Files);
    while (sheets.hasNext()) {
        const QString sheet = sheets.next();
        QRegularExpressionMatchIterator it = kUrl.globalMatch(ReadText(sheet));
        while (it.hasNext()) {
            const QString named = it.next().captured(1).trimmed();
            QVERIFY2(named.startsWith(kPlaceholder + QLatin1Char('/')),
                     qPrintable(QStringLiteral("%1: %2 is not under the skin's image folder").arg(sheet, named)));
            // Only the placeholder is dropped, its slash stays: "@SKIN_IMAGE@/a.png" becomes
            // "/PictureNormal/a.png" below the skin folder.
            const QString path = kSkin + QStringLiteral("/PictureNormal") + named.mid(kPlaceholder.size());
            QVERIFY2(ImageExists(path), qPrintable(QStringLiteral("%1 names a missing file: %2").arg(sheet, named)));
            ++checked;
        }
    }
    // Without this the test would pass when the folder or the pattern matched nothing.
    QVERIFY(checked > 10);
}

void TestSkinFiles::imagesLoad()
{
    QDirIterator images(kSkin, {QStringLiteral("*.svg"), QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
    int count = 0;
    while (images.hasNext()) {
        const QString path = images.next();
        // SVG files go straight to the renderer, so their check does not hang on an image plugin.
        if (path.endsWith(QLatin1String(".svg")))
            QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
        else
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        ++count;
    }
    QVERIFY(count > 0);
    // Files other parts of the program name directly.
    for (const char* file : {"MainView/logo.png", "MainView/MessBoxTip.png", "ZQCore/icon_close_hover.svg",
                             "ZQCore/icon_close_pressed.svg"})
        QVERIFY2(QFileInfo::exists(kSkin + QStringLiteral("/PictureNormal/") + QLatin1String(file)), file);
    // Asked for without a suffix, so any supported format will do.
    QVERIFY(ImageExists(kSkin + QStringLiteral("/PictureNormal/ZQCore/icon_close_normal")));
}

void TestSkinFiles::mainViewButtonsHaveEveryState()
{
    const QString sheet = ReadText(kSkin + QStringLiteral("/MainView.qss"));
    // The search is for literal text: even a changed quote or blank in a selector fails here.
    for (const char* rule :
         {"#btn_register[registered=\"true\"]", "#btn_register[registered=\"false\"]", "#btnMessage[read=\"true\"]",
          "#btnMessage[read=\"false\"]", "#DisCord", "#DisCord:hover", "#mask", "#centralWgt", "#content_stackedWgt"})
        QVERIFY2(sheet.contains(QLatin1String(rule)), rule);
}

QTEST_MAIN(TestSkinFiles)
#include "tst_skin_files.moc"
