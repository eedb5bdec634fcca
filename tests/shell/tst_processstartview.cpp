/*
 * Tests the splash window CProcessStartView: the language it picks, the texts and layout that
 * follow from it, its progress, its shared instance and its picture. The tests share one temporary
 * application folder, where WriteLanguage() places the language file that a splash reads while it
 * is built; cleanup() deletes the file so that one test's choice does not reach the next. Settings
 * and skin are loaded once, before the first test. The choice by system locale runs in a child
 * process of this same binary, and the last test paints several languages onto one image for
 * viewing.
 */
#include "CExeInfoConfig.h"
#include "CProcessStartView.h"
#include "CProgressBar.h"
#include "TempAppFolder.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"
#include "ZQFileVersion.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The version this test binary reports, as the program's own marker does.
ZQ_DEFINE_FILE_VERSION("1.0.0.1");

namespace {

// Finds labels by object name. The version and the tagline share the name NormalTextLbl, so
// callers tell them apart by position: version at 0, tagline at 1.
QList<QLabel*> Labels(QWidget& splash, const char* name)
{
    return splash.findChildren<QLabel*>(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a slot from the one with the
// same name plus _data. systemLocaleChild() is a slot too so that it can be named on the command
// line; in an ordinary run it skips itself.
class TestProcessStartView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void language_data();
    void language();
    void systemLocaleWithoutAFile();
    void namedPipeIsNotRead();
    void oversizedFileIsNotAName();
    void systemLocaleChild();
    void layout();
    void arabicRightAlignsVersionAndTagline();
    void localizedTexts_data();
    void localizedTexts();
    void rightsNotice();
    void instanceIsForgottenWhenDeleted();
    void pictureLoads();
    void progress();
    void contactSheet();

private:
    bool WriteLanguage(const QByteArray& content);
    // Owned by this class from initTestCase() to cleanupTestCase(), so it outlives the splashes
    // that the tests build on the stack.
    CTempAppFolder* m_pApp = nullptr;
};

// Writes the bytes as given, with no line break added, because the whole content counts as the
// name. The file has to be in place before the splash is built or GetLanguage() is called.
bool TestProcessStartView::WriteLanguage(const QByteArray& content)
{
    return m_pApp->writeFile(QStringLiteral("app/language/language"), content);
}

// Each step needs the one before: the files are copied, then the configuration is loaded, then the
// skin is set up from the copied folder. A failing QVERIFY returns at once, and Qt Test then runs
// none of the test functions.
void TestProcessStartView::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_pApp->copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
    QVERIFY(
        m_pApp->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    CExeInfoConfig::GetInstance()->Load();
    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->addQss(QStringLiteral("MainView.qss"), true);
    QVERIFY(info->InitSkin(true, m_pApp->path(QStringLiteral("app/skin"))));
}

void TestProcessStartView::cleanupTestCase()
{
    delete m_pApp;
}

// Runs after each data row as well. Tests that wrote no file are fine, since removing a missing
// file just returns false.
void TestProcessStartView::cleanup()
{
    QFile::remove(m_pApp->path(QStringLiteral("app/language/language")));
}

// The name and the text are checked apart because they can part ways: "German\n" is returned with
// its line break, but in that form it matches no table entry, so the label shows the English
// "Loading...".
void TestProcessStartView::language_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("loading");
    QTest::newRow("German") << QByteArray("German") << "German"
                            << "Laden...";
    QTest::newRow("German and a line break") << QByteArray("German\n") << "German\n"
                                             << "Loading...";
    QTest::newRow("Latin, not in the table") << QByteArray("Latin") << "Latin"
                                             << "Loading...";
    QTest::newRow("Korean") << QByteArray("Korean") << "Korean" << QStringLiteral("로드중…");
    // The literal is split after \xA7 because a hex escape swallows the hex digits that follow it,
    // and the "a" of "ais" is one.
    QTest::newRow("UTF-8 name") << QByteArray("Fran\xC3\xA7"
                                              "ais")
                                << QStringLiteral("Français") << "Loading...";
}

void TestProcessStartView::language()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, language);
    QFETCH(QString, loading);
    QVERIFY(WriteLanguage(file));
    QCOMPARE(CProcessStartView::GetLanguage(), language);
    // The braces are needed: with round brackets the line would declare a function taking a
    // function, not a splash.
    CProcessStartView splash{QString()};
    const QList<QLabel*> loadingLabels = Labels(splash, "loadingLbl");
    QCOMPARE(loadingLabels.size(), 1);
    QCOMPARE(loadingLabels.first()->text(), loading);
}

// Without the file the system locale decides; the locale is fixed per process, so a child
// process runs with LANG=fr_FR.UTF-8 and no LC_ALL or LC_MESSAGES.
void TestProcessStartView::systemLocaleWithoutAFile()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries inside the loop does not disturb it.
    // LANGUAGE goes as well, because it can outrank LANG.
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANGUAGE"))
            env.remove(name);
    }
    env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    // The offscreen platform lets the child create widgets without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CANTORA_SPLASH_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A slot name as argument makes the child run that slot alone, with initTestCase() and
    // cleanupTestCase() around it.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("systemLocaleChild")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // Exit code 0 is not proof enough, since a skipped test gives it too. The line printed at the
    // end of systemLocaleChild() shows that its checks were reached and passed.
    QVERIFY2(output.contains("French rows"), output.constData());
}

// A named pipe in the file's place is never opened: opening it would wait for a writer. A
// writer offers "German" for a while; reading it would show the pipe was opened.
void TestProcessStartView::namedPipeIsNotRead()
{
    const QString path = m_pApp->path(QStringLiteral("app/language/language"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // mkfifo() fails when the path already exists, so a leftover file has to go first.
    QFile::remove(path);
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    std::atomic<bool> stop{false};
    // Opening a pipe for writing with O_NONBLOCK fails while nobody reads it, so the writer tries
    // up to 300 times at 10 ms steps, about three seconds in all. If GetLanguage() did open the
    // pipe, this thread would supply "German" and close its end, so the test would fail with a
    // message instead of hanging.
    std::thread writer([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, "German", 6);
                Q_UNUSED(written)
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const QString language = CProcessStartView::GetLanguage();
    // The thread is stopped and joined before the checks: a failing check returns from the
    // function, and destroying a std::thread that is still joinable ends the program.
    stop = true;
    writer.join();
    QFile::remove(path);
    QVERIFY2(language != QLatin1String("German"), "the pipe was opened and read");
    QCOMPARE(language, QLocale::languageToString(QLocale::system().language()));
}

// A file far larger than any language name is not taken as one.
void TestProcessStartView::oversizedFileIsNotAName()
{
    // The 8198 bytes start with a valid name followed by spaces, so cutting the content short and
    // trimming it would give "German". The expected result is the same as with no file.
    QVERIFY(WriteLanguage("German" + QByteArray(8192, ' ')));
    QCOMPARE(CProcessStartView::GetLanguage(), QLocale::languageToString(QLocale::system().language()));
}

void TestProcessStartView::systemLocaleChild()
{
    if (qEnvironmentVariableIsEmpty("CANTORA_SPLASH_CHILD"))
        QSKIP("runs in the child process of systemLocaleWithoutAFile");
    // A language file would decide instead of the locale, so its absence is confirmed first.
    QVERIFY(!QFile::exists(m_pApp->path(QStringLiteral("app/language/language"))));
    QCOMPARE(CProcessStartView::GetLanguage(), QStringLiteral("French"));
    CProcessStartView splash{QString()};
    QCOMPARE(Labels(splash, "loadingLbl").first()->text(), QStringLiteral("Chargement en cours..."));
    qInfo("French rows");
}

void TestProcessStartView::layout()
{
    QVERIFY(WriteLanguage("English"));
    CProcessStartView splash{QString()};
    // A new splash reports 10 while its bar, checked further down, stands at 5. The two agree once
    // SetProgress() has been called, as progress() shows.
    QCOMPARE(splash.GetProgress(), 10);
    QCOMPARE(splash.cursor().shape(), Qt::BusyCursor);

    QLabel* logo = splash.findChild<QLabel*>(QStringLiteral("LogoImageLbl"));
    QVERIFY(logo);
    QCOMPARE(logo->size(), QSize(72, 72));
    QCOMPARE(logo->parentWidget(), static_cast<QWidget*>(&splash));
    QLabel* name = splash.findChild<QLabel*>(QStringLiteral("productNameLbl"));
    // The product name has no text here, yet its minimum size still reserves its place in the
    // layout.
    QVERIFY(name && name->text().isEmpty());
    QCOMPARE(name->minimumSize(), QSize(91, 127));

    const QList<QLabel*> normal = Labels(splash, "NormalTextLbl");
    QCOMPARE(normal.size(), 2);
    QCOMPARE(normal.at(0)->text(), QStringLiteral("Version : V1.0.0"));
    QCOMPARE(normal.at(1)->text(), QStringLiteral("Best AI Music Tools & AI Cover"));

    auto* bar = splash.findChild<CProgressBar*>(QStringLiteral("StartProgress"));
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 5);
    QCOMPARE(bar->height(), 7);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->GetBackgroundBrush().color(), QColor(QStringLiteral("#FFFFFF")));
    QCOMPARE(bar->GetStartColor(), QColor(QStringLiteral("#68C4FF")));
    QCOMPARE(bar->GetEndColor(), QColor(QStringLiteral("#F242D4")));
    QCOMPARE(Labels(splash, "loadingLbl").first()->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    QCOMPARE(splash.layout()->contentsMargins(), QMargins(70, 90, 70, 40));
}

void TestProcessStartView::arabicRightAlignsVersionAndTagline()
{
    QVERIFY(WriteLanguage("Arabic"));
    CProcessStartView splash{QString()};
    const QList<QLabel*> normal = Labels(splash, "NormalTextLbl");
    QCOMPARE(normal.size(), 2);
    QCOMPARE(normal.at(0)->text(), QStringLiteral("الإصدار : V1.0.0"));
    for (QLabel* label : normal)
        QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignRight));
    QCOMPARE(Labels(splash, "loadingLbl").first()->alignment(), Qt::AlignHCenter | Qt::AlignTop);

    // The Arabic splash still exists at this point. The German one reads the new file while it is
    // built, which shows that the alignment follows the language and is not fixed.
    QVERIFY(WriteLanguage("German"));
    CProcessStartView german{QString()};
    for (QLabel* label : Labels(german, "NormalTextLbl"))
        QVERIFY(!(label->alignment() & Qt::AlignRight));
}

void TestProcessStartView::localizedTexts_data()
{
    // 0 is the word for "version", 1 the rights notice and 2 the loading text. Kind 1 has its own
    // test, rightsNotice(), because its text holds the current year. The rows with 3 and -1 expect
    // an empty string, even for a known language.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("version, English") << 0 << "English"
                                      << "Version";
    QTest::newRow("version, ChineseTW") << 0 << "ChineseTW" << QStringLiteral("版本");
    QTest::newRow("version, Japanese") << 0 << "Japanese" << QStringLiteral("バージョン");
    QTest::newRow("version, Thai") << 0 << "Thai" << QStringLiteral("เวอร์ชัน");
    QTest::newRow("version, Portuguese") << 0 << "Portuguese" << QStringLiteral("Versão");
    QTest::newRow("loading, Chinese") << 2 << "Chinese" << QStringLiteral("加载中...");
    QTest::newRow("loading, ChineseTW") << 2 << "ChineseTW" << QStringLiteral("載入中...");
    QTest::newRow("loading, Korean") << 2 << "Korean" << QStringLiteral("로드중…");
    QTest::newRow("loading, Arabic") << 2 << "Arabic" << QStringLiteral("جارى التحميل...");
    QTest::newRow("loading, Dutch") << 2 << "Dutch" << QStringLiteral("Bezig met laden...");
    QTest::newRow("loading, Swedish") << 2 << "Swedish" << QStringLiteral("Läser in...");
    // An unknown name falls back to English. The lookup respects case, so "german" in the next row
    // misses the German entry too.
    QTest::newRow("loading, unknown") << 2 << "Klingon"
                                      << "Loading...";
    QTest::newRow("loading, lower case") << 2 << "german"
                                         << "Loading...";
    QTest::newRow("unknown kind") << 3 << "English"
                                  << "";
    QTest::newRow("negative kind") << -1 << "German"
                                   << "";
}

void TestProcessStartView::localizedTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QCOMPARE(CProcessStartView::GetLocalizedText(kind, language), text);
    // Adding a language to the table, or taking one out, means changing this number.
    QCOMPARE(CProcessStartView::Languages().size(), 14);
    // The Korean loading text ends in one ellipsis character, not three dots.
    QCOMPARE(CProcessStartView::GetLocalizedText(2, QStringLiteral("Korean")).right(1), QString(QChar(0x2026)));
}

void TestProcessStartView::rightsNotice()
{
    const QString brand = CExeInfoConfig::GetInstance()->GetValue(CExeInfoConfig::INI_FILE_BRAND_NAME);
    // contains() is true for an empty string, so without this check a missing brand name would let
    // the loop below pass unnoticed.
    QVERIFY(!brand.isEmpty());
    const QString year = QString::number(QDate::currentDate().year());
    for (const QString& language : CProcessStartView::Languages()) {
        const QString notice = CProcessStartView::GetLocalizedText(1, language);
        QVERIFY2(notice.contains(QStringLiteral("©")) && notice.contains(year) && notice.contains(brand),
                 qPrintable(notice));
        // A percent sign left in the text would point to a placeholder that was not filled in.
        QVERIFY2(!notice.contains(QLatin1Char('%')), qPrintable(notice));
    }
    // "Latin" is not in the table, so the notice falls back to English as the other texts do.
    QCOMPARE(CProcessStartView::GetLocalizedText(1, QStringLiteral("Latin")),
             CProcessStartView::GetLocalizedText(1, QStringLiteral("English")));
}

// GetInstance() creates the splash on demand and returns the same one until it is deleted; the
// caller does the deleting. QPointer turns null when its object goes, which makes the deletion
// visible here.
void TestProcessStartView::instanceIsForgottenWhenDeleted()
{
    QPointer<CProcessStartView> first = CProcessStartView::GetInstance();
    QVERIFY(first);
    QCOMPARE(CProcessStartView::GetInstance(), first.data());
    // The splash was made on the skin's start picture.
    QVERIFY(first->pixmap().width() >= 600);
    delete first.data();
    CProcessStartView* second = CProcessStartView::GetInstance();
    QVERIFY(second);
    // The two addresses are not compared, because the new splash may be placed where the old one
    // was. That the pointer became null is the dependable sign.
    QVERIFY(!first);
    QCOMPARE(CProcessStartView::GetInstance(), second);
    delete second;
}

void TestProcessStartView::pictureLoads()
{
    const QString path = TestPaths::BinPath(QStringLiteral("skin/PictureNormal/MainView/startBackgroud.png"));
    const QPixmap picture(path);
    QVERIFY2(!picture.isNull(), qPrintable(path));
    // Large enough for the whole layout.
    QVERIFY(WriteLanguage("English"));
    CProcessStartView splash(path);
    QCOMPARE(splash.pixmap().size(), picture.size());
    // Measured for English alone; contactSheet() checks the label widths in other languages.
    const QSize needed = splash.layout()->minimumSize();
    QVERIFY2(needed.width() <= picture.width() && needed.height() <= picture.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(needed.width()).arg(needed.height())));

    // A missing picture still gives a splash of a usable size.
    CProcessStartView fallback(m_pApp->path(QStringLiteral("app/missing.png")));
    QVERIFY(fallback.pixmap().width() >= 600);
}

void TestProcessStartView::progress()
{
    CProcessStartView splash{QString()};
    splash.SetProgress(60);
    QCOMPARE(splash.GetProgress(), 60);
    // Both the stored value and the visible bar have to follow one call.
    QCOMPARE(splash.findChild<CProgressBar*>(QStringLiteral("StartProgress"))->value(), 60);
}

// Shows one splash per language, checks its labels, grabs it and paints the six grabs with
// captions onto one sheet. No pixels are compared: the automatic part is the label checks, and the
// saved image is for a person to look at.
void TestProcessStartView::contactSheet()
{
    const QString path = TestPaths::BinPath(QStringLiteral("skin/PictureNormal/MainView/startBackgroud.png"));
    const QStringList languages{QStringLiteral("English"),  QStringLiteral("German"), QStringLiteral("Arabic"),
                                QStringLiteral("Japanese"), QStringLiteral("Korean"), QStringLiteral("Thai")};
    QList<QPair<QString, QPixmap>> tiles;
    for (const QString& language : languages) {
        QVERIFY(WriteLanguage(language.toUtf8()));
        CProcessStartView splash(path);
        splash.SetProgress(45);
        splash.show();
        // Label sizes are settled once the window is shown, so the checks below wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        tiles.append({language, splash.grab()});
        // Every label shows within the splash, none cut off at its edges.
        for (QLabel* label : splash.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            // A label narrower than its size hint would cut off its text, which is the risk with
            // longer translations.
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(language + QLatin1Char(' ') + label->text()));
            // geometry() is relative to the label's parent, so this comparison is meaningful for
            // labels placed directly on the splash.
            QVERIFY(splash.rect().contains(label->geometry()));
        }
    }
    const int columns = 3;
    // grab() returns device pixels, while the sheet is laid out in logical ones: a grab 1200
    // pixels wide at ratio 2 counts as 600.
    const QSize tile = tiles.first().second.size() / tiles.first().second.devicePixelRatio();
    const int caption = 22;
    // The 2 is a fixed number of rows, enough for six languages in three columns; a seventh would
    // be painted below the edge. With tiles 600 wide the sheet is 3 * 612 + 12 = 1848 wide.
    QImage sheet(QSize(columns * (tile.width() + 12) + 12, 2 * (tile.height() + caption + 12) + 12),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x12, 0x12, 0x18));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (int i = 0; i < tiles.size(); ++i) {
        // The index fills the rows from left to right: 4 gives column 1 and row 1, so with tiles
        // 600 wide x is 12 + 612 = 624.
        const int x = 12 + (i % columns) * (tile.width() + 12);
        const int y = 12 + (i / columns) * (tile.height() + caption + 12);
        painter.drawText(QRect(x, y, tile.width(), caption), Qt::AlignLeft | Qt::AlignVCenter, tiles[i].first);
        painter.drawPixmap(QPoint(x, y + caption), tiles[i].second);
    }
    // Painting has to end before the image is saved.
    painter.end();
    const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/commonwidgets")).absolutePath();
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/splash.png");
    QVERIFY(sheet.save(file));
    qInfo("rendered %s", qPrintable(file));
}

QTEST_MAIN(TestProcessStartView)
#include "tst_processstartview.moc"
