// The uninstaller's languages: the built-in table and files, detection from the install
// folder's setting file or the locale, and translation with English as the fallback.
#include "CLanguageManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The order matters: tableHasEveryLanguage compares this list with the table position by position,
// so row 2 is ChineseTW and row 14 is Malaysian. Each name is also the base name of a file under
// :/res/language.
const QStringList kLanguages{QStringLiteral("English"),  QStringLiteral("Chinese"),    QStringLiteral("ChineseTW"),
                             QStringLiteral("Spanish"),  QStringLiteral("Italian"),    QStringLiteral("French"),
                             QStringLiteral("Japanese"), QStringLiteral("Portuguese"), QStringLiteral("Dutch"),
                             QStringLiteral("German"),   QStringLiteral("Korean"),     QStringLiteral("Arabic"),
                             QStringLiteral("Thai"),     QStringLiteral("Indonesian"), QStringLiteral("Malaysian"),
                             QStringLiteral("Swedish"),  QStringLiteral("Polish")};

// These constants are keys of the language files, so they must match the key text exactly. A
// mismatch makes the lookup in Values return an empty string.
const char kSeconds[] = "X seconds remaining";
const char kRemove[] = "Are you sure to completely remove X and all its components?";
const char kContact[] = "If you encounter any issues, please contact our support team.";
const char kMore[] = "More products...";

// The keys of a language file in file order, read as text (QSettings sorts them).
QStringList KeysInFileOrder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    bool inQuotes = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A value may run over several lines, so a line counts as a key only outside quotes. An odd
    // number of quotes on a line opens or closes a value: after key="one, a next line two=2" is
    // skipped as text and then closes it.
    for (const QString& line : lines) {
        // Only the part before the first equals sign is taken, because the anchor values contain
        // equals signs of their own.
        if (!inQuotes && !line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0);
        if (line.count(QLatin1Char('"')) % 2 == 1)
            inQuotes = !inQuotes;
    }
    return keys;
}

// Reads a language file through QSettings, independently of the manager, so the tests have
// something to compare its answers with. A missing file gives an empty map.
QMap<QString, QString> Values(const QString& language)
{
    QSettings settings(QStringLiteral(":/res/language/") + language + QStringLiteral(".ini"), QSettings::IniFormat);
    // The codec has to be set before the first read; otherwise QSettings would not decode the
    // non-Latin texts as UTF-8.
    settings.setIniCodec("UTF-8");
    settings.beginGroup(QStringLiteral("language"));
    QMap<QString, QString> values;
    const QStringList keys = settings.allKeys();
    // An unquoted value with a comma is read as a string list, and toString() turns a list of
    // several items into an empty string. filesHoldTheSameKeys relies on that to find missing
    // quotes.
    for (const QString& key : keys)
        values.insert(key, settings.value(key).toString());
    return values;
}

} // namespace

// The tests share one temporary folder and the single CLanguageManager instance. The loaded
// language outlasts a test, so a test that checks translations loads its own language first.
class TestUninstallerLanguage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // An install folder whose setting file holds content (none when content is null).
    QString InstallDir(const char* name, const QByteArray& content)
    {
        // The name becomes a subfolder, so it must be unique and valid as a folder name; detection
        // passes its row tags here. A null content differs from an empty one, which still creates
        // a file of zero bytes. Returns a null string when the file can't be written in full.
        const QString dir = m_dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir + QStringLiteral("/language"));
        if (!content.isNull()) {
            QFile file(dir + QStringLiteral("/language/language"));
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return QString();
        }
        return dir;
    }

private slots:
    // QtTest runs this before the other tests. KeysInFileOrder and Values open the :/res paths
    // directly, so the manager must have been created by then.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        CLanguageManager::GetInstance(); // registers the built-in files
    }

    void cleanupTestCase()
    {
        m_dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "kept" << m_dir.path();
    }

    void tableHasEveryLanguage()
    {
        // Collects the names in table order, so a missing, extra or moved row fails the
        // comparison.
        const QList<STLanguageInfo>& table = CLanguageManager::GetInstance().LanguageTable();
        QStringList names;
        for (const STLanguageInfo& row : table)
            names << row.Name;
        QCOMPARE(names, kLanguages);
        QCOMPARE(table.at(2).LocaleLanguage, QStringLiteral("Chinese"));
        QCOMPARE(table.at(2).LocaleName, QStringLiteral("zh_TW,zh_HK"));
        // The row's own name and the name Qt gives the language can differ: Malaysian is matched
        // through Qt's "Malay".
        QCOMPARE(table.at(14).LocaleLanguage, QStringLiteral("Malay"));
        // Every row's locale language is one the locale can report.
        for (const STLanguageInfo& row : table) {
            bool known = false;
            for (int l = QLocale::C; l <= QLocale::LastLanguage && !known; ++l)
                known = QLocale::languageToString(static_cast<QLocale::Language>(l)) == row.LocaleLanguage;
            QVERIFY2(known, qPrintable(row.LocaleLanguage));
        }
    }

    void filesHoldTheSameKeys_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& language : kLanguages)
            QTest::newRow(qPrintable(language)) << language;
    }
    void filesHoldTheSameKeys()
    {
        QFETCH(QString, language);
        const QString path = QStringLiteral(":/res/language/") + language + QStringLiteral(".ini");
        QVERIFY(QFile::exists(path));
        const QStringList english = KeysInFileOrder(QStringLiteral(":/res/language/English.ini"));
        // The fixed count comes first because an unreadable file yields an empty list, and two
        // empty lists would compare as equal.
        QCOMPARE(english.size(), 20);
        QCOMPARE(KeysInFileOrder(path), english);

        const QMap<QString, QString> values = Values(language);
        // Compares the raw text reading with the QSettings reading. QSettings keeps one entry for
        // a repeated key, so the two counts would then differ.
        QCOMPARE(values.keys().size(), english.size());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // A value without quotes would turn into a list at its first comma.
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
            // A value equal to its key counts as untranslated, except for keys under four
            // characters, which may be the same in two languages. "Yes" may stay as it is, while
            // "Continue" must change.
            if (language != QLatin1String("English"))
                QVERIFY2(it.value() != it.key() || it.key().size() < 4, qPrintable(language + ": " + it.key()));
        }
        // One capital X in each placeholder text, where the caller puts its value.
        QCOMPARE(values.value(QLatin1String(kSeconds)).count(QLatin1Char('X')), 1);
        QCOMPARE(values.value(QLatin1String(kRemove)).count(QLatin1Char('X')), 1);
        // The anchors keep their targets and colours.
        const QString contact = values.value(QLatin1String(kContact));
        // The odd spacing inside the tag is part of the expected text, so a translation may change
        // only the words around and inside the link.
        QVERIFY2(contact.contains(QLatin1String("<a style = 'color:#207CFB;'; href = contactus>")),
                 qPrintable(contact));
        QVERIFY(contact.endsWith(QLatin1String("</a>")));
        const QString more = values.value(QLatin1String(kMore));
        QVERIFY2(
            more.startsWith(QLatin1String("<a style = 'color:#207CFB; text-decoration:none;'; href = more_product>")),
            qPrintable(more));
        QVERIFY(more.endsWith(QLatin1String("</a>")));
    }

    void englishValues()
    {
        const QMap<QString, QString> values = Values(QStringLiteral("English"));
        // The key has one space after "product." and the value has two, so even in English a value
        // isn't always a copy of its key.
        QCOMPARE(values.value(QStringLiteral("You can try the new version of our product. Maybe it will satisfy you!")),
                 QStringLiteral("You can try the new version of our product.  Maybe it will satisfy you!"));
        QCOMPARE(values.value(QLatin1String(kMore)),
                 QStringLiteral("<a style = 'color:#207CFB; text-decoration:none;'; href = more_product>More "
                                "products...</a>"));
        QCOMPARE(Values(QStringLiteral("Chinese")).value(QLatin1String(kSeconds)), QStringLiteral("剩余X秒"));
        // A line break inside quotes stays part of the value.
        QVERIFY(Values(QStringLiteral("Thai"))
                    .value(QStringLiteral("You can try the new version of our product. Maybe it "
                                          "will satisfy you!"))
                    .contains(QLatin1Char('\n')));
    }

    // "detected" is what DetectLanguage returns and "loaded" is what GetLanguage reports after
    // LoadLanguage. They differ where the detected name is empty or isn't exactly a language name,
    // and English is then loaded.
    void detection_data()
    {
        QTest::addColumn<QByteArray>("setting"); // null: no setting file
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("German file") << QByteArray("German") << "en_US"
                                     << "German"
                                     << "German";
        QTest::newRow("German with a line break") << QByteArray("German\n") << "en_US"
                                                  << "German\n"
                                                  << "English";
        // The locale alone would give Arabic. English is expected because a name found in the
        // setting file is final, even when nothing can be loaded for it.
        QTest::newRow("lower-case arabic") << QByteArray("arabic") << "ar_EG"
                                           << "arabic"
                                           << "English";
        // Detection passes the text on unchanged, and loading turns it down. The locale, which
        // would give German, is not tried.
        QTest::newRow("path out of the folder") << QByteArray("../conf/config") << "de_DE"
                                                << "../conf/config"
                                                << "English";
        QTest::newRow("zh_TW") << QByteArray() << "zh_TW"
                               << "ChineseTW"
                               << "ChineseTW";
        QTest::newRow("zh_HK") << QByteArray() << "zh_HK"
                               << "ChineseTW"
                               << "ChineseTW";
        // Neither zh_TW nor zh_HK fits, so the plain Chinese row is chosen although both rows
        // share the locale language "Chinese".
        QTest::newRow("zh_CN") << QByteArray() << "zh_CN"
                               << "Chinese"
                               << "Chinese";
        // A file of zero bytes counts as no setting, so the locale decides.
        QTest::newRow("empty file, zh_TW") << QByteArray("") << "zh_TW"
                                           << "ChineseTW"
                                           << "ChineseTW";
        QTest::newRow("ms_MY") << QByteArray() << "ms_MY"
                               << "Malaysian"
                               << "Malaysian";
        // German has no file for Austria; the language is enough for a match.
        QTest::newRow("de_AT") << QByteArray() << "de_AT"
                               << "German"
                               << "German";
        QTest::newRow("no row (Finnish)") << QByteArray() << "fi_FI"
                                          << ""
                                          << "English";
        QTest::newRow("C locale") << QByteArray() << "C"
                                  << ""
                                  << "English";
        // The length 9 covers "Thai", the zero byte and "junk". Without it QByteArray would stop
        // at the zero byte, and the row would test plain "Thai".
        QTest::newRow("zero byte ends the name") << QByteArray("Thai\0junk", 9) << "en_US"
                                                 << "Thai"
                                                 << "Thai";
        // Unlike an unknown name, a file of 4096 bytes is ignored as a whole, so the locale
        // decides.
        QTest::newRow("oversized file") << QByteArray(4096, 'G') << "fr_FR"
                                        << "French"
                                        << "French";
    }
    void detection()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, locale);
        QFETCH(QString, detected);
        QFETCH(QString, loaded);
        const QString dir = InstallDir(QTest::currentDataTag(), setting);
        QVERIFY(!dir.isEmpty());
        CLanguageManager& manager = CLanguageManager::GetInstance();
        QCOMPARE(manager.DetectLanguage(dir, QLocale(locale)), detected);
        manager.LoadLanguage(dir, QLocale(locale));
        QCOMPARE(manager.GetLanguage(), loaded);
        // Follows the loaded language, not the detected one: the row with "arabic" loads English
        // and expects false here.
        QCOMPARE(manager.IsArabic(), loaded == QLatin1String("Arabic"));
        // The loaded file's own value, English for a text it lacks.
        QCOMPARE(manager.Translate(QStringLiteral("Continue")), Values(loaded).value(QStringLiteral("Continue")));
        QCOMPARE(manager.Translate(QStringLiteral("no such text")), QStringLiteral("no such text"));
    }

    // A setting file that is a link is not followed: it could point anywhere.
    void linkedSettingFileIsIgnored()
    {
        // The null content creates the folder without a setting file, which leaves the path free
        // for the link.
        const QString dir = InstallDir("link", QByteArray());
        const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Korean") == 6);
        // Closing writes the buffered text to disk. With an empty target the locale would decide
        // anyway, and the test would pass even if the link were followed.
        file.close();
        QVERIFY(QFile::link(target, dir + QStringLiteral("/language/language")));
        QCOMPARE(CLanguageManager::GetInstance().DetectLanguage(dir, QLocale(QStringLiteral("sv_SE"))),
                 QStringLiteral("Swedish"));
    }

    void arabicIsExact()
    {
        CLanguageManager& manager = CLanguageManager::GetInstance();
        // The en_US locale can't lead to Arabic, so the result must come from the setting file.
        // This is the counterpart of the lower-case row in detection_data.
        manager.LoadLanguage(InstallDir("arabic", "Arabic"), QLocale(QStringLiteral("en_US")));
        QVERIFY(manager.IsArabic());
        QCOMPARE(manager.Translate(QStringLiteral("Yes")), QStringLiteral("نعم"));
    }

    void matchLocaleName_data()
    {
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("match");
        // An empty list of parts sets no limit and accepts the locale, whereas ",," in the last
        // row holds only empty parts and accepts none. An empty string occurs in every name, so an
        // empty part that wasn't skipped would match anything.
        QTest::newRow("no parts") << ""
                                  << "de_DE" << true;
        QTest::newRow("second part") << "zh_TW,zh_HK"
                                     << "zh_HK" << true;
        QTest::newRow("no part occurs") << "zh_TW,zh_HK"
                                        << "zh_CN" << false;
        QTest::newRow("empty parts are skipped") << ",,"
                                                 << "zh_CN" << false;
    }
    void matchLocaleName()
    {
        QFETCH(QString, parts);
        QFETCH(QString, locale);
        QFETCH(bool, match);
        // Only the third field varies. "Y" is no locale's language, so a true result shows that
        // the language itself is not compared here.
        QCOMPARE(MatchLocaleName({QStringLiteral("X"), QStringLiteral("Y"), parts}, QLocale(locale)), match);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUninstallerLanguage)
#include "tst_uninstaller_language.moc"
