#include "CExeInfoConfig.h"
#include "CHistoryInfoRW.h"
#include "LogFormat.h"
#include "STHistoryInfo.h"
#include "TempAppFolder.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using RecordPtr = QSharedPointer<STHistoryInfo>;

namespace {

const QString kFolder = QStringLiteral("home/AppData/Local/welbrixSet");

// A node id as the program makes it, for a given moment.
QString IdAt(const QDateTime& when, int n = 0)
{
    return QString::number(when.toMSecsSinceEpoch()) + QLatin1Char('_') + QString::number(n);
}

QString IdDaysAgo(int days, const QTime& time = QTime(12, 0))
{
    return IdAt(QDateTime(QDate::currentDate().addDays(-days), time));
}

QString Item(const QString& id, int status, const QString& name)
{
    return QStringLiteral("<item><nodeid>%1</nodeid><nodenmae>%2</nodenmae><RecordStatus>%3</RecordStatus></item>")
        .arg(id, name, QString::number(status));
}

QByteArray Root(const QStringList& items)
{
    return (QStringLiteral("<root>") + items.join(QString()) + QStringLiteral("</root>")).toUtf8();
}

// A record as a user's history holds it: a cover of a song with a title of usual length.
RecordPtr UsualRecord(int n)
{
    RecordPtr info(new STHistoryInfo);
    info->nodename = QStringLiteral("Song title of usual length %1").arg(n, 4, 10, QLatin1Char('0'));
    info->cardname = QStringLiteral("Voice name");
    info->CardID = QStringLiteral("Voice name");
    info->filepath =
        QStringLiteral("/home/username/Music/Welbrix Cantora/AI Cover/Voice name_%1.mp3").arg(info->nodename);
    info->endtime = 215000;
    info->curtime = 0;
    info->singerId = 1234;
    return info;
}

RecordPtr Record(const QString& name, int status = STATUS_DONE)
{
    RecordPtr info(new STHistoryInfo);
    info->nodename = name;
    info->RecordStatus = status;
    return info;
}

QStringList Names(CHistoryInfoRW& store)
{
    QStringList names;
    for (const RecordPtr& info : *store.GetHistoryList())
        names << info->nodename;
    return names;
}

// The names of the items in a history file, in file order; "unparseable" when it is not XML.
QStringList FileNames(const QByteArray& bytes)
{
    QDomDocument doc;
    if (!doc.setContent(bytes))
        return {QStringLiteral("unparseable")};
    QStringList names;
    for (QDomElement item = doc.documentElement().firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        names << item.firstChildElement(QStringLiteral("nodenmae")).text();
    return names;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CTempAppFolder> m_app;
    QTemporaryDir m_logDir;
    qint64 m_logStart = 0;

    // What the log got since the case began.
    QString Log() const
    {
        QFile file(LogFilePath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logStart))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QString Folder() const { return m_app->path(kFolder); }
    QString FilePath() const { return Folder() + QStringLiteral("/history.xml"); }
    bool WriteHistory(const QByteArray& bytes) const
    {
        return m_app->writeFile(kFolder + QStringLiteral("/history.xml"), bytes);
    }
    QByteArray ReadHistory() const { return m_app->readFile(kFolder + QStringLiteral("/history.xml")); }
    // A new store on the folder: the program after a restart.
    std::unique_ptr<CHistoryInfoRW> Open() const { return std::make_unique<CHistoryInfoRW>(Folder()); }
    QStringList KeptFiles() const
    {
        return QDir(Folder()).entryList({QStringLiteral("history.xml.damaged-*")},
                                        QDir::Files | QDir::Dirs | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        LogInit(L"history.log", m_logDir.path().toStdWString().c_str());
    }

    void init()
    {
        m_app = std::make_unique<CTempAppFolder>();
        QVERIFY(m_app->isValid());
        m_logStart = QFileInfo(LogFilePath()).size();
    }

    void cleanup() { m_app.reset(); }

    void recordsGetUniqueIds()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        STHistoryInfo first;
        STHistoryInfo second;
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QRegularExpression shape(QStringLiteral("^(\\d+)_(-?\\d+)$"));
        const QRegularExpressionMatch a = shape.match(first.nodeid);
        const QRegularExpressionMatch b = shape.match(second.nodeid);
        QVERIFY2(a.hasMatch(), qPrintable(first.nodeid));
        QVERIFY2(b.hasMatch(), qPrintable(second.nodeid));
        QVERIFY(a.captured(1).toLongLong() >= before && b.captured(1).toLongLong() <= after);
        QCOMPARE(b.captured(2).toInt(), a.captured(2).toInt() + 1);

        QVERIFY(first.nodename.isEmpty() && first.filepath.isEmpty() && first.CardID.isEmpty()
                && first.cardname.isEmpty());
        QCOMPARE(first.curtime, qint64(0));
        QCOMPARE(first.endtime, qint64(0));
        QCOMPARE(first.singerId, 0);
        QCOMPARE(first.RecordStatus, 0);
        QVERIFY(!CHistoryInfoRW::MakeNodeId().contains(QLatin1Char('_')));
    }

    // The file the program and earlier versions read: element names, order, indent, encoding.
    void storedFormat()
    {
        auto store = Open();
        RecordPtr info(new STHistoryInfo);
        info->nodeid = QStringLiteral("1700000000000_7");
        info->nodename = QStringLiteral("song");
        info->cardname = QStringLiteral("Alto é");
        info->RecordStatus = STATUS_WAITING;
        info->curtime = 5;
        info->endtime = Q_INT64_C(6000000000);
        info->filepath = QStringLiteral("/music/song.mp3");
        info->CardID = QStringLiteral("alto");
        info->singerId = -42;
        store->GetHistoryList()->append(info);
        QVERIFY(store->SaveHistory());

        const QByteArray expected = QStringLiteral("<root>\n"
                                                   "    <item>\n"
                                                   "        <nodeid>1700000000000_7</nodeid>\n"
                                                   "        <nodenmae>song</nodenmae>\n"
                                                   "        <cardname>Alto é</cardname>\n"
                                                   "        <RecordStatus>1</RecordStatus>\n"
                                                   "        <curtime>5</curtime>\n"
                                                   "        <endtime>6000000000</endtime>\n"
                                                   "        <filepath>/music/song.mp3</filepath>\n"
                                                   "        <CardID>alto</CardID>\n"
                                                   "        <singerId>-42</singerId>\n"
                                                   "    </item>\n"
                                                   "</root>\n")
                                        .toUtf8();
        QCOMPARE(ReadHistory(), expected);
        QCOMPARE(store->GetHistoryFilePath(), FilePath());
    }

    void defaultFolderAndProcessWideInstance()
    {
        QVERIFY(m_app->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini")));
        CExeInfoConfig::GetInstance()->Load();
        QVERIFY(WriteHistory(Root({Item(IdDaysAgo(0), 0, QStringLiteral("kept"))})));

        auto* window = new QObject;
        CHistoryInfoRW* store = CHistoryInfoRW::GetInstance(window);
        QCOMPARE(store->parent(), window);
        QCOMPARE(store->GetHistoryFilePath(), m_app->dataDir() + QStringLiteral("/welbrixSet/history.xml"));
        QCOMPARE(CHistoryInfoRW::GetInstance(nullptr), store);
        QCOMPARE(Names(*store), QStringList{QStringLiteral("kept")});

        // Gone with its parent; the next call makes and loads a new store.
        store->GetHistoryList()->clear();
        delete window;
        CHistoryInfoRW* next = CHistoryInfoRW::GetInstance(nullptr);
        QCOMPARE(Names(*next), QStringList{QStringLiteral("kept")});
        QCOMPARE(CHistoryInfoRW::GetInstance(nullptr), next);
        delete next;
    }

    // The history of earlier versions, in ~/AppData/Local/<brand>Set, moves once to the user's
    // data folder; a history already there wins and the old one is left alone; with neither,
    // no "AppData" folder appears in the home folder.
    void oldHistoryFolderMovesOnce_data()
    {
        QTest::addColumn<bool>("oldOne");
        QTest::addColumn<bool>("newOne");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("old only: moved") << true << false << QStringLiteral("old");
        QTest::newRow("both: the new one counts") << true << true << QStringLiteral("new");
        QTest::newRow("new only") << false << true << QStringLiteral("new");
        QTest::newRow("neither") << false << false << QString();
    }

    void oldHistoryFolderMovesOnce()
    {
        QFETCH(bool, oldOne);
        QFETCH(bool, newOne);
        QFETCH(QString, loaded);
        QVERIFY(m_app->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini")));
        CExeInfoConfig::GetInstance()->Load();
        const QString newFile = QStringLiteral("home/.local/share/welbrixSet/history.xml");
        QCOMPARE(m_app->path(newFile), m_app->dataDir() + QStringLiteral("/welbrixSet/history.xml"));
        const QByteArray oldBytes = Root({Item(IdDaysAgo(0), 0, QStringLiteral("old"))});
        if (oldOne)
            QVERIFY(WriteHistory(oldBytes));
        if (newOne)
            QVERIFY(m_app->writeFile(newFile, Root({Item(IdDaysAgo(0), 0, QStringLiteral("new"))})));

        auto* window = new QObject;
        CHistoryInfoRW* store = CHistoryInfoRW::GetInstance(window);
        QCOMPARE(store->GetHistoryFilePath(), m_app->path(newFile));
        QCOMPARE(Names(*store), loaded.isEmpty() ? QStringList() : QStringList{loaded});
        delete window;

        if (oldOne && !newOne) {
            QVERIFY(!QFile::exists(m_app->path(kFolder + QStringLiteral("/history.xml"))));
            // Moved once: a later start finds it in the new place only.
            CHistoryInfoRW* again = CHistoryInfoRW::GetInstance(nullptr);
            QCOMPARE(Names(*again), QStringList{QStringLiteral("old")});
            delete again;
        } else if (oldOne) {
            QCOMPARE(ReadHistory(), oldBytes);
        } else {
            QVERIFY(!QFileInfo::exists(m_app->homeDir() + QStringLiteral("/AppData")));
        }
    }

    void load_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("keptAside");

        const QString today = IdDaysAgo(0);
        QTest::newRow("missing") << false << QByteArray() << QStringList() << false;
        QTest::newRow("empty file") << true << QByteArray() << QStringList() << false;
        QTest::newRow("cut short") << true << QByteArray("<root><item><nodeid>1_0</nodeid>") << QStringList() << true;
        QTest::newRow("not xml") << true << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << QStringList() << true;
        QTest::newRow("NUL inside") << true << QByteArray("<root><item><nodenmae>a\0b</nodenmae></item></root>", 48)
                                    << QStringList() << true;
        QTest::newRow("wrong root") << true << QByteArray("<history/>") << QStringList() << false;
        QTest::newRow("wrong root with items")
            << true << QStringLiteral("<history>%1</history>").arg(Item(today, 0, QStringLiteral("a"))).toUtf8()
            << QStringList() << false;
        QTest::newRow("declaration and BOM") << true
                                             << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
                                                    + Root({Item(today, 0, QStringLiteral("a"))})
                                             << QStringList{QStringLiteral("a")} << false;
        QTest::newRow("other nodes ignored")
            << true
            << Root({QStringLiteral("<!-- note --><other><nodenmae>x</nodenmae></other>text"),
                     Item(today, 0, QStringLiteral("a")),
                     QStringLiteral("<item><unknown>1</unknown><nodenmae>b</nodenmae><!-- c --></item>")})
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << false;
        QTest::newRow("names in file order")
            << true
            << Root({Item(today, 0, QStringLiteral("first")), Item(today, 6, QStringLiteral("second")),
                     Item(today, 0, QStringLiteral("third"))})
            << QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")} << false;
    }

    void load()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        QFETCH(bool, keptAside);
        if (present)
            QVERIFY(WriteHistory(bytes));

        auto store = Open();
        QCOMPARE(Names(*store), names);
        const QStringList kept = KeptFiles();
        QCOMPARE(kept.size(), keptAside ? 1 : 0);
        if (keptAside) {
            QVERIFY(!QFile::exists(FilePath()));
            QVERIFY2(QRegularExpression(QStringLiteral("^history\\.xml\\.damaged-\\d{8}-\\d{6}$"))
                         .match(kept.first())
                         .hasMatch(),
                     qPrintable(kept.first()));
            QCOMPARE(m_app->readFile(kFolder + QLatin1Char('/') + kept.first()), bytes);
        }

        // The next append leaves a whole file holding the list, whatever was there.
        store->AddHistory(Record(QStringLiteral("new")));
        const QStringList expectedInFile = present && bytes.startsWith("<history")
                                               ? QStringList() // not ours: replaced at the next full save
                                               : names + QStringList{QStringLiteral("new")};
        QCOMPARE(FileNames(ReadHistory()).mid(FileNames(ReadHistory()).size() - expectedInFile.size()), expectedInFile);
        QVERIFY(store->SaveHistory());
        QCOMPARE(Names(*Open()), QStringList{QStringLiteral("new")} + names);
        QCOMPARE(KeptFiles().size(), keptAside ? 1 : 0);
    }

    // The file is read on a thread of its own. What it read is taken over by the event loop
    // without any call on the store, and a store that goes before its read ends leaves
    // nothing running and the file as it was.
    void readOffTheGuiThread()
    {
        QVERIFY(WriteHistory("<root><item><nodenmae>cut"));
        {
            auto store = Open();
            QTRY_COMPARE(KeptFiles().size(), 1);
            QVERIFY(store->GetHistoryList()->isEmpty());
        }
        QStringList items;
        QStringList names;
        for (int i = 0; i < 2000; ++i) {
            names << QStringLiteral("job %1").arg(i);
            items << Item(IdDaysAgo(0), 0, names.last());
        }
        const QByteArray bytes = Root(items);
        QVERIFY(WriteHistory(bytes));
        for (int i = 0; i < 5; ++i)
            Open().reset();
        QCOMPARE(ReadHistory(), bytes);
        QCOMPARE(Names(*Open()), names);
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("pipe") << QStringLiteral("pipe");
    }

    // Something in the file's place that cannot be read, not even by root, nor may block the open.
    void unreadableFileIsKeptAside()
    {
        QFETCH(QString, kind);
        QVERIFY(QDir().mkpath(Folder()));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(FilePath() + QStringLiteral("/inside")));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(FilePath()).constData(), 0600), 0);

        auto store = Open();
        QVERIFY(store->GetHistoryList()->isEmpty());
        QCOMPARE(KeptFiles().size(), 1);
        const QFileInfo kept(Folder() + QLatin1Char('/') + KeptFiles().first());
        QVERIFY(kind == QLatin1String("folder") ? kept.isDir() : !kept.isFile());
        QVERIFY(store->AddHistory(Record(QStringLiteral("new"))));
        QCOMPARE(Names(*Open()), QStringList{QStringLiteral("new")});
    }

    void fieldsFromFile()
    {
        const QString id = IdDaysAgo(1, QTime(8, 30));
        QVERIFY(WriteHistory(Root({
            // Children in any order, numbers as the file holds them.
            QStringLiteral("<item><singerId>17</singerId><CardID>c&amp;d</CardID><filepath>/a &lt;b&gt;.mp3</filepath>"
                           "<endtime>6000000000</endtime><curtime>-3</curtime><RecordStatus>7</RecordStatus>"
                           "<cardname>Card</cardname><nodenmae>Name</nodenmae><nodeid>%1</nodeid></item>")
                .arg(id),
            // Text that is no number gives 0.
            QStringLiteral("<item><nodeid>%1</nodeid><RecordStatus>abc</RecordStatus><curtime>12x</curtime>"
                           "<endtime></endtime><singerId>1.5</singerId><nodenmae>bad numbers</nodenmae></item>")
                .arg(id),
            // Without an id the record keeps the fresh one it was made with, so it never expires here.
            QStringLiteral("<item><nodenmae>no id</nodenmae><RecordStatus>6</RecordStatus></item>"),
        })));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        auto store = Open();
        const CHistoryInfoRW::HistoryList& list = *store->GetHistoryList();
        QCOMPARE(list.size(), 3);

        const STHistoryInfo& full = *list.at(0);
        QCOMPARE(full.nodeid, id);
        QCOMPARE(full.nodename, QStringLiteral("Name"));
        QCOMPARE(full.cardname, QStringLiteral("Card"));
        QCOMPARE(full.RecordStatus, 7);
        QCOMPARE(full.curtime, qint64(-3));
        QCOMPARE(full.endtime, Q_INT64_C(6000000000));
        QCOMPARE(full.filepath, QStringLiteral("/a <b>.mp3"));
        QCOMPARE(full.CardID, QStringLiteral("c&d"));
        QCOMPARE(full.singerId, 17);

        const STHistoryInfo& bad = *list.at(1);
        QCOMPARE(bad.RecordStatus, 0);
        QCOMPARE(bad.curtime, qint64(0));
        QCOMPARE(bad.endtime, qint64(0));
        QCOMPARE(bad.singerId, 0);

        const STHistoryInfo& noId = *list.at(2);
        QCOMPARE(noId.nodename, QStringLiteral("no id"));
        QVERIFY(noId.nodeid != id);
        QVERIFY(noId.nodeid.section(QLatin1Char('_'), 0, 0).toLongLong() >= before);
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("a & b < c > d ]]> \"e\" 'f'");
        QTest::newRow("entity-like") << QStringLiteral("&amp; &lt; &#0; <![CDATA[x]]>");
        QTest::newRow("line breaks and tabs") << QStringLiteral("one\r\ntwo\nthree\rfour\tfive");
        QTest::newRow("outer spaces") << QStringLiteral("  padded name  ");
        QTest::newRow("non-ASCII") << QStringLiteral("Chanson é 漢字 😀 (2)");
        QTest::newRow("path") << QStringLiteral("/home/u/Music/Welbrix Cantora/AI Cover/Alto_song (2).mp3");
    }

    // Through both writers: the append and the full save.
    void textRoundTrip()
    {
        QFETCH(QString, text);
        auto store = Open();
        RecordPtr appended = Record(text);
        appended->cardname = appended->CardID = appended->filepath = text;
        store->AddHistory(appended);
        auto restarted = Open();
        QCOMPARE(restarted->GetHistoryList()->size(), 1);
        const STHistoryInfo& back = *restarted->GetHistoryList()->first();
        QCOMPARE(back.nodename, text);
        QCOMPARE(back.cardname, text);
        QCOMPARE(back.CardID, text);
        QCOMPARE(back.filepath, text);

        QVERIFY(restarted->SaveHistory());
        QCOMPARE(Open()->GetHistoryList()->first()->filepath, text);
    }

    void textXmlCannotCarry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("NUL") << QString::fromUtf16(u"Alto\u0000Voice", 10)
                             << QStringLiteral("Alto") + r + QStringLiteral("Voice");
        QTest::newRow("C0 controls") << QString::fromUtf16(u"a\u0001b\u001Bc\u007F")
                                     << QStringLiteral("a") + r + "b" + r + "c\u007F";
        QTest::newRow("lone high surrogate") << QString::fromUtf16(u"x\xD800y", 3) << QStringLiteral("x") + r + "y";
        QTest::newRow("lone low surrogate") << QString::fromUtf16(u"x\xDC00", 2) << QStringLiteral("x") + r;
        QTest::newRow("high surrogate at end") << QString::fromUtf16(u"x\xD83D", 2) << QStringLiteral("x") + r;
        QTest::newRow("U+FFFE and U+FFFF")
            << QString(QChar(0xFFFE)) + QLatin1Char('-') + QChar(0xFFFF) << r + QLatin1Char('-') + r;
        QTest::newRow("pair kept") << QString::fromUtf16(u"\xD83D\xDE00\u0000", 3)
                                   << QString::fromUtf16(u"\xD83D\xDE00") + r;
    }

    // A voice name or id from the server must never make the file unreadable at the next start.
    void textXmlCannotCarry()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        auto store = Open();
        RecordPtr first = Record(QStringLiteral("first"));
        first->cardname = first->CardID = text;
        store->AddHistory(first);
        RecordPtr second = Record(text);
        second->nodeid = text + QStringLiteral("_1");
        store->AddHistory(second);

        auto restarted = Open();
        QCOMPARE(KeptFiles(), QStringList());
        QCOMPARE(Names(*restarted), QStringList() << QStringLiteral("first") << stored);
        QCOMPARE(restarted->GetHistoryList()->first()->cardname, stored);
        QCOMPARE(restarted->GetHistoryList()->first()->CardID, stored);

        // The full save too; and the id, as stored, still finds its item for a delete.
        QVERIFY(store->SaveHistory());
        QCOMPARE(Names(*Open()), QStringList() << stored << QStringLiteral("first"));
        QVERIFY(store->DeleteHistory(second->nodeid));
        QCOMPARE(FileNames(ReadHistory()), QStringList{QStringLiteral("first")});
    }

    void expiry_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unfinished, noon of today-7") << IdDaysAgo(7) << int(STATUS_FAILED) << false;
        QTest::newRow("unfinished, last second of today-7")
            << IdDaysAgo(7, QTime(23, 59, 59)) << int(STATUS_WAITING) << false;
        QTest::newRow("unfinished, noon of today-6") << IdDaysAgo(6) << int(STATUS_FAILED) << true;
        QTest::newRow("unfinished, first second of today-6")
            << IdDaysAgo(6, QTime(0, 0, 1)) << int(STATUS_TIMEOUT) << true;
        QTest::newRow("state 2, today-8") << IdDaysAgo(8) << 2 << false;
        QTest::newRow("done, a year ago") << IdDaysAgo(365) << int(STATUS_DONE) << true;
        QTest::newRow("unfinished, today") << IdDaysAgo(0) << int(STATUS_COVER) << true;
        QTest::newRow("id without _ read whole")
            << IdDaysAgo(1).section(QLatin1Char('_'), 0, 0) << int(STATUS_FAILED) << true;
        QTest::newRow("id beginning with _") << QStringLiteral("_5") << int(STATUS_FAILED) << false;
        QTest::newRow("id that is no number") << QStringLiteral("abc_1") << int(STATUS_FAILED) << false;
        QTest::newRow("id that is no number, done") << QStringLiteral("abc_1") << int(STATUS_DONE) << true;
    }

    void expiry()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(bool, kept);
        const QByteArray bytes =
            Root({Item(IdDaysAgo(0), 0, QStringLiteral("other")), Item(id, status, QStringLiteral("aged"))});
        QVERIFY(WriteHistory(bytes));
        auto store = Open();
        QCOMPARE(Names(*store).contains(QStringLiteral("aged")), kept);
        QCOMPARE(store->GetHistoryList()->size(), kept ? 2 : 1);
        // A dropped item stays in the file until the next full save.
        QCOMPARE(ReadHistory(), bytes);
        QVERIFY(store->SaveHistory());
        QCOMPARE(FileNames(ReadHistory()).contains(QStringLiteral("aged")), kept);
    }

    void appendOrder()
    {
        const QString today = IdDaysAgo(0);
        QVERIFY(WriteHistory(Root({Item(today, 0, QStringLiteral("A")), Item(today, 0, QStringLiteral("B"))})));
        {
            auto store = Open();
            for (const char* name : {"C", "D", "E"})
                QVERIFY(store->AddHistory(Record(QString::fromLatin1(name))));
            // Newest first in the list, at the end of the file.
            QCOMPARE(Names(*store), QStringLiteral("E D C A B").split(QLatin1Char(' ')));
        }
        auto restarted = Open();
        QCOMPARE(Names(*restarted), QStringLiteral("A B C D E").split(QLatin1Char(' ')));

        // A full save in between writes the list order; appends go after it.
        QVERIFY(restarted->AddHistory(Record(QStringLiteral("F"))));
        QVERIFY(restarted->SaveHistory());
        QVERIFY(restarted->AddHistory(Record(QStringLiteral("G"))));
        QCOMPARE(Names(*restarted), QStringLiteral("G F A B C D E").split(QLatin1Char(' ')));
        QCOMPARE(Names(*Open()), QStringLiteral("F A B C D E G").split(QLatin1Char(' ')));
    }

    // An append on a file this store wrote or read writes the new item alone, in place: the
    // file keeps its identity and every byte before its closing tag, and ends as a whole write
    // of the same records would have written it.
    void appendWritesOnlyTheNewItem_data()
    {
        QTest::addColumn<bool>("fromLoad"); // the file as loaded at the start, else as saved
        QTest::newRow("after a whole save") << false;
        QTest::newRow("on the file loaded at the start") << true;
    }
    void appendWritesOnlyTheNewItem()
    {
        QFETCH(bool, fromLoad);
        auto store = Open();
        for (const char* name : {"A", "B", "C"})
            store->GetHistoryList()->append(Record(QString::fromLatin1(name)));
        QVERIFY(store->SaveHistory());
        if (fromLoad)
            store = Open();
        const QByteArray before = ReadHistory();
        struct stat first = {};
        QCOMPARE(::stat(QFile::encodeName(FilePath()).constData(), &first), 0);

        RecordPtr d = Record(QStringLiteral("D & <d>\r"), STATUS_WAITING);
        QVERIFY(store->AddHistory(d));
        // Still the same file (checked while the old one would still exist beside a new one).
        struct stat second = {};
        QCOMPARE(::stat(QFile::encodeName(FilePath()).constData(), &second), 0);
        QCOMPARE(second.st_ino, first.st_ino);
        QVERIFY(store->AddHistory(Record(QStringLiteral("E"))));
        const QByteArray after = ReadHistory();
        QVERIFY(after.startsWith(before.left(before.size() - int(qstrlen("</root>\n")))));

        auto restarted = Open();
        QCOMPARE(Names(*restarted), QStringList({"A", "B", "C", "D & <d>\r", "E"}));
        QCOMPARE(restarted->GetHistoryList()->at(3)->RecordStatus, int(STATUS_WAITING));
        QCOMPARE(restarted->GetHistoryList()->at(3)->nodeid, d->nodeid);
        // The same records in the same order written whole: the same bytes.
        QVERIFY(restarted->SaveHistory());
        QCOMPARE(ReadHistory(), after);
        QCOMPARE(KeptFiles(), QStringList());
    }

    // A write that fails puts the file behind the list: the next append must not trust the old
    // file's end, or a deleted record would come back. An append that can write only part of
    // its item puts the old end back, so the file stays whole.
    void appendAfterAFailedWrite()
    {
        auto store = Open();
        for (const char* name : {"A", "B"})
            store->GetHistoryList()->append(Record(QString::fromLatin1(name)));
        QVERIFY(store->SaveHistory());
        const QString idA = store->GetHistoryList()->first()->nodeid;

        struct rlimit saved = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&saved, previous] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        });
        const auto limitFiles = [&saved](qint64 bytes) {
            struct rlimit tight = saved;
            tight.rlim_cur = rlim_t(bytes);
            return setrlimit(RLIMIT_FSIZE, &tight) == 0;
        };

        QVERIFY(limitFiles(16));
        QVERIFY(!store->DeleteHistory(idA));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        QVERIFY(store->AddHistory(Record(QStringLiteral("C"))));
        QCOMPARE(FileNames(ReadHistory()), QStringLiteral("B C").split(QLatin1Char(' ')));

        QVERIFY(store->SaveHistory());
        const QByteArray before = ReadHistory();
        QVERIFY(limitFiles(before.size() + 40));
        QVERIFY(!store->AddHistory(Record(QStringLiteral("D"))));
        QCOMPARE(ReadHistory(), before);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        QVERIFY(store->AddHistory(Record(QStringLiteral("E"))));
        QCOMPARE(Names(*Open()), QStringLiteral("C B D E").split(QLatin1Char(' ')));
    }

    // A crash in the middle of an append can leave the file cut after its last whole item, or
    // with zeros where the new item was to go. The whole items are kept, the cut file is kept
    // aside and the records are written anew at once.
    void cutAppendKeepsTheWholeItems_data()
    {
        QTest::addColumn<int>("kept");  // bytes of the new item that reached the file; -1: all
        QTest::addColumn<int>("zeros"); // zero bytes after them
        QTest::addColumn<QStringList>("names");
        const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("nothing of it") << 0 << 0 << ab;
        QTest::newRow("three bytes over the old end") << 3 << 0 << ab;
        QTest::newRow("inside its first tag") << 6 << 0 << ab;
        QTest::newRow("inside its name") << 60 << 0 << ab;
        QTest::newRow("zeros in its place") << 0 << 300 << ab;
        QTest::newRow("part of it, then zeros") << 60 << 300 << ab;
        QTest::newRow("the whole item, no end of root") << -1 << 0 << QStringList{"A", "B", "new"};
    }
    void cutAppendKeepsTheWholeItems()
    {
        QFETCH(int, kept);
        QFETCH(int, zeros);
        QFETCH(QStringList, names);
        QByteArray item;
        {
            auto store = Open();
            for (const char* name : {"A", "B"})
                store->GetHistoryList()->append(Record(QString::fromLatin1(name)));
            QVERIFY(store->SaveHistory());
            const QByteArray two = ReadHistory();
            QVERIFY(store->AddHistory(Record(QStringLiteral("new"))));
            const QByteArray three = ReadHistory();
            QVERIFY(three.startsWith(two.left(two.size() - 8)));
            item = three.mid(two.size() - 8, three.size() - two.size()); // the item without the end
        }
        QVERIFY(kept <= item.size());
        const QByteArray two = ReadHistory().left(ReadHistory().size() - item.size() - 8);
        const QByteArray cut = two + (kept < 0 ? item : item.left(kept)) + QByteArray(zeros, '\0');
        QVERIFY(WriteHistory(cut));

        auto store = Open();
        QCOMPARE(Names(*store), names);
        QCOMPARE(KeptFiles().size(), 1);
        QCOMPARE(m_app->readFile(kFolder + QLatin1Char('/') + KeptFiles().first()), cut);
        QCOMPARE(FileNames(ReadHistory()), names);
        QVERIFY(store->AddHistory(Record(QStringLiteral("later"))));
        QCOMPARE(Names(*Open()), names + QStringList{QStringLiteral("later")});
    }

    // The file broken, removed or changed while the program runs: the list is the truth, so
    // the append writes it whole without reading the file back.
    void appendAfterTheFileWentBad_data()
    {
        QTest::addColumn<QByteArray>("change"); // empty: removed
        QTest::newRow("removed") << QByteArray();
        QTest::newRow("damaged") << QByteArray("<root><item><nodenmae>hal");
        QTest::newRow("another record written in") << Root({Item(IdDaysAgo(0), 0, QStringLiteral("X"))});
    }

    void appendAfterTheFileWentBad()
    {
        QFETCH(QByteArray, change);
        QVERIFY(WriteHistory(Root({Item(IdDaysAgo(0), 0, QStringLiteral("A"))})));
        auto store = Open();
        QCOMPARE(Names(*store), QStringList{QStringLiteral("A")});
        if (change.isEmpty())
            QVERIFY(QFile::remove(FilePath()));
        else
            QVERIFY(WriteHistory(change));

        QVERIFY(store->AddHistory(Record(QStringLiteral("B"))));
        QCOMPARE(Names(*store), QStringLiteral("B A").split(QLatin1Char(' ')));
        QCOMPARE(FileNames(ReadHistory()), QStringLiteral("A B").split(QLatin1Char(' ')));
        QCOMPARE(Names(*Open()), QStringLiteral("A B").split(QLatin1Char(' ')));
        QCOMPARE(KeptFiles().size(), 0);
    }

    // Files no history looks like are refused at the start without a crash and kept aside; the
    // program starts with an empty list and its next write makes a good file.
    void hostileFilesAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        const QByteArray good = Root({Item(IdDaysAgo(0), 0, QStringLiteral("A"))});
        const auto nested = [&good](int depth) {
            QByteArray bytes = good;
            bytes.chop(int(qstrlen("</root>")));
            return bytes + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</root>";
        };
        QTest::newRow("nested 40,000 deep") << nested(40000) << CHistoryInfoRW::kDefaultMaxFileBytes;
        QTest::newRow("nested 100,000 deep") << nested(100000) << CHistoryInfoRW::kDefaultMaxFileBytes;
        QTest::newRow("nested 65 deep inside a field")
            << Root({Item(IdDaysAgo(0), 0, QStringLiteral("<b>").repeated(62) + QStringLiteral("</b>").repeated(62))})
            << CHistoryInfoRW::kDefaultMaxFileBytes;
        // Large enough that the store's own file of one new record stays under that limit.
        const QByteArray large = Root({Item(IdDaysAgo(0), 0, QString(600, QLatin1Char('A')))});
        QTest::newRow("one byte over a small size limit") << large << qint64(large.size() - 1);
    }
    void hostileFilesAreKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QVERIFY(WriteHistory(bytes));
        CHistoryInfoRW store(Folder(), nullptr, limit);
        QVERIFY(store.GetHistoryList()->isEmpty());
        QCOMPARE(KeptFiles().size(), 1);
        QCOMPARE(m_app->readFile(kFolder + QLatin1Char('/') + KeptFiles().first()), bytes);
        QVERIFY(store.AddHistory(Record(QStringLiteral("new"))));
        QCOMPARE(Names(*Open()), QStringList{QStringLiteral("new")});
    }

    // Nesting up to the limit is read: a field's value is all the text inside it.
    void fieldTextIncludesNestedText()
    {
        QVERIFY(WriteHistory(Root(
            {Item(IdDaysAgo(0), 0,
                  QStringLiteral("a<b>b<c>c</c></b><!-- x -->d<![CDATA[<e>]]>")
                      + QString(QStringLiteral("<f>")).repeated(50) + QString(QStringLiteral("</f>")).repeated(50))})));
        QCOMPARE(Names(*Open()), QStringList{QStringLiteral("abcd<e>")});
        QCOMPARE(KeptFiles().size(), 0);
    }

    void keptFilesAreNeverReplaced()
    {
        QSet<QByteArray> damages;
        for (int i = 0; i < 3; ++i) {
            const QByteArray damage = "<root>broken " + QByteArray::number(i);
            damages.insert(damage);
            QVERIFY(WriteHistory(damage));
            auto store = Open();
            store->AddHistory(Record(QStringLiteral("after %1").arg(i)));
        }
        const QStringList kept = KeptFiles();
        QCOMPARE(kept.size(), 3);
        QSet<QByteArray> keptBytes;
        for (const QString& name : kept)
            keptBytes.insert(m_app->readFile(kFolder + QLatin1Char('/') + name));
        QVERIFY(keptBytes == damages);
        QCOMPARE(Names(*Open()), QStringList{QStringLiteral("after 2")});
    }

    void deleteRecords()
    {
        const QString today = IdDaysAgo(0);
        const QString twin = IdDaysAgo(0, QTime(1, 0));
        QVERIFY(WriteHistory(Root({Item(twin, 0, QStringLiteral("A")), Item(today, 0, QStringLiteral("B")),
                                   Item(twin, 0, QStringLiteral("C"))})));
        auto store = Open();

        // An id standing twice: only the first item of the file and the first record go.
        QVERIFY(store->DeleteHistory(twin));
        QCOMPARE(Names(*store), QStringLiteral("B C").split(QLatin1Char(' ')));
        QCOMPARE(FileNames(ReadHistory()), QStringLiteral("B C").split(QLatin1Char(' ')));

        // An id that is nowhere changes nothing.
        const QByteArray before = ReadHistory();
        QVERIFY(store->DeleteHistory(QStringLiteral("1_1")));
        QCOMPARE(ReadHistory(), before);
        QCOMPARE(store->GetHistoryList()->size(), 2);

        // A record only in the list still leaves it.
        RecordPtr unsaved = Record(QStringLiteral("unsaved"));
        store->GetHistoryList()->prepend(unsaved);
        QVERIFY(store->DeleteHistory(unsaved->nodeid));
        QCOMPARE(Names(*store), QStringLiteral("B C").split(QLatin1Char(' ')));
        QCOMPARE(Names(*Open()), QStringLiteral("B C").split(QLatin1Char(' ')));
    }

    void deleteWhileTheFileIsBad_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("missing") << true;
        QTest::newRow("damaged") << false;
    }

    // The record leaves the list, does not come back after a restart, and the others stay.
    void deleteWhileTheFileIsBad()
    {
        QFETCH(bool, removed);
        const QString today = IdDaysAgo(0);
        QVERIFY(WriteHistory(Root({Item(IdAt(QDateTime::currentDateTime(), 1), 0, QStringLiteral("A")),
                                   Item(IdAt(QDateTime::currentDateTime(), 2), 0, QStringLiteral("B")),
                                   Item(IdAt(QDateTime::currentDateTime(), 3), 0, QStringLiteral("C"))})));
        auto store = Open();
        const QString idB = store->GetHistoryList()->at(1)->nodeid;
        if (removed)
            QVERIFY(QFile::remove(FilePath()));
        else
            QVERIFY(WriteHistory("<root><item>"));

        QVERIFY(store->DeleteHistory(idB));
        QCOMPARE(Names(*store), QStringLiteral("A C").split(QLatin1Char(' ')));
        QCOMPARE(Names(*Open()), QStringLiteral("A C").split(QLatin1Char(' ')));
        // The file is written from the list, not read: whatever was there is replaced.
        QCOMPARE(KeptFiles().size(), 0);
    }

    // No folder can be made: the list still takes every change.
    void nothingCanBeWritten()
    {
        QVERIFY(m_app->writeFile(QStringLiteral("home/AppData/Local/blocked"), "a file, not a folder"));
        CHistoryInfoRW store(m_app->path(QStringLiteral("home/AppData/Local/blocked/welbrixSet")));
        QVERIFY(store.GetHistoryList()->isEmpty());
        RecordPtr a = Record(QStringLiteral("A"));
        QVERIFY(!store.AddHistory(a));
        QVERIFY(!store.AddHistory(Record(QStringLiteral("B"))));
        QCOMPARE(Names(store), QStringLiteral("B A").split(QLatin1Char(' ')));
        QVERIFY(!store.SaveHistory());
        QVERIFY(!store.DeleteHistory(a->nodeid));
        QCOMPARE(Names(store), QStringList{QStringLiteral("B")});
    }

    // A write that fails leaves the file behind the list; the next change writes it all, so a
    // deleted record does not come back and an appended one is not lost.
    void failedWriteIsCaughtUp()
    {
        const QString now = IdDaysAgo(0);
        QVERIFY(WriteHistory(Root(
            {Item(now, 0, QStringLiteral("A")), Item(IdAt(QDateTime::currentDateTime(), 9), 0, QStringLiteral("B"))})));
        auto store = Open();
        const QString idA = store->GetHistoryList()->first()->nodeid;

        // Files may not grow past a few bytes while the delete writes (root is not stopped by modes).
        struct rlimit saved = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        tight.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const bool deleted = store->DeleteHistory(idA);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previous);

        QVERIFY(!deleted);
        QCOMPARE(FileNames(ReadHistory()), QStringLiteral("A B").split(QLatin1Char(' ')));
        // Every write is the whole list: the appended record comes last, as appends do.
        QVERIFY(store->AddHistory(Record(QStringLiteral("C"))));
        QCOMPARE(Names(*Open()), QStringLiteral("B C").split(QLatin1Char(' ')));
    }

    void hasRunningJob_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<bool>("running");
        QTest::newRow("empty") << QList<int>{} << false;
        QTest::newRow("done, failed, timed out") << QList<int>{0, 6, 7, 0} << false;
        QTest::newRow("outside the known states") << QList<int>{-1, 8, 100} << false;
        QTest::newRow("a stored 2") << QList<int>{0, 2, 6} << true;
        for (int state = 1; state <= 5; ++state)
            QTest::addRow("state %d last", state) << QList<int>{6, 7, 0, state} << true;
    }

    void hasRunningJob()
    {
        QFETCH(QList<int>, states);
        QFETCH(bool, running);
        auto store = Open();
        for (int state : states)
            store->GetHistoryList()->append(Record(QString(), state));
        QCOMPARE(store->HasRunningJob(), running);
    }

    void updateAndKeepFinished()
    {
        auto store = Open();
        CHistoryInfoRW::HistoryList& list = *store->GetHistoryList();
        for (int state : {1, 0, 6, 0})
            list.append(Record(QStringLiteral("s%1").arg(state), state));
        const QString id = list.at(2)->nodeid;

        QVERIFY(!store->UpdateHistory(id, RecordPtr()));
        QVERIFY(!store->UpdateHistory(QStringLiteral("1_1"), Record(QStringLiteral("x"))));
        QVERIFY(!QFile::exists(FilePath()));
        RecordPtr replacement = Record(QStringLiteral("replaced"), STATUS_FAILED);
        QVERIFY(store->UpdateHistory(id, replacement));
        QVERIFY(list.at(2) == replacement);
        QCOMPARE(Names(*Open()), QStringLiteral("s1 s0 replaced s0").split(QLatin1Char(' ')));

        store->KeepFinishedOnly();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->RecordStatus, 0);
        QCOMPARE(list.at(1)->RecordStatus, 0);
        QCOMPARE(Open()->GetHistoryList()->size(), 4); // not written

        list.clear();
        list << Record(QStringLiteral("w"), 1) << Record(QStringLiteral("f"), 6);
        store->KeepFinishedOnly();
        QCOMPARE(Names(*store), QStringLiteral("w f").split(QLatin1Char(' ')));
    }

    void retryCounter()
    {
        ClearAutoTryAgainCount();
        QCOMPARE(GetAutoTryAgainCount(), 0);
        IncAutoTryAgainCount();
        IncAutoTryAgainCount();
        IncAutoTryAgainCount();
        QCOMPARE(GetAutoTryAgainCount(), 3);
        ClearAutoTryAgainCount();
        QCOMPARE(GetAutoTryAgainCount(), 0);
    }

    // Killed in the middle of its saves or appends, a process always leaves a whole history
    // behind. Half the rounds kill it the moment it touches the folder (where a whole write in
    // place would have just cut the file), the others after a random number of writes.
    void killedWhileSaving_data()
    {
        QTest::addColumn<bool>("appends"); // one item after another, else whole saves
        QTest::addColumn<int>("records");  // the list saved first
        // A whole save must span many writes for a random kill to land inside one; an append
        // writes one small item whatever the list before it, so a short list does.
        QTest::newRow("whole saves") << false << 1000;
        QTest::newRow("appends") << true << 100;
    }
    void killedWhileSaving()
    {
        QFETCH(bool, appends);
        QFETCH(int, records);
        QVERIFY(QDir().mkpath(Folder()));
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(Folder()).constData(),
                                  IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE)
                >= 0);

        for (int round = 0; round < 10; ++round) {
            QProcess saver;
            saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList arguments{Folder(), QString::number(records)};
            if (appends)
                arguments << QStringLiteral("append");
            saver.start(QStringLiteral(CANTORA_HISTORY_SAVER), arguments);
            QVERIFY2(saver.waitForStarted(10000), qPrintable(saver.errorString()));
            // The saver writes whole files back to back, so the kill lands mid-save within the
            // first few; waiting for more only costs time on a slow machine.
            const int savesBeforeKill = int(QRandomGenerator::global()->bounded(1, 4));
            int saves = 0;
            while (saves < savesBeforeKill) {
                QVERIFY2(saver.waitForReadyRead(30000), "the saver stopped reporting saves");
                saves += saver.readAll().count('\n');
            }
            if (round % 2 == 0) {
                char events[4096];
                while (::read(watch, events, sizeof events) > 0) {
                }
                pollfd pending = {watch, POLLIN, 0};
                QVERIFY2(::poll(&pending, 1, 30000) == 1, "the saver stopped writing");
                ::kill(pid_t(saver.processId()), SIGKILL);
            } else {
                saver.kill();
            }
            QVERIFY(saver.waitForFinished(10000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            if (appends) {
                // The kernel may stop a write at a page boundary for the kill: then the file
                // ends inside the item being appended. Every whole item is still loaded, the
                // cut file is kept aside and the file is whole again.
                const QStringList keptBefore = KeptFiles();
                auto store = Open();
                const int items = store->GetHistoryList()->size();
                QVERIFY2(items >= records + saves, qPrintable(QString::number(items)));
                QVERIFY(KeptFiles().size() <= keptBefore.size() + 1);
                QCOMPARE(FileNames(ReadHistory()).size(), items);
                continue;
            }
            const QByteArray bytes = ReadHistory();
            QDomDocument doc;
            QVERIFY2(doc.setContent(bytes),
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(bytes.size())));
            const int items = doc.documentElement().elementsByTagName(QStringLiteral("item")).size();
            QVERIFY2(items == records || items == records + 1, qPrintable(QString::number(items)));
            auto store = Open();
            QCOMPARE(store->GetHistoryList()->size(), items);
            QCOMPARE(KeptFiles(), QStringList());
        }
    }

    // A history cut by a crash during an append is repaired at the next start. Killed at each
    // step of that repair, the program leaves every whole record in "history.xml" for the start
    // after it, and every copy kept aside holds the cut file as it was.
    void killedWhileRepairing_data()
    {
        QTest::addColumn<QString>("step"); // what the program just did in the folder; empty: nothing yet
        QTest::newRow("at its start") << QString();
        QTest::newRow("the cut file kept aside") << QStringLiteral("kept");
        QTest::newRow("the repaired file written, under a name of its own") << QStringLiteral("temporary");
        QTest::newRow("the repaired file in place") << QStringLiteral("replaced");
    }
    void killedWhileRepairing()
    {
        QFETCH(QString, step);
        // Long enough that the repair's write takes a while after the copy is kept aside.
        constexpr int kRecords = 20000;
        QStringList names;
        QByteArray cut;
        {
            auto store = Open();
            for (int i = 0; i < kRecords; ++i) {
                store->GetHistoryList()->append(UsualRecord(i));
                names << store->GetHistoryList()->last()->nodename;
            }
            QVERIFY(store->SaveHistory());
            cut = ReadHistory();
            cut.chop(int(qstrlen("</root>\n")));
            cut += "    <item>\n        <nodeid>17";
        }
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(Folder()).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
        // Whether an event in the folder is the step this row kills at.
        const auto isStep = [&step](const inotify_event& event) {
            const QString name = QFile::decodeName(event.len ? event.name : "");
            if (step == QLatin1String("kept"))
                return name.startsWith(QLatin1String("history.xml.damaged-"));
            if (step == QLatin1String("temporary"))
                return name.startsWith(QLatin1String("history.xml.")) && !name.contains(QLatin1String("damaged"));
            return name == QLatin1String("history.xml");
        };

        for (int round = 0; round < 3; ++round) {
            for (const QString& kept : KeptFiles())
                QVERIFY(QFile::remove(Folder() + QLatin1Char('/') + kept));
            QVERIFY(WriteHistory(cut));
            char events[8192] __attribute__((aligned(alignof(inotify_event))));
            while (::read(watch, events, sizeof events) > 0) {
            }

            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(QStringLiteral(CANTORA_HISTORY_SAVER), {Folder(), QStringLiteral("load")});
            QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
            bool reached = step.isEmpty();
            QElapsedTimer waited;
            waited.start();
            while (!reached && !program.waitForFinished(0)) {
                QVERIFY2(waited.elapsed() < 60000, "the program neither ended nor reached the step");
                pollfd pending = {watch, POLLIN, 0};
                if (::poll(&pending, 1, 20) != 1)
                    continue;
                const ssize_t size = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < size && !reached;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    reached = isStep(*event);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            if (reached && program.state() != QProcess::NotRunning)
                ::kill(pid_t(program.processId()), SIGKILL);
            QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(10000));

            // The next start: every whole record, in "history.xml" again.
            auto store = Open();
            QCOMPARE(store->GetHistoryList()->size(), kRecords);
            QCOMPARE(Names(*store), names);
            QCOMPARE(FileNames(ReadHistory()), names);
            for (const QString& kept : KeptFiles())
                QVERIFY2(m_app->readFile(kFolder + QLatin1Char('/') + kept) == cut, qPrintable(kept));
            QVERIFY(!KeptFiles().isEmpty());
        }
    }

    // A start stopped during a repair leaves the cut file kept aside, and the next start meets
    // the same cut file: it keeps no second copy of it, while a kept copy of other bytes stays
    // beside the new one.
    void cutFileIsKeptOnce_data()
    {
        QTest::addColumn<QString>("earlier"); // what an earlier start left beside the cut file
        QTest::newRow("a second name of it") << QStringLiteral("name");
        QTest::newRow("a copy of it") << QStringLiteral("copy");
        QTest::newRow("a copy of another cut file of its size") << QStringLiteral("other");
    }
    void cutFileIsKeptOnce()
    {
        QFETCH(QString, earlier);
        QByteArray cut;
        {
            auto store = Open();
            for (int i = 0; i < 3; ++i)
                store->GetHistoryList()->append(UsualRecord(i));
            QVERIFY(store->SaveHistory());
            cut = ReadHistory();
            cut.chop(int(qstrlen("</root>\n")));
            cut += "    <item>\n        <nodeid>17";
        }
        QVERIFY(WriteHistory(cut));
        const QString earlierName = QStringLiteral("/history.xml.damaged-20260101-120000");
        QByteArray earlierBytes = cut;
        if (earlier == QLatin1String("name")) {
            QCOMPARE(::link(QFile::encodeName(FilePath()).constData(),
                            QFile::encodeName(Folder() + earlierName).constData()),
                     0);
        } else {
            if (earlier == QLatin1String("other"))
                earlierBytes.replace("length 0001", "length 0009");
            QVERIFY(m_app->writeFile(kFolder + earlierName, earlierBytes));
        }

        auto store = Open();
        QCOMPARE(store->GetHistoryList()->size(), 3);
        QCOMPARE(FileNames(ReadHistory()).size(), 3);
        QSet<QByteArray> kept;
        for (const QString& name : KeptFiles())
            kept.insert(m_app->readFile(kFolder + QLatin1Char('/') + name));
        QCOMPARE(KeptFiles().size(), earlier == QLatin1String("other") ? 2 : 1);
        QCOMPARE(kept,
                 earlier == QLatin1String("other") ? QSet<QByteArray>({earlierBytes, cut}) : QSet<QByteArray>({cut}));
    }

    // A list kept past the limit is refused at every change; that is logged once, and again
    // only once a write went through and the list is past the limit anew.
    void pastTheLimitIsLoggedOnce()
    {
        qint64 limit = 0;
        {
            // Room for three usual records, not for four.
            auto probe = Open();
            for (int i = 0; i < 3; ++i)
                probe->GetHistoryList()->append(UsualRecord(i));
            QVERIFY(probe->SaveHistory());
            limit = ReadHistory().size() + 100;
        }
        const QString past = QStringLiteral("history not saved (more than %1 bytes").arg(limit);
        CHistoryInfoRW store(Folder(), nullptr, limit);
        QVERIFY(!store.AddHistory(UsualRecord(3)));
        QVERIFY(!store.AddHistory(UsualRecord(4)));
        QVERIFY(!store.SaveHistory());
        QVERIFY(!store.DeleteHistory(store.GetHistoryList()->first()->nodeid));
        QCOMPARE(Log().count(past), 1);

        QVERIFY(store.DeleteHistory(store.GetHistoryList()->first()->nodeid));
        QVERIFY(Log().contains(QStringLiteral("history saved again: 3 records")));
        QVERIFY(!store.AddHistory(UsualRecord(5)));
        QCOMPARE(Log().count(past), 2);
    }

    // The store never writes a file it would refuse at the next start. Past its limit a write
    // is refused and logged, the file stays as it was and the records stay listed; the next
    // change that brings the list back under the limit writes it.
    void writePastTheLimit_data()
    {
        QTest::addColumn<bool>("append"); // the new record appended, else a whole save
        QTest::newRow("whole save") << false;
        QTest::newRow("append") << true;
    }
    void writePastTheLimit()
    {
        QFETCH(bool, append);
        qint64 limit = 0;
        {
            // Room for three usual records, not for four.
            auto probe = Open();
            for (int i = 0; i < 3; ++i)
                probe->GetHistoryList()->append(UsualRecord(i));
            QVERIFY(probe->SaveHistory());
            limit = ReadHistory().size() + 100;
        }
        CHistoryInfoRW store(Folder(), nullptr, limit);
        QCOMPARE(store.GetHistoryList()->size(), 3);
        const QByteArray before = ReadHistory();
        const RecordPtr fourth = UsualRecord(3);
        if (append) {
            QVERIFY(!store.AddHistory(fourth));
        } else {
            store.GetHistoryList()->append(fourth);
            QVERIFY(!store.SaveHistory());
        }
        QCOMPARE(ReadHistory(), before);
        QCOMPARE(store.GetHistoryList()->size(), 4);
        QVERIFY(store.GetHistoryList()->contains(fourth));
        const QString log = Log();
        QVERIFY2(log.contains(QStringLiteral("history not saved (more than %1 bytes").arg(limit)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("4 records kept in memory")), qPrintable(log));

        // What it wrote before, it reads back whole.
        {
            CHistoryInfoRW restarted(Folder(), nullptr, limit);
            QCOMPARE(restarted.GetHistoryList()->size(), 3);
            QCOMPARE(KeptFiles(), QStringList());
        }
        // One record fewer: the next change writes the list.
        QVERIFY(store.DeleteHistory(store.GetHistoryList()->at(append ? 1 : 0)->nodeid));
        CHistoryInfoRW restarted(Folder(), nullptr, limit);
        QCOMPARE(restarted.GetHistoryList()->size(), 3);
        QVERIFY(Names(restarted).contains(fourth->nodename));
    }

    // The real limit holds a history far longer than any user makes: a million usual records.
    void realLimitHoldsAMillionUsualRecords()
    {
        auto store = Open();
        store->GetHistoryList()->append(UsualRecord(1));
        QVERIFY(store->SaveHistory());
        const qint64 one = ReadHistory().size();
        store->GetHistoryList()->append(UsualRecord(2));
        QVERIFY(store->SaveHistory());
        const qint64 record = ReadHistory().size() - one;
        // The smallest item the store writes is still larger than its share of the item limit.
        store->GetHistoryList()->append(RecordPtr(new STHistoryInfo));
        store->GetHistoryList()->last()->nodeid.clear();
        QVERIFY(store->SaveHistory());
        const qint64 smallest = ReadHistory().size() - one - record;
        qInfo("a usual record takes %lld bytes, the smallest %lld; the limit is %lld bytes, %lld records", record,
              smallest, CHistoryInfoRW::kDefaultMaxFileBytes,
              CHistoryInfoRW::MaxItems(CHistoryInfoRW::kDefaultMaxFileBytes));
        QVERIFY(record > 300);
        QVERIFY(smallest >= CHistoryInfoRW::kMinItemBytes);
        QVERIFY(one - record + 1000000 * record <= CHistoryInfoRW::kDefaultMaxFileBytes);
        QVERIFY(CHistoryInfoRW::MaxItems(CHistoryInfoRW::kDefaultMaxFileBytes) >= 1000000);
    }

    // A save that fails is logged with its reason and made again at the next change or, failing
    // that, when the store goes, which is logged too when it fails.
    void failedSaveIsLoggedAndRetried_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("at the next change") << QStringLiteral("change");
        QTest::newRow("at exit") << QStringLiteral("exit");
        QTest::newRow("failing at exit too") << QStringLiteral("exit failing");
    }
    void failedSaveIsLoggedAndRetried()
    {
        QFETCH(QString, then);
        auto store = Open();
        for (const char* name : {"A", "B"})
            store->GetHistoryList()->append(Record(QString::fromLatin1(name), STATUS_COVER));
        QVERIFY(store->SaveHistory());
        const QByteArray before = ReadHistory();

        // The folder gone and a file in its place: nothing can be written there (whoever runs
        // this), while the log, elsewhere, still can.
        const QString away = Folder() + QStringLiteral(".away");
        QVERIFY(QDir().rename(Folder(), away));
        QVERIFY(m_app->writeFile(kFolder, "not a folder"));
        const auto bringBack = [&]() { return QFile::remove(Folder()) && QDir().rename(away, Folder()); };

        // A finished job's record changed in place, and its save fails.
        store->GetHistoryList()->first()->RecordStatus = STATUS_DONE;
        QVERIFY(!store->SaveHistory());
        const QRegularExpression failed(QStringLiteral("history not saved \\((.+)\\): 2 records kept in memory, "
                                                       "tried again at the next change and at exit"));
        QString log = Log();
        QVERIFY2(failed.match(log).hasMatch(), qPrintable(log));

        if (then == QLatin1String("change")) {
            QVERIFY(bringBack());
            QVERIFY(store->AddHistory(Record(QStringLiteral("C"))));
        } else if (then == QLatin1String("exit")) {
            QVERIFY(bringBack());
            store.reset();
        } else {
            store.reset();
            QVERIFY(bringBack());
        }
        log = Log();
        if (then == QLatin1String("exit failing")) {
            const QRegularExpression lost(QStringLiteral("history not saved at exit \\((.+)\\): 2 records were only "
                                                         "in memory and are lost"));
            QVERIFY2(lost.match(log).hasMatch(), qPrintable(log));
            QCOMPARE(ReadHistory(), before);
            return;
        }
        QVERIFY2(log.contains(QStringLiteral("history saved again")), qPrintable(log));
        auto restarted = Open();
        QCOMPARE(Names(*restarted),
                 then == QLatin1String("change") ? QStringList({"A", "B", "C"}) : QStringList({"A", "B"}));
        QCOMPARE(restarted->GetHistoryList()->first()->RecordStatus, int(STATUS_DONE));
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
