/*
 * Checks how CExeInfoConfig reads ExeInfoCfg.ini from the executable's folder, with QSettings as a
 * second reader of the same bytes. WriteConfig puts each test's text into a fresh folder and
 * points the folder override at it; the test then calls Load on the shared instance and asks for
 * values. The table rows are compared with a literal and with ReadByQSettings, the random ones
 * with ReadByQSettings alone. Since the instance outlives each test, the override and Load must
 * come before the first question. The remaining tests cover missing files, ids without a setting,
 * URL.txt, paths and the brand index.
 */
#include "CExeInfoConfig.h"
#include "platform/AppDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestExeInfoConfig : public QObject
{
    Q_OBJECT

private:
    // ExeInfoCfg.ini is never written here, so a test that needs the file to be missing points the
    // override at this folder.
    QTemporaryDir m_dir;
    // The folder of the latest WriteConfig call. It is a member so that the file still exists when
    // Load reads it; resetting it deletes the folder before, unless cleanup() told that one to
    // stay.
    std::unique_ptr<QTemporaryDir> m_rowDir;

    // A fresh folder per file: QSettings caches files by path and cannot tell two writes of
    // the same size within one second apart.
    void WriteConfig(const QByteArray& body)
    {
        m_rowDir.reset(new QTemporaryDir());
        Platform::SetExecutableDirOverride(m_rowDir->path());
        QFile f(m_rowDir->path() + QStringLiteral("/ExeInfoCfg.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The buffered bytes reach the disk when f is destroyed at the end of this method, so the
        // caller may call Load straight after it.
        f.write(body);
    }

    // What QSettings makes of APP_NAME when each comma is another character that means
    // nothing to it, turned back into a comma; the remark is cut as the reader cuts it.
    static QString ReadByQSettings(QByteArray ini)
    {
        // DEL is a single ASCII byte, so it is never part of a longer UTF-8 sequence, and after
        // decoding it can be turned back as one character.
        const char stand = '\x7f';
        // QVERIFY leaves its function with a plain return, which does not compile in a function
        // that returns a QString. The lambda gives it a void function to leave; a failure is
        // recorded and the code below still runs.
        [&] { QVERIFY(!ini.contains(stand)); }();
        ini.replace(',', stand);
        QTemporaryDir dir;
        [&] { QVERIFY(dir.isValid()); }();
        const QString path = dir.path() + QStringLiteral("/oracle.ini");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            return QStringLiteral("<not written>");
        // Closing flushes the buffer; QSettings opens the path by itself and would otherwise find
        // a short file.
        f.close();
        QSettings settings(path, QSettings::IniFormat);
        // Without a codec, QSettings takes each byte above 127 for a Latin-1 character and the
        // non-ASCII rows would differ. It has to be set before the first value is read.
        settings.setIniCodec("UTF-8");
        const QVariant value = settings.value(QStringLiteral("INFO/APP_NAME"));
        // QVariant turns a list of several parts into an empty string, so a list here would look
        // like an empty value further down.
        [&] { QCOMPARE(value.type() == QVariant::StringList || value.type() == QVariant::List, false); }();
        QString text = value.toString();
        text.replace(QLatin1Char(stand), QLatin1Char(','));
        // In "word ## remark" the mark is at index 5, so left(5) gives "word " with its blank.
        const int remark = text.indexOf(QLatin1String("##"));
        return remark < 0 ? text : text.left(remark);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Platform::SetExecutableDirOverride(m_dir.path());
    }
    void cleanup()
    {
        // A failing row keeps its file for a look.
        if (QTest::currentTestFailed() && m_rowDir && m_rowDir->autoRemove()) {
            // Switching autoRemove off also makes this branch run once per folder: a later failing
            // test that wrote no file of its own does not report the same folder again.
            m_rowDir->setAutoRemove(false);
            qInfo() << "kept" << m_rowDir->path();
        }
    }
    void cleanupTestCase() { Platform::SetExecutableDirOverride(QString()); }

    void values_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");
        // Wraps one value in a small file. The MUTEX_NAME line behind it shows where the value
        // ends: a reader that ran past the line break would pull that text into its answer. Rows
        // that need other sections or repeated keys write the whole file themselves.
        auto row = [](const char* name, const QByteArray& value, const QString& expected) {
            QTest::newRow(name) << QByteArray("[INFO]\nAPP_NAME=" + value + "\nMUTEX_NAME=m\n") << expected;
        };
        row("plain", "Cantora", QStringLiteral("Cantora"));
        row("remark keeps the blank", "word ## remark", QStringLiteral("word "));
        row("only a remark", "##x", QString());
        row("comma", "a, b,c", QStringLiteral("a, b,c"));
        row("comma and remark", "Sans, Serif ## fonts", QStringLiteral("Sans, Serif "));
        row("non-ASCII", "Cantora \xc3\xa9t\xc3\xa9", QString::fromUtf8("Cantora \xc3\xa9t\xc3\xa9"));
        row("non-ASCII with comma", "\xe6\xad\x8c, \xc3\xa9", QString::fromUtf8("\xe6\xad\x8c, \xc3\xa9"));
        row("url", "https://www.example.com/a?b=1", QStringLiteral("https://www.example.com/a?b=1"));
        row("blanks around commas", "  a , b  ", QStringLiteral("a , b"));
        row("comment", "a ; note, with comma", QStringLiteral("a"));
        row("comma and comment", "a, b ; note", QStringLiteral("a, b"));
        row("quoted comma and semicolon", "\"a, b; c\"", QStringLiteral("a, b; c"));
        // The blank right after the closing quote is skipped, but a value with a quoted part is
        // not trimmed at its end: "  a, " and "b  " join to "  a, b  ".
        row("quoted blanks kept", "\"  a, \" b  ", QStringLiteral("  a, b  "));
        // \x41 is hexadecimal for A, and \102 is octal for B, as 1 * 64 + 2 = 66.
        row("escapes", "\\x41,\\102\\tc\\\"d\\\\", QStringLiteral("A,B\tc\"d\\"));
        // An escape that is not known, such as \q, vanishes together with its letter.
        row("escapes without comma", "\\x41\\102\\tc\\q", QStringLiteral("AB\tc"));
        // Only blanks typed as such are trimmed; one made by an escape stays.
        row("escaped blank at the end", "a,b\\x20", QStringLiteral("a,b "));
        row("line continuation", "a,\\\n b", QStringLiteral("a, b"));
        row("quoted line break", "\"a,\nb\"", QStringLiteral("a,\nb"));
        // The @ByteArray( ) wrapper counts only at the very start of a value. The next row has it
        // behind a comma, where it stays plain text.
        row("byte array with comma", "@ByteArray(a,b)", QStringLiteral("a,b"));
        row("byte array after a comma", "a, @ByteArray(b)", QStringLiteral("a, @ByteArray(b)"));
        row("string with comma", "@String(a, b)", QStringLiteral("a, b"));
        row("doubled at sign", "@@a,b", QStringLiteral("@a,b"));
        row("empty", "", QString());
        QTest::newRow("duplicated key, last wins")
            << QByteArray("[INFO]\nAPP_NAME=a,first\nAPP_NAME=b,last\n") << QStringLiteral("b,last");
        QTest::newRow("plain then comma")
            << QByteArray("[INFO]\nAPP_NAME=plain\nAPP_NAME=a,b\n") << QStringLiteral("a,b");
        QTest::newRow("comma then plain")
            << QByteArray("[INFO]\nAPP_NAME=a,b\nAPP_NAME=plain\n") << QStringLiteral("plain");
        QTest::newRow("duplicated section")
            << QByteArray("[INFO]\nAPP_NAME=a,first\n[OTHER]\nAPP_NAME=o,x\n[INFO]\nAPP_NAME=b,second\n")
            << QStringLiteral("b,second");
        QTest::newRow("section names differ in case")
            << QByteArray("[info]\nAPP_NAME=a,lower\n[INFO]\nAPP_NAME=b,upper\n") << QStringLiteral("b,upper");
        QTest::newRow("other section only") << QByteArray("[OTHER]\nAPP_NAME=a,b\n") << QString();
        // Keys are percent-encoded in an INI file; %5F is the underscore, so this key is APP_NAME.
        QTest::newRow("escaped key") << QByteArray("[INFO]\nAPP%5FNAME=a,b\n") << QStringLiteral("a,b");
        QTest::newRow("blank section name") << QByteArray("[ INFO ]\nAPP_NAME = a,b\n") << QStringLiteral("a,b");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[INFO]\nAPP_NAME=a,b\n") << QStringLiteral("a,b");
        QTest::newRow("comment lines") << QByteArray("[INFO]\n; APP_NAME=x,y\n  ;APP_NAME=z\nAPP_NAME=a,b\n")
                                       << QStringLiteral("a,b");
        QTest::newRow("CR LF lines") << QByteArray("[INFO]\r\nAPP_NAME=a,b\r\nMUTEX_NAME=m\r\n")
                                     << QStringLiteral("a,b");
    }
    void values()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        WriteConfig(ini);
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        // Load has to drop what the row before left in the shared instance, or an old value would
        // answer for a row that expects an empty one.
        config->Load();
        QCOMPARE(config->GetValue(CExeInfoConfig::APP_NAME), expected);
        // The expectation is QSettings' own reading once the commas are no list separators.
        QCOMPARE(ReadByQSettings(ini), expected);
    }

    // Values made of the characters that mean something to the INI rules, in a fixed random
    // mix: the reader must agree with QSettings on every one, and never crash on a damaged one.
    void mixedValuesAgreeWithQSettings()
    {
        // The comma, the quote and the backslash are listed twice to come up more often. The x, 4
        // and 1 can complete a hexadecimal escape, and the last two bytes are drawn singly, so
        // broken UTF-8 occurs as well.
        static const char kAlphabet[] = "a b\t,,;\"\"\\\\=\n\r x41%U[]@#\xc3\xa9";
        // A fixed seed gives the same 400 values in every run, so a failure can be repeated.
        QRandomGenerator random(20261212);
        for (int round = 0; round < 400; ++round) {
            QByteArray value;
            // From 0 to 39 bytes, so empty values are tried too.
            const int size = random.bounded(40);
            // sizeof counts the closing NUL of the literal; the minus 1 keeps it out of the draw.
            for (int i = 0; i < size; ++i)
                value += kAlphabet[random.bounded(int(sizeof(kAlphabet) - 1))];
            const QByteArray ini = "[INFO]\nAPP_NAME=" + value + "\nMUTEX_NAME=m\n";
            WriteConfig(ini);
            CExeInfoConfig* config = CExeInfoConfig::GetInstance();
            config->Load();
            const QString expected = ReadByQSettings(ini);
            // The file is percent-encoded so that control characters can be read in the message.
            // The three texts go into one arg() call, which fills all places in one pass; with
            // chained calls a "%22" from the encoded file could be taken for a place.
            QVERIFY2(config->GetValue(CExeInfoConfig::APP_NAME) == expected,
                     qPrintable(QStringLiteral("%1 -> \"%2\", QSettings \"%3\"")
                                    .arg(QString::fromUtf8(ini.toPercentEncoding()),
                                         config->GetValue(CExeInfoConfig::APP_NAME), expected)));
        }
    }

    void unknownIdsAndMissingKeys()
    {
        WriteConfig("[INFO]\nAPP_NAME=Cantora\n");
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
        // QString compares a null and an empty string as equal, so these checks accept either.
        QCOMPARE(config->GetValue(0), QString());
        QCOMPARE(config->GetValue(21), QString());
        QCOMPARE(config->GetValue(-1), QString());
        QCOMPARE(config->GetValue(CExeInfoConfig::MUTEX_NAME), QString());
        QCOMPARE(config->GetValue(CExeInfoConfig::APP_NAME), QStringLiteral("Cantora"));
    }

    void alternatingIdsAnswerTheirOwnValue()
    {
        WriteConfig("[INFO]\nMUTEX_NAME=lock\nAUBOUT_SUPPORT_URL=https://s.example/\n");
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
        // 16 is MUTEX_NAME and 20 is AUBOUT_SUPPORT_URL. The order repeats an id, switches between
        // the two and passes through 0, so an answer left over from the call before would show.
        const int ids[] = {16, 20, 16, 16, 20, 0, 20};
        const char* expected[] = {"lock", "https://s.example/", "lock", "lock", "https://s.example/",
                                  "",     "https://s.example/"};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(config->GetValue(ids[i]), QString::fromLatin1(expected[i]));
    }

    void missingFileGivesEmptyValues()
    {
        Platform::SetExecutableDirOverride(m_dir.path());
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
        for (int id = 0; id <= 21; ++id)
            QCOMPARE(config->GetValue(id), QString());
    }

    void urlFileIsProbedOnce()
    {
        Platform::SetExecutableDirOverride(m_dir.path());
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
        QVERIFY(config->GetApiBaseUrl().startsWith(QLatin1String("http")));
        QVERIFY(config->GetApiBaseUrl().endsWith(QLatin1Char('/')));

        // The answer above came without a URL.txt, so the config is loaded afresh. The file is
        // made only after this Load, which means the look for it has to happen when the address is
        // asked for.
        config->Load();
        QFile url(m_dir.path() + QStringLiteral("/URL.txt"));
        QVERIFY(url.open(QIODevice::WriteOnly));
        // The file stays empty: its mere presence changes the answer to a single blank.
        url.close();
        QCOMPARE(config->GetApiBaseUrl(), QStringLiteral(" "));
        QVERIFY(url.remove());
        // Kept for the run, even though the file is gone.
        QCOMPARE(config->GetApiBaseUrl(), QStringLiteral(" "));
        QVERIFY(config->HasUrlFile());
    }

    void placesFollowTheExecutableFolder()
    {
        Platform::SetExecutableDirOverride(m_dir.path());
        QCOMPARE(CExeInfoConfig::GetExeDir(), m_dir.path());
        QCOMPARE(CExeInfoConfig::GetSkinPicturePath(), m_dir.path() + QStringLiteral("/skin/PictureNormal"));
        // The folder carries no closing slash, so whoever builds a path from it has to add one, as
        // the skin path above does.
        QVERIFY(!CExeInfoConfig::GetExeDir().endsWith(QLatin1Char('/')));
    }

    void brandIndex_data()
    {
        QTest::addColumn<QByteArray>("brand");
        QTest::addColumn<int>("index");
        QTest::newRow("ours") << QByteArray("Welbrix") << 0;
        QTest::newRow("row 2") << QByteArray("WelbrixLab") << 2;
        // Brands are matched with case, so this one is unknown. 0 is both the index of the first
        // brand and the answer for an unknown one.
        QTest::newRow("case differs") << QByteArray("welbrixlab") << 0;
        QTest::newRow("unknown") << QByteArray("Other") << 0;
    }
    void brandIndex()
    {
        QFETCH(QByteArray, brand);
        QFETCH(int, index);
        WriteConfig("[INFO]\nAPP_BRAND=" + brand + "\n");
        CExeInfoConfig::GetInstance()->Load();
        QCOMPARE(CExeInfoConfig::GetInstance()->GetBrandIndex(), index);
    }
};

QTEST_GUILESS_MAIN(TestExeInfoConfig)
#include "tst_exeinfoconfig.moc"
