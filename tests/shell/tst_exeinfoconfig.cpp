#include "CExeInfoConfig.h"
#include "platform/AppDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestExeInfoConfig : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_rowDir;

    // A fresh folder per file: QSettings caches files by path and cannot tell two writes of
    // the same size within one second apart.
    void WriteConfig(const QByteArray& body)
    {
        m_rowDir.reset(new QTemporaryDir());
        Platform::SetExecutableDirOverride(m_rowDir->path());
        QFile f(m_rowDir->path() + QStringLiteral("/ExeInfoCfg.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Platform::SetExecutableDirOverride(m_dir.path());
    }
    void cleanupTestCase() { Platform::SetExecutableDirOverride(QString()); }

    void values_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("Cantora") << QStringLiteral("Cantora");
        QTest::newRow("remark keeps the blank") << QByteArray("word ## remark") << QStringLiteral("word ");
        QTest::newRow("only a remark") << QByteArray("##x") << QString();
        QTest::newRow("comma") << QByteArray("a, b,c") << QStringLiteral("a, b,c");
        QTest::newRow("comma and remark") << QByteArray("Sans, Serif ## fonts") << QStringLiteral("Sans, Serif ");
        QTest::newRow("non-ASCII") << QByteArray("Cantora \xc3\xa9t\xc3\xa9")
                                   << QString::fromUtf8("Cantora \xc3\xa9t\xc3\xa9");
        QTest::newRow("url") << QByteArray("https://www.example.com/a?b=1")
                             << QStringLiteral("https://www.example.com/a?b=1");
    }
    void values()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        WriteConfig("[INFO]\nAPP_NAME=" + line + "\nMUTEX_NAME=m\n");
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
        QCOMPARE(config->GetValue(CExeInfoConfig::APP_NAME), expected);
    }

    void unknownIdsAndMissingKeys()
    {
        WriteConfig("[INFO]\nAPP_NAME=Cantora\n");
        CExeInfoConfig* config = CExeInfoConfig::GetInstance();
        config->Load();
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

        config->Load();
        QFile url(m_dir.path() + QStringLiteral("/URL.txt"));
        QVERIFY(url.open(QIODevice::WriteOnly));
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
        QVERIFY(!CExeInfoConfig::GetExeDir().endsWith(QLatin1Char('/')));
    }

    void brandIndex_data()
    {
        QTest::addColumn<QByteArray>("brand");
        QTest::addColumn<int>("index");
        QTest::newRow("ours") << QByteArray("Welbrix") << 0;
        QTest::newRow("row 2") << QByteArray("WelbrixLab") << 2;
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
