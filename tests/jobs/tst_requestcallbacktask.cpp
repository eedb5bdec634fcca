// The readers of the AI service's replies: what each reply makes a step report, and the cover
// file they write.
#include "AnalyticsRecorder.h"
#include "CDataBuriedPointManager.h"
#include "CRequestCallBackTask.h"
#include "LogFormat.h"
#include "TempAppFolder.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// The fixed clock given to the tasks and the file name it must lead to: parts padded to two
// digits, and hyphens in the time, so 13:05:09 becomes "13-05-09".
const QDateTime kNow(QDate(2024, 5, 1), QTime(13, 5, 9));
const QString kCoverName = QStringLiteral("2024-05-01 13-05-09.mp3");

QByteArray FixtureBytes(const QString& name)
{
    // A file that cannot be opened gives empty bytes and no failure of its own. A case that
    // compares against the bytes has to check for that first, or it could end up comparing nothing
    // with nothing.
    QFile file(TestPaths::FixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Body(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the text does not follow the order in the braces:
    // {"message", "Fail"}, {"data", 7} is written as {"data":7,"message":"Fail"}. The expected log
    // lines in queueReplies_data() rely on this.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Base64 wrapped at 76 characters with CR LF, as mail-style encoders write it.
QString Wrapped(const QByteArray& bytes)
{
    const QByteArray plain = bytes.toBase64();
    QByteArray out;
    // The last line may be shorter than 76 characters and still ends in CR LF, so the text closes
    // with whitespace. Body() writes the breaks as JSON escapes, which keeps the reply valid JSON.
    for (int i = 0; i < plain.size(); i += 76)
        out += plain.mid(i, 76) + "\r\n";
    return QString::fromLatin1(out);
}

// What one task reported.
struct STSpies
{
    // Has to be built before the reader is called: several outcomes are emitted inside the call
    // itself, and a spy made afterwards would miss them.
    explicit STSpies(CRequestCallBackTask* task)
        : success(task, &CSignalMrg::SignalRequestSuccessful)
        , fail(task, &CSignalMrg::SignalRequestFail)
        , queue(task, &CSignalMrg::SiganlQueuePos)
    {}
    // Counting the three signals together lets a case prove that a step reported once and in one
    // way; checking a single spy would overlook an extra signal of another kind.
    int total() const { return success.size() + fail.size() + queue.size(); }
    QSignalSpy success;
    QSignalSpy fail;
    QSignalSpy queue;
};

} // namespace

// Feeds reply texts straight into CRequestCallBackTask, without a network. A reader's work shows
// in five places, and the cases compare those that matter to them: the returned code, the one
// signal, the file in the cover folder, the analytics event and the log. Replies that are refused
// or unreadable are reported during the call, whereas a cover that was written is reported later,
// after it has been read to its end.
class TestRequestCallBackTask : public QObject
{
    Q_OBJECT

    CAnalyticsRecorder m_analytics;
    QTemporaryDir m_logDir;

    // Returns the log of the whole run so far, not of one row. A text looked for here proves
    // something only if no earlier row wrote the same, which is why the refused covers each have
    // their own message.
    QString LogText() const
    {
        QFile file(LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QStringList CoverFolderFiles()
    {
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed. A folder that does not exist gives an empty list, the same as an empty one.
        return QDir(CRequestCallBackTask::CoverFolder())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ENTaskType>("ENTaskType");
        qRegisterMetaType<ENTaskError>("ENTaskError");
        CDataBuriedPointManager::SetClient(&m_analytics);
        // The directory must exist before the log is opened in it, since later cases read the log
        // back to check what was written.
        QVERIFY(m_logDir.isValid());
        LogInit(L"readers.log", m_logDir.path().toStdWString().c_str());
    }

    void cleanupTestCase()
    {
        // The recorder is a member of this object, so the pointer to it is withdrawn while it is
        // still valid.
        CDataBuriedPointManager::SetClient(nullptr);
        LogResetForTesting();
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
    }

    void init() { m_analytics.sent.clear(); }

    void coverFolderIsUnderMusic()
    {
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        QCOMPARE(CRequestCallBackTask::CoverFolder(), folder.musicDir() + "/Welbrix Cantora/AI Cover/");
        // Without a music location the folder falls back to "Music" below the home directory; with
        // one, the home directory plays no part. The result ends in a slash, so a file name can be
        // appended directly.
        QCOMPARE(CRequestCallBackTask::CoverFolderFor(QString(), "/home/ann"),
                 QString("/home/ann/Music/Welbrix Cantora/AI Cover/"));
        QCOMPARE(CRequestCallBackTask::CoverFolderFor("/srv/music", "/home/ann"),
                 QString("/srv/music/Welbrix Cantora/AI Cover/"));
    }

    void coverIsWrittenWithTheClocksName_data()
    {
        QTest::addColumn<QString>("data");
        const QByteArray mp3 = FixtureBytes("audio/song-cover.mp3");
        QTest::newRow("plain") << QString::fromLatin1(mp3.toBase64());
        QTest::newRow("wrapped with CR LF") << Wrapped(mp3);
        // Puts a space and a tab before each capital A, wherever it stands, so blanks can also
        // fall inside a group of four characters and not just between lines.
        QTest::newRow("spaces and tabs") << QString::fromLatin1(mp3.toBase64()).replace(QLatin1String("A"), " \tA");
    }

    void coverIsWrittenWithTheClocksName()
    {
        QFETCH(QString, data);
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray mp3 = FixtureBytes("audio/song-cover.mp3");
        // With a missing fixture the reply would hold an empty "data", which is a refusal and not
        // a cover; this stops the row with a clearer reason.
        QVERIFY(!mp3.isEmpty());
        // An earlier cover of the same second is replaced.
        QVERIFY(folder.writeFile("home/Music/Welbrix Cantora/AI Cover/" + kCoverName, "old"));

        CRequestCallBackTask task(TASK_COVER, nullptr);
        task.SetClock([] { return kNow; });
        STSpies spies(&task);
        const QString body = Body({{"data", data}, {"message", "Success"}, {"status", 0}});
        // The arguments are the HTTP status, the network error and the body. The 0 returned here
        // means that the reply was accepted and the file written; whether it plays is not known
        // yet.
        QCOMPARE(task.OnCallBackData(200, 0, &body), 0);

        const QString path = folder.musicDir() + "/Welbrix Cantora/AI Cover/" + kCoverName;
        // Reported once the cover has been read to its end, off the GUI thread.
        QTRY_COMPARE_WITH_TIMEOUT(spies.total(), 1, 60000);
        QCOMPARE(spies.success.size(), 1);
        QCOMPARE(spies.success[0][0].value<ENTaskType>(), TASK_COVER);
        QCOMPARE(spies.success[0][1].toString(), path);
        // Equal bytes show two things at once: the blanks were dropped without loss, and the "old"
        // content was replaced rather than added to.
        QCOMPARE(folder.readFile("home/Music/Welbrix Cantora/AI Cover/" + kCoverName), mp3);
        QCOMPARE(CoverFolderFiles(), QStringList{kCoverName}); // nothing else left behind
        // This reader sends no event for a good cover; its events belong to refusals.
        QVERIFY(m_analytics.sent.isEmpty());
    }

    void queuedCoverReportsItsPosition_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("position");
        // A "data" that is null or absent means the upload is queued, which is different from an
        // empty string, a refusal in refusedCoverFailsWithItsStatus_data().
        QTest::newRow("data null") << Body({{"data", QJsonValue::Null}, {"position", 3}}) << 3;
        QTest::newRow("no data") << Body({{"position", 3}}) << 3;
        // Without a "position" the job counts as being at 0, so the step still reports a place
        // instead of an error.
        QTest::newRow("no position") << Body({{"data", QJsonValue::Null}}) << 0;
    }

    void queuedCoverReportsItsPosition()
    {
        QFETCH(QString, body);
        QFETCH(int, position);
        CTempAppFolder folder;
        CRequestCallBackTask task(TASK_COVER, nullptr);
        STSpies spies(&task);
        task.OnCallBackData(200, 0, &body);
        // Checked without waiting: the position is reported before OnCallBackData() returns,
        // because there is no file to check.
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.queue.size(), 1);
        QCOMPARE(spies.queue[0][0].value<ENTaskType>(), TASK_COVER);
        QCOMPARE(spies.queue[0][1].toInt(), position);
        QVERIFY(CoverFolderFiles().isEmpty());
    }

    void refusedCoverFailsWithItsStatus_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("logged");
        // The label is "Fail-" followed by the reply's status, so 1001 gives "Fail-1001". In the
        // next row the status is absent and counts as 0.
        QTest::newRow("busy 1001") << Body({{"data", ""}, {"message", "busy"}, {"status", 1001}}) << "Fail-1001"
                                   << "[cover failed: busy]";
        QTest::newRow("no status") << Body({{"data", ""}, {"message", "gone"}}) << "Fail-0"
                                   << "[cover failed: gone]";
        // A number in "data" is neither null nor text, so it is treated like the empty string: a
        // refusal and not a place in the queue.
        QTest::newRow("data 17") << Body({{"data", 17}, {"message", "odd"}, {"status", 7}}) << "Fail-7"
                                 << "[cover failed: odd]";
        // The server's message must reach the log as plain data. Used as a printf format, %s would
        // read an argument that was not passed and %n would write to memory.
        QTest::newRow("message with %s") << Body({{"data", ""}, {"message", "50%s%n off"}, {"status", 2}}) << "Fail-2"
                                         << "[cover failed: 50%s%n off]";
    }

    void refusedCoverFailsWithItsStatus()
    {
        QFETCH(QString, body);
        QFETCH(QString, label);
        QFETCH(QString, logged);
        CTempAppFolder folder;
        CRequestCallBackTask task(TASK_COVER, nullptr);
        STSpies spies(&task);
        // A refusal returns 0 even though the step fails: the reply was understood. Negative codes
        // stand for replies that could not be used or stored.
        QCOMPARE(task.AnalyzeGCoverData(body), 0);
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.fail.size(), 1);
        QCOMPARE(spies.fail[0][0].value<ENTaskType>(), TASK_COVER);
        QCOMPARE(spies.fail[0][1].value<ENTaskError>(), ERROR_REQUEST_FAILED);
        QCOMPARE(m_analytics.sent, QStringList{label});
        QVERIFY2(LogText().contains(logged), qPrintable(logged));
    }

    // Replies that cannot give a cover end the attempt at once instead of leaving the job
    // waiting, and never leave a file behind.
    void brokenCoverFails_data()
    {
        QTest::addColumn<QString>("body");
        // The codes tell the stages apart: -1 when the body is no JSON object, -3 when "data" is
        // not strict base64. The code -2, for a cover that could not be written, has its own cases
        // further down.
        QTest::addColumn<int>("result");
        const QString good = QString::fromLatin1(FixtureBytes("audio/song-cover.mp3").toBase64());
        QTest::newRow("plain text") << QString("Service Unavailable") << -1;
        QTest::newRow("empty body") << QString("") << -1;
        QTest::newRow("JSON array") << QString("[1,2]") << -1;
        // The first 100 characters end inside the long "data" text, so both the string and the
        // object are left open.
        QTest::newRow("cut JSON") << Body({{"data", good}}).left(100) << -1;
        // Without the $ this is 12 characters, three whole groups. QByteArray's lenient decoding
        // skips foreign characters and would accept it, so this row holds the reader to a strict
        // check.
        QTest::newRow("outside the alphabet") << Body({{"data", "SUQz$BAAAAA=="}}) << -3;
        // Here - and _ stand where the standard alphabet has + and /. The length of 12 is in
        // order, so the two characters are the sole reason for the refusal.
        QTest::newRow("URL alphabet") << Body({{"data", "SUQz-_AAAA=="}}) << -3;
        QTest::newRow("non-ASCII") << Body({{"data", QString::fromUtf8("SUQzBA\xc3\xa9==")}}) << -3;
        // A complete group by length, but padding with no character before it encodes nothing.
        QTest::newRow("only padding") << Body({{"data", "===="}}) << -3;
        QTest::newRow("text after padding") << Body({{"data", "SUQ=zBA"}}) << -3;
    }

    void brokenCoverFails()
    {
        QFETCH(QString, body);
        QFETCH(int, result);
        CTempAppFolder folder;
        CRequestCallBackTask task(TASK_COVER, nullptr);
        task.SetClock([] { return kNow; });
        STSpies spies(&task);
        QCOMPARE(task.AnalyzeGCoverData(body), result);
        // The failure is there as soon as the call returns. No file was written, so there is no
        // later check to wait for.
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.fail.size(), 1);
        QCOMPARE(spies.fail[0][1].value<ENTaskError>(), ERROR_REQUEST_FAILED);
        QVERIFY(CoverFolderFiles().isEmpty());
        // Unlike a refusal, an unreadable reply has no status to name, and no event is sent for
        // it.
        QVERIFY(m_analytics.sent.isEmpty());
    }

    // Covers that would play short or not at all fail the attempt like a bad reply, and no
    // file is left: the text must be whole base64, and the file must decode to its end.
    void coverThatIsNotWholeFails_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("result"); // 0: refused by the check after the write
        const QByteArray mp3 = FixtureBytes("audio/song-cover.mp3");
        const QString full = QString::fromLatin1(mp3.toBase64());
        // Cut at 3 mod 4: the reply ended inside a group and lost its padding.
        int unpadded = full.size() / 2;
        // Moves forward to a length that leaves 3 characters in the last group. For a text of 2000
        // characters the half is 1000, and the loop stops at 1003. Three characters still hold two
        // bytes, so a lenient decoder would take the text as complete.
        while (unpadded % 4 != 3)
            ++unpadded;
        QTest::newRow("unpadded") << full.left(unpadded) << -3;
        // Whole base64 has a length divisible by 4, so one more character leaves a remainder of 1,
        // which cannot encode even one byte.
        QTest::newRow("over-long: a character past the last group") << full + "A" << -3;
        // Two bytes encode as three characters and one "=". With "SUQz" added the length is 8,
        // which is divisible by 4, so the padding in the middle is what must be noticed.
        QTest::newRow("over-long: a group after the padding")
            << QString::fromLatin1(QByteArray("xy").toBase64() + "SUQz") << -3;
        // Three characters carry 18 bits for two bytes, so the last 2 bits must be zero. R has the
        // value 17, binary 010001, and leaves 01 over; Q, with 16, would be correct.
        QTest::newRow("padding with bits left over") << QStringLiteral("SUR=") << -3;
        // A cut on a group boundary (a multiple of 3 bytes) but inside an MP3 frame: valid
        // base64, and only reading the audio tells it is short.
        int cut = mp3.size() * 2 / 3;
        // Three bytes make one group of four characters, so a multiple of 3 needs no padding. With
        // 10001 bytes, two thirds is 6667, which becomes 6666 and encodes as 2222 whole groups.
        cut -= cut % 3;
        // A frame starts with the byte 0xff. A cut right before one would leave whole frames,
        // merely fewer of them, and the audio could decode without an error. Steps of 3 keep the
        // cut on a group boundary, and the cast is needed because a signed char holding this byte
        // would not equal 0xff.
        while (uchar(mp3.at(cut)) == 0xff) // not on a frame's sync word
            cut -= 3;
        QTest::newRow("valid base64 of an MP3 cut inside a frame")
            << QString::fromLatin1(mp3.left(cut).toBase64()) << 0;
        QTest::newRow("valid base64 that is no audio")
            << QString::fromLatin1(QByteArray("<html><body>Service busy, try later</body></html>").toBase64()) << 0;
        // Ten bytes encode as 16 characters, the last group padded. The first 12 are three whole
        // groups, or 9 bytes: valid base64 without padding, but too little to hold any audio.
        QTest::newRow("valid base64 of an ID3 tag alone") << QString::fromLatin1(mp3.left(10).toBase64().left(12)) << 0;
    }
    void coverThatIsNotWholeFails()
    {
        QFETCH(QString, data);
        QFETCH(int, result);
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        CRequestCallBackTask task(TASK_COVER, nullptr);
        task.SetClock([] { return kNow; });
        STSpies spies(&task);
        // Both kinds of row go through here: -3 stops before a file is written, while 0 means that
        // the file was written and its failure is still to come.
        QCOMPARE(task.AnalyzeGCoverData(Body({{"data", data}, {"message", "Success"}, {"status", 0}})), result);
        QTRY_COMPARE_WITH_TIMEOUT(spies.total(), 1, 60000);
        QCOMPARE(spies.fail.size(), 1);
        QCOMPARE(spies.fail[0][0].value<ENTaskType>(), TASK_COVER);
        QCOMPARE(spies.fail[0][1].value<ENTaskError>(), ERROR_REQUEST_FAILED);
        // Looked at as soon as the failure has been seen, without a wait of its own: a file that
        // fails the check has to be removed by then, or a listener could find it.
        QCOMPARE(CoverFolderFiles(), QStringList());
        // Nothing more arrives later.
        QTest::qWait(0);
        QCOMPARE(spies.total(), 1);
    }

    // A task deleted while its cover is being checked reports nothing and leaves no file.
    void taskDeletedDuringTheCheck()
    {
        CTempAppFolder folder;
        // On the heap, so that the case can choose the moment of deletion. The spies may outlive
        // the task; they keep what they have recorded.
        auto* task = new CRequestCallBackTask(TASK_COVER, nullptr);
        STSpies spies(task);
        // "data" alone is enough for a cover: the reader does not insist on a status or a message.
        const QString body = Body({{"data", QString::fromLatin1(FixtureBytes("audio/tone-3s.mp3").toBase64())}});
        // A return of 0 says that the cover was written and the check is still due, which is the
        // state this case needs before the delete.
        QCOMPARE(task->AnalyzeGCoverData(body), 0);
        delete task;
        QTRY_COMPARE(CoverFolderFiles(), QStringList());
        // Lets work still running in the global pool finish, then delivers what it may have posted
        // to this thread. The checks after it would otherwise pass merely because they came too
        // early.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(spies.total(), 0);
        QCOMPARE(CoverFolderFiles(), QStringList());
    }

    void unwritableCoverFolderFails()
    {
        CTempAppFolder folder;
        // A file where the folder should be: nothing can be made below it, even as root.
        QVERIFY(folder.writeFile("home/Music/Welbrix Cantora", "in the way"));
        CRequestCallBackTask task(TASK_COVER, nullptr);
        STSpies spies(&task);
        const QString body = Body({{"data", QString::fromLatin1(FixtureBytes("audio/song-cover.mp3").toBase64())}});
        // The code for a cover that was decoded but could not be stored. It is reported during the
        // call, like an unreadable reply.
        QCOMPARE(task.AnalyzeGCoverData(body), -2);
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.fail.size(), 1);
        // The file in the way must survive: the reader may fail, but may not clear a path for
        // itself.
        QCOMPARE(folder.readFile("home/Music/Welbrix Cantora"), QByteArray("in the way"));
    }

    // A large cover fails in its write; a small one only when Qt's buffer is flushed.
    void shortWriteLeavesNoPartialCover_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("whole fixture") << 0;
        // 6000 bytes lie above the limit of 4096 set below, so they cannot all reach the disk, yet
        // they fit into the buffer. The write call itself then succeeds, and a reader that looked
        // at its result alone would miss the error.
        QTest::newRow("within Qt's write buffer") << 6000;
    }
    void shortWriteLeavesNoPartialCover()
    {
        QFETCH(int, bytes);
        CTempAppFolder folder;
        // The folder is made beforehand, so the failure comes from writing the file and not from
        // creating the path.
        QVERIFY(QDir().mkpath(CRequestCallBackTask::CoverFolder()));
        QByteArray mp3 = FixtureBytes("audio/song-cover.mp3");
        // Makes sure that the whole fixture exceeds the limit and that cutting to 6000 bytes
        // really shortens it.
        QVERIFY(mp3.size() > 8192);
        if (bytes > 0)
            mp3.truncate(bytes);
        CRequestCallBackTask task(TASK_COVER, nullptr);
        task.SetClock([] { return kNow; });
        STSpies spies(&task);
        const QString body = Body({{"data", QString::fromLatin1(mp3.toBase64())}});

        // A file-size limit below the cover makes the disk "full" part way through.
        struct rlimit saved
        {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write returns an error instead, as it would on a full disk.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so a process without special rights
        // may raise the soft limit again afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and compared after both settings are restored. A failing QCOMPARE
        // returns from the function at once, and the limit, which holds for the whole process,
        // would then hit the log and the later cases.
        const int result = task.AnalyzeGCoverData(body);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(result, -2);
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.fail.size(), 1);
        QCOMPARE(CoverFolderFiles(), QStringList());
    }

    void queueReplies_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("logged");
        // For an enqueue the place is "data" itself; for a position request it is the "position"
        // inside "data". An answer that is refused or unreadable gives -1.
        QTest::newRow("enqueue SUCCESS") << int(TASK_ADD_QUEUE) << Body({{"message", "SUCCESS"}, {"data", 7}}) << 7
                                         << QString();
        QTest::newRow("enqueue Fail") << int(TASK_ADD_QUEUE) << Body({{"message", "Fail"}, {"data", 7}}) << -1
                                      << "[add queue failed: {\"data\":7,\"message\":\"Fail\"}]";
        // An empty last column means that the log is not looked at, not that nothing may be
        // logged.
        QTest::newRow("enqueue no JSON") << int(TASK_ADD_QUEUE) << QString("<html>") << -1 << QString();
        QTest::newRow("position success 0")
            << int(TASK_QUEUE_POS) << Body({{"message", "success"}, {"data", QJsonObject{{"position", 0}}}}) << 0
            << QString();
        QTest::newRow("position 12") << int(TASK_QUEUE_POS)
                                     << Body({{"message", "Success"}, {"data", QJsonObject{{"position", 12}}}}) << 12
                                     << QString();
        QTest::newRow("position refused") << int(TASK_QUEUE_POS) << Body({{"message", "no such job"}}) << -1
                                          << "[queue failed: {\"message\":\"no such job\"}]";
        QTest::newRow("position plain text") << int(TASK_QUEUE_POS) << QString("Bad Gateway") << -1 << QString();
    }

    void queueReplies()
    {
        QFETCH(int, type);
        QFETCH(QString, body);
        QFETCH(int, value);
        QFETCH(QString, logged);
        CRequestCallBackTask task(ENTaskType(type), nullptr);
        STSpies spies(&task);
        task.OnCallBackData(200, 0, &body);
        QCOMPARE(spies.total(), 1);
        // Even a refusal arrives through the queue signal, with -1 as the place, so a listener
        // must test for a negative value. The fail signal is left to deliveries that went wrong,
        // as in failedDeliveries().
        QCOMPARE(spies.queue.size(), 1);
        QCOMPARE(spies.queue[0][0].value<ENTaskType>(), ENTaskType(type));
        QCOMPARE(spies.queue[0][1].toInt(), value);
        if (!logged.isEmpty())
            QVERIFY2(LogText().contains(logged), qPrintable(logged));
    }

    void failedDeliveries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("error");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<int>("reported");
        // Qt's network error 4 is TimeoutError, the one value in these rows that is reported as a
        // timeout; 3 and the 500 error become a general failure.
        QTest::newRow("cover timeout") << int(TASK_COVER) << qint64(4) << false << int(ERROR_TIMEOUT);
        QTest::newRow("cover 3") << int(TASK_COVER) << qint64(3) << false << int(ERROR_REQUEST_FAILED);
        QTest::newRow("enqueue 500") << int(TASK_ADD_QUEUE) << qint64(QNetworkReply::InternalServerError) << false
                                     << int(ERROR_REQUEST_FAILED);
        // No error but also no body: there is nothing to read, so this counts as a failed
        // delivery.
        QTest::newRow("position no body") << int(TASK_QUEUE_POS) << qint64(0) << false << int(ERROR_REQUEST_FAILED);
        // The error wins over the body. The text alone would have been read as a reply and
        // reported through the queue signal.
        QTest::newRow("error with a body") << int(TASK_QUEUE_POS) << qint64(4) << true << int(ERROR_TIMEOUT);
    }

    void failedDeliveries()
    {
        QFETCH(int, type);
        QFETCH(qint64, error);
        QFETCH(bool, withBody);
        QFETCH(int, reported);
        CRequestCallBackTask task(ENTaskType(type), nullptr);
        STSpies spies(&task);
        const QString body = "{\"message\":\"Success\",\"data\":1}";
        // The status is 200 in all rows, because other statuses are dropped without a signal, as
        // otherStatusesAreIgnored() shows.
        task.OnCallBackData(200, error, withBody ? &body : nullptr);
        QCOMPARE(spies.total(), 1);
        QCOMPARE(spies.fail.size(), 1);
        QCOMPARE(spies.fail[0][0].value<ENTaskType>(), ENTaskType(type));
        QCOMPARE(spies.fail[0][1].value<ENTaskError>(), ENTaskError(reported));
        QVERIFY(LogText().contains(QString("[back data] error data: %1").arg(error)));
    }

    void otherStatusesAreIgnored()
    {
        CRequestCallBackTask task(TASK_QUEUE_POS, nullptr);
        STSpies spies(&task);
        const QString body = "{}";
        task.OnCallBackData(500, 0, &body);
        // The same error 4 that is reported as a timeout under status 200 is silent under status
        // 0. A caller that wants a failure to be heard has to deliver it with 200.
        task.OnCallBackData(0, 4, nullptr);
        QCOMPARE(spies.total(), 0);
    }

    void trackSeparationFillsTheStemMap()
    {
        CRequestCallBackTask task(TASK_TRACK_SEPARATION, nullptr);
        STSpies spies(&task);
        QCOMPARE(task.AnalyzeTrackSeparationData("nope"), -1);
        QCOMPARE(task.AnalyzeTrackSeparationData(
                     Body({{"data", QJsonObject{{"accompaniment", "a.mp3"}, {"vocals", "v.mp3"}}}})),
                 0);
        // The second reply goes to the same task and adds its stems to the map, so "accompaniment"
        // from the first is still there afterwards.
        QCOMPARE(task.AnalyzeTrackSeparationData(Body({{"data", QJsonObject{{"bass", "b.mp3"}, {"drums", "d.mp3"}}}})),
                 0);
        const QMap<QString, QString> stems = task.GetSeparationResult();
        QCOMPARE(stems.value("accompaniment"), QString("a.mp3"));
        QCOMPARE(stems.value("bass"), QString("b.mp3"));
        QCOMPARE(stems.value("vocals"), QString("")); // the second reply's vocals replace the first's
        // This reader emits nothing, not even for the unreadable text; its result is the returned
        // code and the map fetched with GetSeparationResult().
        QCOMPARE(spies.total(), 0);
    }

    void singerListMapsNamesToIds()
    {
        QMap<QString, int> map;
        // A text that is no JSON leaves the map as it was, here empty.
        ParseSingerList(map, "not json");
        QVERIFY(map.isEmpty());
        ParseSingerList(map, R"({"data":[{"display_name":"Ann","id":4},{"display_name":"Bo","id":9},)"
                             R"({"display_name":"Ann","id":5}]})");
        // The name occurs twice, with 4 and then 5, and the later entry wins.
        QCOMPARE(map.value("Ann"), 5);
        QCOMPARE(map.value("Bo"), 9);
    }
};

// No windows are needed, but an application object and its event loop are: the outcome of a
// written cover arrives through them.
QTEST_GUILESS_MAIN(TestRequestCallBackTask)
#include "tst_requestcallbacktask.moc"
