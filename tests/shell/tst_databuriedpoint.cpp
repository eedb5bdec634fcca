/*
 * Drives the event manager with a recorder in place of its GA4 client and checks which texts reach
 * that client. The manager is one shared instance whose client is initialised once, so its
 * surroundings (folder, origin, application name, recorder) have to be in place before the first
 * GetInstance. From then on each test sends events by id and looks at the recorded calls, which
 * are emptied between tests while the recorded initialisation is kept.
 */
#include "CDataBuriedPointManager.h"
#include "TempAppFolder.h"
#include "ZQFileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

// The manager reads the running binary's version; this one is the test's.
ZQ_DEFINE_FILE_VERSION("2.3.4.5");

namespace {

struct STCall
{
    QString kind; // "Send" or "SendTag"
    QList<QString> texts;
};

// Stands where the GA4 client is and writes down what reaches it.
class CRecorder : public CDataBuriedPointManager::IClient
{
public:
    // Appends instead of overwriting, so a second initialisation would show up as a second entry.
    void Init(const QString& measurementId, const QString& apiSecret, const QString& clientDescription,
              const QString& collectAddress) override
    {
        initArgs.append({measurementId, apiSecret, clientDescription, collectAddress});
    }
    void Send(const QList<QString>& texts) override { calls.append({QStringLiteral("Send"), texts}); }
    void SendTag(const QList<QString>& texts) override { calls.append({QStringLiteral("SendTag"), texts}); }

    // Kept for the whole run: the initialisation happens only once, possibly in an earlier test
    // than the one that checks it.
    QList<QStringList> initArgs;
    QList<STCall> calls;
};

} // namespace

class TestDataBuriedPoint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void initialisesTheClientOnce();
    void sendsEveryEventOfTheTable_data();
    void sendsEveryEventOfTheTable();
    void unknownIdSendsDashAndLabel();
    void extraChoosesTheTaggedForm_data();
    void extraChoosesTheTaggedForm();
    void noSendGaIsCheckedOnEveryCall();
    void sendEventByNameSendsNothing();

private:
    CTempAppFolder* m_pApp = nullptr;
    CRecorder m_recorder;
};

void TestDataBuriedPoint::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    // Has to be set before the manager is made. The client address is this origin plus the collect
    // path, as initialisesTheClientOnce checks.
    qputenv("CANTORA_ANALYTICS_ORIGIN", "http://127.0.0.1:9");
    // Becomes the first word of the client description, "Cantora Win x64 2.3.4".
    QCoreApplication::instance()->setProperty("FullProductName", QStringLiteral("Cantora"));
    // Before the first GetInstance, so the recorder also sees the construction.
    CDataBuriedPointManager::SetClient(&m_recorder);
}

void TestDataBuriedPoint::init()
{
    // QtTest runs this before each test function and each data row, so a count of 1 means one call
    // from that row alone.
    m_recorder.calls.clear();
}

void TestDataBuriedPoint::cleanupTestCase()
{
    // The recorder is a member of this test object, so the manager must not be left pointing at
    // it.
    CDataBuriedPointManager::SetClient(nullptr);
    delete m_pApp;
    qunsetenv("CANTORA_ANALYTICS_ORIGIN");
}

void TestDataBuriedPoint::initialisesTheClientOnce()
{
    CDataBuriedPointManager* first = CDataBuriedPointManager::GetInstance();
    QVERIFY(first);
    QCOMPARE(CDataBuriedPointManager::GetInstance(), first);
    // Sending an event must not initialise the client again; the count below would then be 2.
    first->SendEvent(0, QStringLiteral("x"), QString());

    QCOMPARE(m_recorder.initArgs.size(), 1);
    const QStringList args = m_recorder.initArgs.first();
    QCOMPARE(args.at(0), QStringLiteral("G-TQ8WN3KZ5P"));
    QCOMPARE(args.at(1), QStringLiteral("Pq3LmZt8VwXr2NcY7bKd0H"));
    // Application name, platform, architecture, and the version without its last part.
    QCOMPARE(args.at(2), QStringLiteral("Cantora Win x64 2.3.4"));
    QCOMPARE(args.at(3), QStringLiteral("http://127.0.0.1:9/mp/collect?"));
}

void TestDataBuriedPoint::sendsEveryEventOfTheTable_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    // The position in this array is the event id, so the order matters: 0 is Home_Select, 6 is
    // Upload_File and 8 is Success.
    const char* const names[] = {"Home_Select", "Home_Likes",  "View_Cover", "Select_Voice", "Preview_Voice",
                                 "Select_Type", "Upload_File", "AI_Cover",   "Success",      "Fail",
                                 "Timeout",     "File_Type",   "View"};
    // The bound must match the length of names: a larger one reads past the array, a smaller one
    // leaves events untested.
    for (int id = 0; id < 13; ++id)
        QTest::addRow("%d %s", id, names[id]) << id << QString::fromLatin1(names[id]);
}

void TestDataBuriedPoint::sendsEveryEventOfTheTable()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    CDataBuriedPointManager::GetInstance()->SendEvent(id, QStringLiteral("Register"), QString());
    QCOMPARE(m_recorder.calls.size(), 1);
    QCOMPARE(m_recorder.calls.first().kind, QStringLiteral("Send"));
    // Name and label are joined by a dash, so id 0 gives "Home_Select-Register".
    QCOMPARE(m_recorder.calls.first().texts, QList<QString>{name + QStringLiteral("-Register")});
}

void TestDataBuriedPoint::unknownIdSendsDashAndLabel()
{
    // The table covers 0 to 12, so -1 and 13 are the nearest ids outside it on either side.
    for (int id : {-1, 13, 1000}) {
        // init() does not run between passes of this loop; without clearing here the second pass
        // would count 2 calls.
        m_recorder.calls.clear();
        CDataBuriedPointManager::GetInstance()->SendEvent(id, QStringLiteral("label"), QString());
        QCOMPARE(m_recorder.calls.size(), 1);
        QCOMPARE(m_recorder.calls.first().kind, QStringLiteral("Send"));
        QCOMPARE(m_recorder.calls.first().texts, QList<QString>{QStringLiteral("-label")});
    }
}

void TestDataBuriedPoint::extraChoosesTheTaggedForm_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // An empty extra selects the plain form. The bare literals fit the columns because QtTest
    // stores them as QString.
    QTest::newRow("no extra") << QString() << "Send"
                              << "Upload_File-Drag";
    QTest::newRow("extra") << "mp3"
                           << "SendTag"
                           << "ea=Upload_File-el=Drag-cd2=mp3";
    // Texts are filled in one pass: a "%1" inside a value stays as it is.
    QTest::newRow("extra with placeholder") << "%1%2"
                                            << "SendTag"
                                            << "ea=Upload_File-el=Drag-cd2=%1%2";
}

void TestDataBuriedPoint::extraChoosesTheTaggedForm()
{
    QFETCH(QString, extra);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // Id 6 is Upload_File in the table, the name expected in the data rows.
    CDataBuriedPointManager::GetInstance()->SendEvent(6, QStringLiteral("Drag"), extra);
    QCOMPARE(m_recorder.calls.size(), 1);
    QCOMPARE(m_recorder.calls.first().kind, kind);
    QCOMPARE(m_recorder.calls.first().texts, QList<QString>{text});
}

void TestDataBuriedPoint::noSendGaIsCheckedOnEveryCall()
{
    CDataBuriedPointManager* manager = CDataBuriedPointManager::GetInstance();
    manager->SendEvent(8, QStringLiteral("Register"), QString());
    // Shows that sending works before the marker exists; otherwise an unchanged count further down
    // would prove nothing.
    QCOMPARE(m_recorder.calls.size(), 1);

    // The marker appears while the program runs: nothing reaches the client, either form.
    QVERIFY(m_pApp->writeFile(QStringLiteral("app/noSendGA"), QByteArray()));
    manager->SendEvent(8, QStringLiteral("Register"), QString());
    // The extra picks the tagged form, so both ways of sending are tried while the marker is
    // there.
    manager->SendEvent(6, QStringLiteral("Drag"), QStringLiteral("mp3"));
    QCOMPARE(m_recorder.calls.size(), 1);

    // And sending comes back with the next event once it is gone.
    QVERIFY(QFile::remove(m_pApp->path(QStringLiteral("app/noSendGA"))));
    // Uses another id and label than before, so the last recorded text can only come from this
    // event.
    manager->SendEvent(9, QStringLiteral("Upload"), QString());
    QCOMPARE(m_recorder.calls.size(), 2);
    QCOMPARE(m_recorder.calls.last().texts, QList<QString>{QStringLiteral("Fail-Upload")});
}

void TestDataBuriedPoint::sendEventByNameSendsNothing()
{
    // "Success" is a name from the table, so the silence is not due to an unknown name.
    CDataBuriedPointManager::GetInstance()->SendEventByName(QStringLiteral("Success"), QStringLiteral("x"));
    QVERIFY(m_recorder.calls.isEmpty());
}

// The guiless main creates the QCoreApplication on which initTestCase sets its property.
QTEST_GUILESS_MAIN(TestDataBuriedPoint)
#include "tst_databuriedpoint.moc"
