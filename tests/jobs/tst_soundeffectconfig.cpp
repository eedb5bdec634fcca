// The voice catalogue: decoding the cached singer list, the starred voices across restarts
// and the refresh that replaces the cache for the next start.
#include "CSoundEffectConfigRW.h"
#include "LogFormat.h"
#include "NamedPipe.h"
#include "SwapOnLook.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "platform/UserSettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using CardPtr = QSharedPointer<STSoundEffectCardInfo>;

Q_DECLARE_METATYPE(STResponse)

namespace {

// The reply cap the cap rows set: a body past it streams in a moment on any machine.
constexpr qint64 kSmallCap = 64 * 1024;

// Addresses inside raw strings are written with JSON's "\/": Qt's moc would read "//" there as a
// comment.
const QString kListPath = QStringLiteral("/singers_list");

QByteArray Catalogue(const QJsonObject& categories, const QJsonArray& buttons = {})
{
    const QJsonObject data{{QStringLiteral("data"), categories}, {QStringLiteral("list"), buttons}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}}).toJson();
}

QJsonObject Voice(int id, const QString& name)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("display_name"), name}};
}

// Everything a decode leaves in the catalogue, as one text, so two decodes can be compared.
QString Snapshot(CSoundEffectConfigRW* catalogue)
{
    QString text;
    QDebug out(&text);
    out << catalogue->GetCategoryNames();
    for (const auto& category : catalogue->GetSoundEffectList()) {
        out << "\n" << category->name << category->cardNames;
        for (const CardPtr& card : category->cards) {
            out << "\n " << card->id << card->name << card->nativeName << card->description << card->imageUrl
                << card->auditionUrl << card->labelFlag << card->isShow << card->isNew << card->imageDownloaded;
            QStringList names;
            for (auto it = card->names.cbegin(); it != card->names.cend(); ++it)
                names.append(it.key() + QLatin1Char('=') + it.value());
            names.sort();
            out << names;
        }
    }
    return text;
}

QList<int> Ids(const QList<CardPtr>& cards)
{
    QList<int> ids;
    for (const CardPtr& card : cards)
        ids.append(card->id);
    return ids;
}

} // namespace

class TestSoundEffectConfig : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CTempAppFolder> m_folder;
    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

    CSoundEffectConfigRW* Open(const QByteArray& cache)
    {
        if (!cache.isNull())
            m_folder->writeFile(QStringLiteral("app/Config/cardInfo.json"), cache);
        return CSoundEffectConfigRW::GetInstance(nullptr);
    }

    // A new run of the program: the catalogue is made again from the cache and the settings.
    CSoundEffectConfigRW* Restart()
    {
        delete CSoundEffectConfigRW::GetInstance();
        return CSoundEffectConfigRW::GetInstance(nullptr);
    }

    QSharedPointer<STSoundEffectInfo> Category(CSoundEffectConfigRW* catalogue, int index)
    {
        return catalogue->GetSoundEffectList().value(index);
    }

    void SetListRoute(const STRoute& route)
    {
        m_server.setRoute("GET", kListPath, route);
        m_server.setRoute("GET", QStringLiteral("/") + kListPath, route);
    }

    QByteArray CacheBytes() const { return m_folder->readFile(QStringLiteral("app/Config/cardInfo.json")); }

    // The decode's log lines written since `from` (a size of the log file).
    static QStringList DecodeLogLines(qint64 from)
    {
        QFile file(LogFilePath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("JsonDecode")))
                lines.append(line.mid(line.indexOf(QLatin1String(" [")))); // without the time
        }
        return lines;
    }
    static qint64 LogSize() { return QFileInfo(LogFilePath()).size(); }

private slots:
    void initTestCase()
    {
        // The decode's error lines are compared across runs: one log for the whole test.
        QVERIFY(m_logDir.isValid());
        LogInit(L"catalogue.log", m_logDir.path().toStdWString().c_str());
        QVERIFY(m_server.start());
        // Unanswered unless a test says otherwise: the refresh must not change the decode.
        m_server.setDefaultRoute(STResponse::Status(404));
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
    }

    void cleanupTestCase()
    {
        LogResetForTesting();
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void init()
    {
        m_folder.reset(new CTempAppFolder);
        QVERIFY(m_folder->isValid());
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void cleanup()
    {
        delete CSoundEffectConfigRW::GetInstance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }

    void decodeCard_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("auditionUrl");
        QTest::addColumn<QString>("labelFlag");
        QTest::addColumn<bool>("isShow");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("imageDownloaded");

        QTest::newRow("every key") << QByteArray(R"({"id":12,"display_name":"Aria","portrait":"http:\/\/h/a.png",)"
                                                 R"("audition":"http:\/\/h/a.mp3","Labelflag":"Vip","IsShow":false,)"
                                                 R"("is_new":true,"ImageDownloaded":true})")
                                   << 12 << "Aria"
                                   << "http://h/a.png"
                                   << "http://h/a.mp3"
                                   << "Vip" << false << true << true;
        QTest::newRow("no keys") << QByteArray("{}") << -1 << ""
                                 << ""
                                 << ""
                                 << "Null" << true << false << false;
        QTest::newRow("wrong types") << QByteArray(
            R"({"id":3,"display_name":5,"portrait":7,"audition":["x"],)"
            R"("Labelflag":null,"IsShow":0,"is_new":"true","ImageDownloaded":1})")
                                     << 3 << ""
                                     << ""
                                     << ""
                                     << "Null" << true << false << false;
        QTest::newRow("string id") << QByteArray(R"({"id":"12","display_name":"S"})") << 0 << "S"
                                   << ""
                                   << ""
                                   << "Null" << true << false << false;
        QTest::newRow("fractional id") << QByteArray(R"({"id":7.5,"display_name":"F"})") << 0 << "F"
                                       << ""
                                       << ""
                                       << "Null" << true << false << false;
        QTest::newRow("null id") << QByteArray(R"({"id":null})") << 0 << ""
                                 << ""
                                 << ""
                                 << "Null" << true << false << false;
        QTest::newRow("whole number written as fraction") << QByteArray(R"({"id":4.0})") << 4 << ""
                                                          << ""
                                                          << ""
                                                          << "Null" << true << false << false;
        QTest::newRow("id beyond int") << QByteArray(R"({"id":1e12})") << 0 << ""
                                       << ""
                                       << ""
                                       << "Null" << true << false << false;
        QTest::newRow("trimmed addresses")
            << QByteArray(R"({"id":1,"portrait":"  http:\/\/h/p.png \n","audition":"\thttp:\/\/h/p.mp3 "})") << 1 << ""
            << "http://h/p.png"
            << "http://h/p.mp3"
            << "Null" << true << false << false;
        QTest::newRow("label kept as it comes") << QByteArray(R"({"id":1,"Labelflag":"vip"})") << 1 << ""
                                                << ""
                                                << ""
                                                << "vip" << true << false << false;
        // Keys are exact: a near miss, in any case or with a blank, is another member and is
        // ignored, also when it sits where the real member would be.
        QTest::newRow("near-miss and unknown keys")
            << QByteArray(R"({"ID":5,"Id":6,"Display_name":"X","display_name":"Y","displayname":"Z",)"
                          R"("Labelflag ":"Vip","labelflag":"Free","IsShow":false,"isShow":true,)"
                          R"("is_New":true,"aaa":1,"id":3,"idx":4,"zzz":"w"})")
            << 3 << "Y"
            << ""
            << ""
            << "Null" << false << false << false;
        QTest::newRow("only some members") << QByteArray(R"({"audition":"a","id":2,"portrait":"p"})") << 2 << ""
                                           << "p"
                                           << "a"
                                           << "Null" << true << false << false;
    }

    void decodeCard()
    {
        QFETCH(QByteArray, element);
        const QByteArray cache = R"({"data":{"data":{"All":[)" + element + R"(]},"list":["All"]}})";
        CSoundEffectConfigRW* catalogue = Open(cache);
        QCOMPARE(catalogue->GetSoundEffectList().size(), 7);
        const auto all = Category(catalogue, 0);
        QCOMPARE(all->name, QStringLiteral("All"));
        QCOMPARE(all->cards.size(), 1);
        const CardPtr card = all->cards.first();
        QTEST(card->id, "id");
        QTEST(card->name, "name");
        QTEST(card->nativeName, "name");
        QCOMPARE(all->cardNames, QStringList{card->name});
        QTEST(card->imageUrl, "imageUrl");
        QTEST(card->auditionUrl, "auditionUrl");
        QTEST(card->labelFlag, "labelFlag");
        QTEST(card->isShow, "isShow");
        QTEST(card->isNew, "isNew");
        QTEST(card->imageDownloaded, "imageDownloaded");
        // No portrait fetcher until the grid first asks for the portrait.
        QVERIFY(!card->imageDownloader);
    }

    // An element of a category that is no object carries no voice: it is skipped with a log
    // line, never shown as the voice of id 0; the categories count only real voices. A list of
    // many such elements logs a bounded number of lines.
    void undecodableVoicesAreSkipped_data()
    {
        QTest::addColumn<int>("junk");
        QTest::addColumn<int>("lines"); // of All's skipped entries, one by one
        QTest::addColumn<int>("summaries");
        QTest::newRow("six of them") << 1 << 6 << 0;
        QTest::newRow("a list of hundreds") << 150 << 100 << 1;
    }

    void undecodableVoicesAreSkipped()
    {
        QFETCH(int, junk);
        QFETCH(int, lines);
        QFETCH(int, summaries);
        // Six kinds of element that are no object, between and around two real voices.
        QJsonArray all{QJsonValue(42)};
        for (int i = 0; i < junk; ++i) {
            all.append(QStringLiteral("voice"));
            all.append(QJsonValue());
        }
        all.append(Voice(1, QStringLiteral("A")));
        all.append(QJsonArray{Voice(5, QStringLiteral("In an array"))});
        all.append(true);
        all.append(Voice(2, QStringLiteral("B")));
        all.append(3.5);
        const QJsonObject categories{{QStringLiteral("All"), all},
                                     {QStringLiteral("Anime"), QJsonArray{7, QStringLiteral("x")}},
                                     {QStringLiteral("Hot"), QJsonArray{Voice(2, QStringLiteral("B")), 0}}};
        const qint64 logStart = LogSize();
        CSoundEffectConfigRW* catalogue = Open(
            Catalogue(categories, QJsonArray{QStringLiteral("All"), QStringLiteral("Anime"), QStringLiteral("Hot")}));

        const auto allCategory = Category(catalogue, 0);
        QCOMPARE(Ids(allCategory->cards), (QList<int>{1, 2}));
        QCOMPARE(allCategory->cardNames, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(allCategory->name, QStringLiteral("All"));
        // Only junk: no voice, and no name, as an empty category.
        QVERIFY(Category(catalogue, 1)->cards.isEmpty());
        QCOMPARE(Category(catalogue, 1)->name, QString());
        QCOMPARE(Ids(Category(catalogue, 4)->cards), QList<int>{2});
        QVERIFY(!catalogue->GetCardInfo(QStringLiteral("All"), QString()));
        QVERIFY(!catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("In an array")));

        QFile log(LogFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logStart));
        const QString written = QString::fromUtf8(log.readAll());
        const int skippedAll = 2 * junk + 4;
        QCOMPARE(written.count(QStringLiteral("is no voice object, skipped")), lines + 2 + 1);
        QVERIFY(
            written.contains(QStringLiteral("entry 1 of %1 in All is no voice object, skipped").arg(skippedAll + 2)));
        QVERIFY(written.contains(QStringLiteral("entry 2 of 2 in Hot is no voice object, skipped")));
        QCOMPARE(written.count(QStringLiteral("more entries in All are no voice object, skipped")), summaries);
        if (summaries > 0)
            QVERIFY(written.contains(QStringLiteral("%1 more entries in All").arg(skippedAll - lines)));
    }

    void namesByLanguage()
    {
        CSoundEffectConfigRW* catalogue = Open(
            R"({"data":{"data":{"All":[{"id":1,"Name":{"English":"Rain","Deutsch":"Regen","x":3},"description":"d"}]}}})");
        const CardPtr card = Category(catalogue, 0)->cards.value(0);
        QVERIFY(card);
        QCOMPARE(card->names.value(QStringLiteral("English")), QStringLiteral("Rain"));
        QCOMPARE(card->names.value(QStringLiteral("Deutsch")), QStringLiteral("Regen"));
        QVERIFY(card->names.contains(QStringLiteral("x")));
        QCOMPARE(card->names.value(QStringLiteral("x")), QString());
        QCOMPARE(card->description, QStringLiteral("d"));
        QVERIFY(card->descriptions.isEmpty());
    }

    // Voices usually name themselves in the same languages, and the decoder takes the language
    // keys of one voice from the last one where they match: every voice must still get exactly
    // its own languages and texts, whatever the voice before it had.
    void namesAcrossVoices()
    {
        using Names = QHash<QString, QString>;
        const QList<QPair<QByteArray, Names>> voices{
            {R"({"English":"a1","Deutsch":"d1","Japanese":"j1"})",
             Names{{"English", "a1"}, {"Deutsch", "d1"}, {"Japanese", "j1"}}},
            {R"({"English":"a2","Deutsch":"d2","Japanese":"j2"})",
             Names{{"English", "a2"}, {"Deutsch", "d2"}, {"Japanese", "j2"}}},
            // As many languages, one of them another.
            {R"({"English":"a3","Deutsch":"d3","French":"f3"})",
             Names{{"English", "a3"}, {"Deutsch", "d3"}, {"French", "f3"}}},
            // Fewer, then more than before.
            {R"({"English":"a4"})", Names{{"English", "a4"}}},
            {R"({"Deutsch":"d5","English":"a5","Japanese":"j5","Korean":"k5"})",
             Names{{"English", "a5"}, {"Deutsch", "d5"}, {"Japanese", "j5"}, {"Korean", "k5"}}},
            // A key that differs only in case, a text that is no string, a key out of Latin-1.
            {R"({"deutsch":"d6","English":7,"Japanese":"j6","\u65e5\u672c":"n6"})",
             Names{{"English", ""}, {"deutsch", "d6"}, {"Japanese", "j6"}, {QStringLiteral("\u65e5\u672c"), "n6"}}},
            {R"({})", Names{}},
            {R"({"English":"a8","Deutsch":"d8","Japanese":"j8"})",
             Names{{"English", "a8"}, {"Deutsch", "d8"}, {"Japanese", "j8"}}},
        };
        QByteArray elements;
        for (int i = 0; i < voices.size(); ++i) {
            if (i > 0)
                elements += ',';
            elements += R"({"id":)" + QByteArray::number(i + 1) + R"(,"Name":)" + voices.at(i).first + '}';
        }
        // A voice whose "Name" is no object keeps no names.
        elements += R"(,{"id":99,"Name":["English","x"]})";
        CSoundEffectConfigRW* catalogue = Open(R"({"data":{"data":{"All":[)" + elements + R"(]}}})");
        const auto cards = Category(catalogue, 0)->cards;
        QCOMPARE(cards.size(), voices.size() + 1);
        for (int i = 0; i < voices.size(); ++i) {
            QCOMPARE(cards.at(i)->id, i + 1);
            QCOMPARE(cards.at(i)->names, voices.at(i).second);
        }
        QVERIFY(cards.last()->names.isEmpty());
    }

    void bytesThatAreNotUtf8()
    {
        CSoundEffectConfigRW* catalogue = Open("{\"data\":{\"data\":{\"All\":[{\"id\":1,\"display_name\":\"A\xff\xfe"
                                               "B\"}]}}}");
        const CardPtr card = Category(catalogue, 0)->cards.value(0);
        QVERIFY(card);
        QCOMPARE(card->name, QStringLiteral("A\ufffd\ufffdB"));
    }

    // The cache is text: its bytes read as UTF-8 (up to a NUL, without a leading byte-order
    // mark, bad sequences as U+FFFD), converted back and parsed. The decoder skips that round
    // trip where it changes nothing; every row decodes the same as the plain path, error lines
    // in the log included.
    void cacheReadAsText_data()
    {
        QTest::addColumn<QByteArray>("cache");
        // Plain literals: moc misreads a raw string that ends in a letter before its ")".
        const QByteArray head = "{\"data\":{\"data\":{\"All\":[{\"id\":1,\"display_name\":\"A";
        const QByteArray tail = "B\",\"Name\":{\"English\":\"E\"}}]},\"list\":[\"All\"]}}";
        const auto named = [&](const QByteArray& inName) { return head + inName + tail; };
        QTest::newRow("plain UTF-8") << named("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5");
        QTest::newRow("bytes not UTF-8") << named("\xff\xfe");
        QTest::newRow("cut sequence") << named("\xe2\x82");
        QTest::newRow("overlong sequence") << named("\xc0\xaf\xe0\x80\xaf");
        QTest::newRow("surrogate in UTF-8") << named("\xed\xa0\x80");
        QTest::newRow("surrogate pair in UTF-8") << named("\xed\xa0\xbd\xed\xb8\x80");
        QTest::newRow("beyond U+10FFFF") << named("\xf4\x90\x80\x80");
        QTest::newRow("non-character") << named("\xef\xbf\xbe");
        QTest::newRow("escaped NUL") << named("\\u0000");
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + named("");
        QTest::newRow("two byte-order marks") << "\xef\xbb\xbf\xef\xbb\xbf" + named("");
        QTest::newRow("byte-order mark in a name") << named("\xef\xbb\xbf");
        QTest::newRow("byte-order mark alone") << QByteArray("\xef\xbb\xbf");
        QTest::newRow("NUL in a name") << named(QByteArray("x\0y", 3));
        QTest::newRow("NUL after the list") << named("") + QByteArray("\0{", 2);
        QTest::newRow("NUL first") << QByteArray("\0", 1) + named("");
        QTest::newRow("NUL after a mark") << QByteArray("\xef\xbb\xbf\0", 4) + named("");
        QTest::newRow("no JSON") << QByteArray(R"({"data":{"data":{"All":[)");
        QTest::newRow("no JSON, a bad byte first") << QByteArray("{\"a\":\"\xff\xff\xff\", x}");
    }

    void cacheReadAsText()
    {
        QFETCH(QByteArray, cache);
        qint64 logStart = LogSize();
        const QString decoded = Snapshot(Open(cache));
        const QStringList decodedLog = DecodeLogLines(logStart);

        // The plain path: the whole file as text, handed to the decode unless it is empty.
        QVERIFY(QFile::remove(m_folder->path(QStringLiteral("app/Config/cardInfo.json"))));
        CSoundEffectConfigRW* plain = Restart();
        logStart = LogSize();
        const QString text = QString::fromUtf8(cache);
        QSignalSpy done(plain, &CSoundEffectConfigRW::SignalUpdateDataEnd);
        const bool ok = !text.isEmpty() && plain->JsonDecode(text, plain->GetSoundEffectList());
        QCOMPARE(done.count(), ok ? 1 : 0);
        QCOMPARE(decoded, Snapshot(plain));
        QCOMPARE(decodedLog, DecodeLogLines(logStart));
    }

    void oneObjectPerVoice()
    {
        const QJsonObject all{{QStringLiteral("All"),
                               QJsonArray{QJsonObject{{QStringLiteral("id"), 5},
                                                      {QStringLiteral("display_name"), QStringLiteral("Early")},
                                                      {QStringLiteral("portrait"), QStringLiteral("http://h/5.png")}}}},
                              {QStringLiteral("Hot"), QJsonArray{Voice(5, QStringLiteral("Late"))}}};
        CSoundEffectConfigRW* catalogue = Open(Catalogue(all));
        const CardPtr inAll = Category(catalogue, 0)->cards.value(0);
        const CardPtr inHot = Category(catalogue, 4)->cards.value(0);
        QVERIFY(inAll);
        QCOMPARE(inAll.data(), inHot.data());
        QCOMPARE(inAll->name, QStringLiteral("Late"));               // the later category's key wins
        QCOMPARE(inAll->imageUrl, QStringLiteral("http://h/5.png")); // a key it lacks keeps the earlier value
        // The earlier category's name list was taken before the later one overwrote it.
        QCOMPARE(Category(catalogue, 0)->cardNames, QStringList{QStringLiteral("Early")});

        inAll->playState = 2;
        catalogue->ChangeStar(inAll);
        QCOMPARE(inHot->playState, 2);
        QVERIFY(inHot->favourite);
    }

    void elementsWithoutIdShareOneCard()
    {
        CSoundEffectConfigRW* catalogue =
            Open(R"({"data":{"data":{"Game":[{"display_name":"A"},{"id":"9","display_name":"B"}]}}})");
        const auto game = Category(catalogue, 3);
        QCOMPARE(game->cards.size(), 2);
        QCOMPARE(game->cards.at(0).data(), game->cards.at(1).data());
        QCOMPARE(game->cards.at(0)->name, QStringLiteral("B"));
        QCOMPARE(game->cardNames, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    }

    void categoriesInOrder()
    {
        QJsonObject categories;
        for (const char* key : {"Music", "Hot", "Game", "Celebrity", "Anime", "All", "Other"})
            categories.insert(QLatin1String(key), QJsonArray{Voice(1, QStringLiteral("V"))});
        CSoundEffectConfigRW* catalogue = Open(Catalogue(categories));
        QStringList names;
        for (const auto& category : catalogue->GetSoundEffectList())
            names.append(category->name);
        QCOMPARE(names, (QStringList{"All", "Anime", "Celebrity", "Game", "Hot", "Music",
                                     CSoundEffectConfigRW::FavoritesName()}));
    }

    void emptyCategory()
    {
        CSoundEffectConfigRW* catalogue = Open(
            Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "A")}}, {QStringLiteral("Anime"), QJsonArray{}}}));
        QCOMPARE(catalogue->GetSoundEffectList().size(), 7);
        QVERIFY(Category(catalogue, 1)->cards.isEmpty());
        QCOMPARE(Category(catalogue, 1)->name, QString()); // a name comes only with a card
        QVERIFY(Category(catalogue, 2)->name.isEmpty());   // missing altogether
    }

    void buttonNames_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("expected");
        const QString fav = CSoundEffectConfigRW::FavoritesName();
        QTest::newRow("third names America")
            << QStringList{"All", "Hot", "Latin America", "Music"} << QStringList{"All", "Hot", fav};
        QTest::newRow("first names America") << QStringList{"America"} << QStringList{fav};
        QTest::newRow("lower case does not cut")
            << QStringList{"All", "south america", "Game"} << QStringList{"All", "south america", "Game", fav};
        QTest::newRow("no list") << QStringList{} << QStringList{fav};
    }

    void buttonNames()
    {
        QFETCH(QStringList, list);
        CSoundEffectConfigRW* catalogue = Open(Catalogue({}, QJsonArray::fromStringList(list)));
        QTEST(catalogue->GetCategoryNames(), "expected");
    }

    void buttonNameNotText()
    {
        CSoundEffectConfigRW* catalogue = Open(R"({"data":{"data":{},"list":["All",3,"Hot"]}})");
        QCOMPARE(catalogue->GetCategoryNames(), (QStringList{"All", "", "Hot", CSoundEffectConfigRW::FavoritesName()}));
    }

    void unusableCache_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<int>("categories");
        QTest::newRow("no file") << QByteArray() << 0;
        QTest::newRow("empty file") << QByteArray("") << 0;
        QTest::newRow("invalid JSON") << QByteArray(R"({"data":{"data":{"All":[)") << 0;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12) << 0;
        QTest::newRow("array") << QByteArray("[1,2]") << 7;
        QTest::newRow("no data") << QByteArray(R"({"code":0})") << 7;
        QTest::newRow("data of the wrong type") << QByteArray(R"({"data":{"data":[],"list":{}}})") << 7;
    }

    void unusableCache()
    {
        QFETCH(QByteArray, cache);
        QFETCH(int, categories);
        CSoundEffectConfigRW* catalogue = Open(cache);
        QCOMPARE(catalogue->GetSoundEffectList().size(), categories);
        for (const auto& category : catalogue->GetSoundEffectList())
            QVERIFY(category->cards.isEmpty());
        QCOMPARE(catalogue->GetCategoryNames().size(), categories ? 1 : 0);
        QCOMPARE(catalogue->GetCardInfo(QStringLiteral("All"), QString()), CardPtr());
    }

    void cacheThatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("named pipe") << QStringLiteral("pipe");
    }

    // Something in the cache's place that is no file: nothing decoded, and the catalogue is made
    // at once. A pipe nobody writes to would hold an open that waits for a writer forever.
    void cacheThatIsNoFile()
    {
        QFETCH(QString, kind);
        const QString path = m_folder->path(QStringLiteral("app/Config/cardInfo.json"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        CSoundEffectConfigRW* catalogue = Open(QByteArray());
        QVERIFY(catalogue->GetSoundEffectList().isEmpty());
        QVERIFY(catalogue->GetCategoryNames().isEmpty());
    }

    // A cache past the cap is not read at all; the log names the file that was left alone.
    void oversizedCacheIsIgnored()
    {
        CSoundEffectConfigRW::SetMaxReplyBytesForTesting(kSmallCap);
        const auto restoreCap = qScopeGuard([] { CSoundEffectConfigRW::SetMaxReplyBytesForTesting(0); });
        const QByteArray good = Catalogue(QJsonObject{{QStringLiteral("All"), QJsonArray{Voice(1, "A")}}});
        const qint64 logStart = LogSize();
        CSoundEffectConfigRW* catalogue = Open(good + QByteArray(int(kSmallCap), ' '));
        QVERIFY(catalogue->GetSoundEffectList().isEmpty());
        QFile log(LogFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logStart));
        const QString written = QString::fromUtf8(log.readAll());
        QVERIFY2(written.contains(QStringLiteral("voice cache too large, ignored: ")
                                  + m_folder->path(QStringLiteral("app/Config/cardInfo.json"))),
                 qPrintable(written));
    }

    void decodeSignal()
    {
        CSoundEffectConfigRW* catalogue = Open(QByteArray());
        QSignalSpy done(catalogue, &CSoundEffectConfigRW::SignalUpdateDataEnd);
        QVERIFY(!catalogue->JsonDecode(QStringLiteral("{"), catalogue->GetSoundEffectList()));
        QCOMPARE(done.count(), 0);
        QVERIFY(catalogue->JsonDecode(QStringLiteral("{}"), catalogue->GetSoundEffectList()));
        QCOMPARE(done.count(), 1);
        // A failed decode after a good one leaves no Favorites behind to star into.
        QVERIFY(!catalogue->JsonDecode(QStringLiteral("x"), catalogue->GetSoundEffectList()));
        CardPtr card = CardPtr::create();
        card->id = 4;
        catalogue->ChangeStar(card);
        QCOMPARE(catalogue->GetStarCount(), 1);
    }

    void getCardInfo()
    {
        CSoundEffectConfigRW* catalogue = Open(
            Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "Twin"), Voice(2, "Twin"), Voice(3, "Solo")}}}));
        QCOMPARE(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("Twin"))->id, 1);
        QCOMPARE(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("Solo"))->id, 3);
        QCOMPARE(catalogue->GetCardInfo(QStringLiteral("all"), QStringLiteral("Solo")), CardPtr());
        QCOMPARE(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("solo")), CardPtr());
    }

    void starsOrderAndRestart()
    {
        QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"))
            .setValue(QStringLiteral("StarSet"), QVariantList{3, 5, 77});
        const QByteArray cache =
            Catalogue({{QStringLiteral("All"), QJsonArray{Voice(3, "C"), Voice(5, "E"), Voice(9, "I")}},
                       {QStringLiteral("Hot"), QJsonArray{Voice(5, "E")}}});
        CSoundEffectConfigRW* catalogue = Open(cache);
        auto* favorites = catalogue->GetSoundEffectList().last().data();
        QCOMPARE(favorites->name, CSoundEffectConfigRW::FavoritesName());
        QCOMPARE(Ids(favorites->cards), (QList<int>{5, 3})); // most recent first; 77 is no voice
        QVERIFY(favorites->cardNames.isEmpty());
        QCOMPARE(catalogue->GetStarCount(), 3);
        QVERIFY(catalogue->GetCardInfo("All", "E")->favourite);
        QVERIFY(!catalogue->GetCardInfo("All", "I")->favourite);

        QSignalSpy count(catalogue, &CSoundEffectConfigRW::SignalStarCountChange);
        catalogue->ChangeStar(catalogue->GetCardInfo("All", "I"));
        QCOMPARE(count.takeFirst().at(0).toInt(), 4);
        QCOMPARE(Ids(favorites->cards), (QList<int>{9, 5, 3}));
        // Unstar and star again: to the front in memory, to the end of the saved list.
        catalogue->ChangeStar(catalogue->GetCardInfo("All", "C"));
        QCOMPARE(count.takeFirst().at(0).toInt(), 3);
        QVERIFY(!catalogue->GetCardInfo("Hot", "E").isNull());
        catalogue->ChangeStar(catalogue->GetCardInfo("All", "C"));
        QCOMPARE(Ids(favorites->cards), (QList<int>{3, 9, 5}));
        catalogue->SaveStarSet();
        QCOMPARE(
            QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora")).value(QStringLiteral("StarSet")).toList(),
            (QVariantList{5, 77, 9, 3}));

        catalogue = Restart();
        favorites = catalogue->GetSoundEffectList().last().data();
        QCOMPARE(Ids(favorites->cards), (QList<int>{3, 9, 5}));
        QCOMPARE(catalogue->GetStarCount(), 4);
    }

    void starListsRoundTrip_data()
    {
        QTest::addColumn<QList<int>>("starred"); // in the order the user stars them
        QTest::newRow("none") << QList<int>{};
        QTest::newRow("one") << QList<int>{2};
        QTest::newRow("two") << QList<int>{2, 1};
    }

    void starListsRoundTrip()
    {
        QFETCH(QList<int>, starred);
        const QByteArray cache = Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "A"), Voice(2, "B")}}});
        CSoundEffectConfigRW* catalogue = Open(cache);
        for (const int id : starred)
            catalogue->ChangeStar(catalogue->GetSoundEffectList().first()->cards.at(id - 1));
        catalogue->SaveStarSet();

        catalogue = Restart();
        QCOMPARE(catalogue->GetStarCount(), starred.size());
        QList<int> expected;
        for (const int id : starred)
            expected.prepend(id);
        QCOMPARE(Ids(catalogue->GetSoundEffectList().last()->cards), expected);
        for (const CardPtr& card : catalogue->GetSoundEffectList().first()->cards)
            QCOMPARE(card->favourite, starred.contains(card->id));
    }

    // The user's settings file a named pipe: the catalogue comes at once without stars, a star
    // given during the run is kept in memory, and saving leaves the pipe as it was.
    void settingsThatAreNoFile()
    {
        const QString path = m_folder->configDir() + QStringLiteral("/Welbrix/Cantora.conf");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        CNamedPipe pipe(path);
        QVERIFY(pipe.made());
        CSoundEffectConfigRW* catalogue = Open(Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "A")}}}));
        QCOMPARE(catalogue->GetStarCount(), 0);
        catalogue->ChangeStar(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("A")));
        catalogue->SaveStarSet();
        QCOMPARE(catalogue->GetStarCount(), 1);
        QVERIFY2(!pipe.rescued(), "the settings file was opened");
        QVERIFY(pipe.stillThere());
    }

    // A settings file past the cap is not read (a huge one would stall the start and take its
    // memory), and a save leaves it byte for byte: the stars of a run that never read the stored
    // set must not replace it.
    void settingsTooLargeAreLeftAlone()
    {
        const QString path = m_folder->configDir() + QStringLiteral("/Welbrix/Cantora.conf");
        QByteArray bytes = "[General]\nStarSet=1\n; ";
        bytes.append(QByteArray(int(Platform::kMaxSettingsFileBytes), 'x'));
        bytes.append('\n');
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const qint64 logFrom = LogSize();
        CSoundEffectConfigRW* catalogue =
            Open(Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "A"), Voice(2, "B")}}}));
        QCOMPARE(catalogue->GetStarCount(), 0);
        catalogue->ChangeStar(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("B")));
        catalogue->SaveStarSet();
        QCOMPARE(catalogue->GetStarCount(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == bytes, "the settings file was replaced");
        QFile log(LogFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logFrom));
        const QByteArray lines = log.readAll();
        QVERIFY2(lines.contains("starred voices not read, the settings file is larger than"), lines.constData());
    }

    // A named pipe swapped into the settings' place at the worst moment: right after the first
    // look at the path by name, before the code sees the answer. The stars come from the file
    // that was looked at, a save leaves the pipe as it is, and nothing waits on the pipe.
    void settingsSwappedForAPipe_data()
    {
        QTest::addColumn<bool>("whileSaving");
        QTest::newRow("while the stars are read") << false;
        QTest::newRow("while the stars are saved") << true;
    }
    void settingsSwappedForAPipe()
    {
        QFETCH(bool, whileSaving);
        const QString path = m_folder->configDir() + QStringLiteral("/Welbrix/Cantora.conf");
        QSettings(QStringLiteral("Welbrix"), QStringLiteral("Cantora"))
            .setValue(QStringLiteral("StarSet"), QVariantList{1});
        std::unique_ptr<CNamedPipe> pipe;
        const auto swap = [&pipe, path]() {
            QFile::remove(path);
            pipe = std::make_unique<CNamedPipe>(path);
        };
        if (!whileSaving)
            ArmSwapOnLook(path, swap);
        CSoundEffectConfigRW* catalogue =
            Open(Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "A"), Voice(2, "B")}}}));
        QCOMPARE(catalogue->GetStarCount(), 1);
        if (whileSaving) {
            catalogue->ChangeStar(catalogue->GetCardInfo(QStringLiteral("All"), QStringLiteral("B")));
            ArmSwapOnLook(path, swap);
            catalogue->SaveStarSet();
        }
        QVERIFY2(SwapOnLookFired() && pipe && pipe->made(), "the path was never looked at");
        QVERIFY2(!pipe->rescued(), "the settings were opened by name after the look");
        QVERIFY(pipe->stillThere());
    }

    void refreshRequestsTheList()
    {
        SetListRoute(STResponse::Status(500));
        Open(QByteArray());
        QVERIFY(m_server.waitForRequests(1, 10000));
        // The base address ends in "/" and the path is appended with its own "/"; Qt's client
        // merges the two slashes on the wire, the service answers both spellings.
        QCOMPARE(CSoundEffectConfigRW::CardListAddress(), m_server.origin() + QStringLiteral("//singers_list"));
        QVERIFY(m_server.lastRequest().path.endsWith(QLatin1String("/singers_list")));
        QCOMPARE(m_server.lastRequest().method, QByteArray("GET"));
    }

    void refreshReplacesCacheForNextStart()
    {
        const QByteArray old = Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "Old")}}});
        const QByteArray fresh =
            Catalogue({{QStringLiteral("All"), QJsonArray{Voice(2, "New")}}}, QJsonArray{QStringLiteral("All")});
        SetListRoute(STResponse::Json(fresh));
        CSoundEffectConfigRW* catalogue = Open(old);
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);
        QSignalSpy decoded(catalogue, &CSoundEffectConfigRW::SignalUpdateDataEnd);
        QVERIFY(refreshed.wait(15000));
        QCOMPARE(refreshed.first().at(0).toBool(), true);
        QCOMPARE(CacheBytes(), fresh);
        // Nothing of the fresh list shows during this run.
        QCOMPARE(decoded.count(), 0);
        QVERIFY(catalogue->GetCardInfo("All", "Old"));
        QVERIFY(!catalogue->GetCardInfo("All", "New"));

        SetListRoute(STResponse::Status(503));
        catalogue = Restart();
        QVERIFY(catalogue->GetCardInfo("All", "New"));
    }

    void refreshCreatesConfigFolder()
    {
        const QByteArray fresh = Catalogue({{QStringLiteral("Hot"), QJsonArray{Voice(2, "New")}}});
        SetListRoute(STResponse::Json(fresh));
        QVERIFY(!m_folder->exists(QStringLiteral("app/Config")));
        CSoundEffectConfigRW* catalogue = Open(QByteArray());
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);
        QVERIFY(refreshed.wait(15000));
        QCOMPARE(CacheBytes(), fresh);
        QVERIFY(catalogue->GetSoundEffectList().isEmpty());
    }

    // A disk that fills while the new cache is flushed keeps the good cache, never a cut one.
    void refreshOnAFullDiskKeepsCache()
    {
        const QByteArray good = Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "Kept")}}});
        const QByteArray fresh = Catalogue({{QStringLiteral("Hot"), QJsonArray{Voice(2, "New"), Voice(3, "Newer")}}});
        QVERIFY(fresh.size() > 64);
        SetListRoute(STResponse::Json(fresh));
        CSoundEffectConfigRW* catalogue = Open(good);
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);

        // Files may not grow past a few bytes while the cache is written (root ignores modes).
        struct rlimit saved = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        tight.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const bool ended = refreshed.wait(30000);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previous);

        QVERIFY(ended);
        QCOMPARE(refreshed.first().at(0).toBool(), false);
        QCOMPARE(CacheBytes(), good);
    }

    // One bad byte or one mistyped category does not hold back the good voices of a reply: the
    // cache is replaced, bad bytes kept as U+FFFD, and the next start shows the list.
    void refreshTakesUsableParts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("one byte not UTF-8")
            << QByteArray("{\"data\":{\"data\":{\"All\":[{\"id\":2,\"display_name\":\"New\"},"
                          "{\"id\":3,\"display_name\":\"Caf\xe9 Song\"}]},\"list\":[\"All\"]}}")
            << QStringLiteral("Caf\ufffd Song");
        QTest::newRow("one category mistyped")
            << QByteArray(R"({"data":{"data":{"Anime":{"id":9},"All":[{"id":2,"display_name":"New"},)"
                          R"({"id":3,"display_name":"Caf\ufffd Song"}],"Hot":"x"},"list":["All"]}})")
            << QStringLiteral("Caf\ufffd Song");
    }

    void refreshTakesUsableParts()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expectedName);
        const QByteArray old = Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "Old")}}});
        SetListRoute(STResponse::Json(reply));
        CSoundEffectConfigRW* catalogue = Open(old);
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);
        QVERIFY(refreshed.wait(15000));
        QCOMPARE(refreshed.first().at(0).toBool(), true);
        // Kept as valid UTF-8 with the replacement character where the bad byte was.
        const QByteArray cached = CacheBytes();
        QCOMPARE(QString::fromUtf8(cached).toUtf8(), cached);
        QVERIFY(cached.contains(QStringLiteral("\ufffd").toUtf8()) || cached.contains("\\ufffd"));

        SetListRoute(STResponse::Status(503));
        catalogue = Restart();
        QVERIFY(catalogue->GetCardInfo("All", "New"));
        QVERIFY(catalogue->GetCardInfo("All", expectedName));
        QVERIFY(!catalogue->GetCardInfo("All", "Old"));
        QCOMPARE(Category(catalogue, 0)->cards.size(), 2);
        QVERIFY(Category(catalogue, 1)->cards.isEmpty()); // the mistyped "Anime" reads as empty
    }

    void refreshKeepsCache_data()
    {
        QTest::addColumn<STResponse>("reply");
        QTest::newRow("server error") << STResponse::Json(R"({"data":{"data":{},"list":[]}})", 500);
        QTest::newRow("not found") << STResponse::Status(404, "<html>missing</html>", "text/html");
        QTest::newRow("redirect") << STResponse::Redirect(302, "/elsewhere");
        // Over the small cap the test sets (refreshKeepsCache): streamed in a moment anywhere.
        QTest::newRow("oversized") << STResponse::Huge(kSmallCap + 1, "application/json");
        QTest::newRow("oversized, no length") << STResponse::Huge(kSmallCap + 1, "application/json", false);
        QTest::newRow("error document") << STResponse::Json(R"({"code":500,"msg":"busy"})");
        QTest::newRow("not JSON") << STResponse::Ok("<html>maintenance</html>", "text/html");
        QTest::newRow("empty") << STResponse::Ok("", "application/json");
        QTest::newRow("no category") << STResponse::Json(R"({"data":{"data":{"Other":[]},"list":["All"]}})");
        QTest::newRow("category not an array") << STResponse::Json(R"({"data":{"data":{"All":{}},"list":[]}})");
        QTest::newRow("cut short") << STResponse::CloseMidBody(R"({"data":{"data":{},"list":[]}})", 10);
        QTest::newRow("no created status") << STResponse::Json(R"({"data":{"data":{},"list":[]}})", 201);
        // Read as text, the list ends at the NUL: what is left is no JSON.
        QTest::newRow("NUL in a name") << STResponse::Json(
            QByteArray("{\"data\":{\"data\":{\"All\":[{\"id\":1,\"display_name\":\"x") + QByteArray(1, '\0')
            + QByteArray("y\"}]},\"list\":[\"All\"]}}"));
    }

    void refreshKeepsCache()
    {
        QFETCH(STResponse, reply);
        const QByteArray good = Catalogue({{QStringLiteral("All"), QJsonArray{Voice(1, "Kept")}}});
        QVERIFY(good.size() < kSmallCap);
        CSoundEffectConfigRW::SetMaxReplyBytesForTesting(kSmallCap);
        const auto restoreCap = qScopeGuard([] { CSoundEffectConfigRW::SetMaxReplyBytesForTesting(0); });
        SetListRoute(reply);
        m_server.setRoute("GET", QStringLiteral("/elsewhere"), STResponse::Json(good));
        CSoundEffectConfigRW* catalogue = Open(good);
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);
        QVERIFY(refreshed.wait(30000));
        QCOMPARE(refreshed.first().at(0).toBool(), false);
        QCOMPARE(CacheBytes(), good);
        QVERIFY(catalogue->GetCardInfo("All", "Kept"));
    }

    // The older cache layout's pieces: look-ups by category and name, the card's encoding, and
    // a writer that has no file to write (nothing of the older cache is ever written).
    void olderCacheLayout()
    {
        auto ann = QSharedPointer<STSoundEffectCardInfo>::create();
        ann->name = QStringLiteral("Ann");
        ann->nativeName = QStringLiteral("Ann N");
        ann->names.insert(QStringLiteral("English"), QStringLiteral("Ann E"));
        ann->descriptions.insert(QStringLiteral("English"), QStringLiteral("A voice"));
        ann->imageUrl = QStringLiteral("http://x/a.png");
        ann->auditionUrl = QStringLiteral("http://x/a.mp3");
        ann->labelFlag = QStringLiteral("Vip");
        ann->isNew = true;
        auto bo = QSharedPointer<STSoundEffectCardInfo>::create();
        bo->name = QStringLiteral("Bo");
        auto all = QSharedPointer<STSoundEffectInfo>::create();
        all->name = QStringLiteral("All");
        all->cards = {ann, bo};
        auto anime = QSharedPointer<STSoundEffectInfo>::create();
        anime->name = QStringLiteral("Anime");
        anime->cards = {bo};
        const CSoundEffectConfigRW::CategoryList list{QSharedPointer<STSoundEffectInfo>(), all, anime};

        QCOMPARE(CSoundEffectConfigRW::FindCategory(list, QStringLiteral("Anime")), anime);
        QVERIFY(!CSoundEffectConfigRW::FindCategory(list, QStringLiteral("anime")));
        QCOMPARE(CSoundEffectConfigRW::FindCardInCategory(list, QStringLiteral("Anime"), QStringLiteral("Bo")), bo);
        QVERIFY(!CSoundEffectConfigRW::FindCardInCategory(list, QStringLiteral("Anime"), QStringLiteral("Ann")));
        QCOMPARE(CSoundEffectConfigRW::FindCardByName(list, QStringLiteral("Ann")), ann);
        QVERIFY(!CSoundEffectConfigRW::FindCardByName(list, QStringLiteral("Cy")));

        const QJsonObject card = CSoundEffectConfigRW::EncodeCard(*ann);
        QCOMPARE(card.keys(), (QStringList{"BGImageMD5", "BGImageURL", "Describe", "FileURL", "ID", "ImageDownloaded",
                                           "ImageLocal", "IsNew", "IsShow", "Labelflag", "Name", "Native_Name"}));
        QCOMPARE(card.value("ID").toString(), QString("Ann"));
        QCOMPARE(card.value("Native_Name").toString(), QString("Ann N"));
        QCOMPARE(card.value("Name").toObject().value("English").toString(), QString("Ann E"));
        QCOMPARE(card.value("Describe").toObject().value("English").toString(), QString("A voice"));
        QCOMPARE(card.value("FileURL").toString(), QString("http://x/a.mp3"));
        QCOMPARE(card.value("Labelflag").toString(), QString("Vip"));
        QCOMPARE(card.value("IsNew").toBool(), true);
        QCOMPARE(card.value("IsShow").toBool(), true);

        CSoundEffectConfigRW* catalogue =
            Open(Catalogue(QJsonObject{{QStringLiteral("All"), QJsonArray{Voice(1, QStringLiteral("Ann"))}}}));
        QVERIFY(!catalogue->GetSoundEffectList().isEmpty());
        QVERIFY(!catalogue->WriteLocalConfig());
        QCOMPARE(QDir(m_folder->path(QStringLiteral("app/Config"))).entryList(QDir::Files),
                 QStringList{"cardInfo.json"});
    }
};

QTEST_GUILESS_MAIN(TestSoundEffectConfig)
#include "tst_soundeffectconfig.moc"
