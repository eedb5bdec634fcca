// The voice grid meeting real players: a preview that starts while a finished cover plays
// pauses the cover, a cover that starts stops the preview, and Qt Multimedia's player
// streaming a preview from a loopback server to its end, or giving up on one that stalls.
#include "CDataBuriedPointManager.h"
#include "CFakePreviewPlayer.h"
#include "CMediaPreviewPlayer.h"
#include "CMelvane.h"
#include "CMelvaneProxy.h"
#include "CSoundEffectConfigRW.h"
#include "CSoundEffectView.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include "QuickExitTestMain.h"
#include "StandInProcess.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QApplication>
#include <QtTest>

#include <memory>

namespace {
using CardPtr = QSharedPointer<STSoundEffectCardInfo>;

// Keeps what the code under test reports, with Send and SendTag feeding one flat list, so a row
// can look up a text without knowing which call carried it. Nothing empties the list between rows:
// a match says the text was sent at some point in the run.
class CRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { sent += texts; }
    void SendTag(const QList<QString>& texts) override { sent += texts; }
    QStringList sent;
};

// The temporary home hides where the sound server listens; name its socket before the move.
void KeepSoundServer()
{
    // A server already named in the environment wins, and nothing is searched.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return;
    QStringList sockets;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Candidates are tried in the order they are added, so the socket under the runtime directory
    // comes before those found through the home directory.
    if (!runtime.isEmpty())
        sockets << runtime + QStringLiteral("/pulse/native");
    const QDir config(QDir::homePath() + QStringLiteral("/.config/pulse"));
    // The home directory is read here, so this must run while it is still the real one.
    // canonicalFilePath follows a link to its target and is empty for a dangling one; the path
    // then becomes "/native", which the exists check below weeds out.
    for (const QFileInfo& entry : config.entryInfoList({QStringLiteral("*-runtime")}, QDir::AllEntries | QDir::System))
        sockets << entry.canonicalFilePath() + QStringLiteral("/native");
    // The first socket that exists is taken. If none does, PULSE_SERVER stays unset and the sound
    // library uses its own defaults.
    for (const QString& socket : qAsConst(sockets)) {
        if (QFileInfo::exists(socket)) {
            qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
            return;
        }
    }
}

// A cover that cannot end while a row runs, however slow the machine: a minute of silence
// (8 kHz mono 16-bit WAV). A short song could end before the preview starts, and a finished
// cover is not paused.
bool WriteLongCover(const QString& path)
{
    constexpr quint32 kRate = 8000;
    // Rate times 2 bytes per sample times 60 seconds: 8000 * 2 * 60 = 960000 bytes.
    constexpr quint32 kDataBytes = kRate * 2 * 60;
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while WAV numbers are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData puts down just the four letters; operator<< on a char pointer would add a
    // length in front and break the header.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: the header is 44 bytes, so 36 + 960000 =
    // 960036.
    out << quint32(36 + kDataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // In order: length of the format block, PCM, one channel, sample rate, bytes per second
    // (16000), bytes per frame, bits per sample. The explicit widths matter, since each value is
    // streamed at the size of its type.
    out << quint32(16) << quint16(1) << quint16(1) << kRate << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << kDataBytes;
    QFile file(path);
    // Zero bytes are silence in signed 16-bit samples. Comparing the written sizes and flushing
    // here turns a short write or a full disk into false, instead of an error lost when the file
    // closes.
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
           && file.write(QByteArray(int(kDataBytes), '\0')) == int(kDataBytes) && file.flush();
}
} // namespace

// Rows share one cover player and one recorder, but each builds its own view on the stack, so the
// view is gone before cleanup() runs. The fake preview player serves rows about the cover and
// preview interplay; rows about streaming clear m_fake before building the view.
class TestVoiceGridCover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void previewPausesAPlayingCover();
    void resumedCoverStopsThePreview();
    void realPlayerStreamsAPreviewToItsEnd();
    void realPlayerGivesUpOnAStalledPreview();
    void realPlayerGivesUpOnAPreviewThatStallsMidBody();
    void realPlayerStartsTheNextPreviewAfterAStalledOne();

private:
    CardPtr PreviewCard(const QString& address);
    void Request(CSoundEffectView& view, const CardPtr& card);
    bool PlayLongCover();

    CRecorder m_recorder;
    std::unique_ptr<CTempAppFolder> m_folder;
    CMelvane* m_cover = nullptr;
    // Read by m_players each time it is called, so it has to be set before the view is built.
    bool m_fake = true;
    CSoundEffectView::PlayerFactory m_players;
};

void TestVoiceGridCover::initTestCase()
{
    // Must come before CTempAppFolder, which changes the home directory the search relies on.
    KeepSoundServer();
    CDataBuriedPointManager::SetClient(&m_recorder);
    m_folder = std::make_unique<CTempAppFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(WriteLongCover(m_folder->path(QStringLiteral("long-cover.wav"))));
    QVERIFY(
        m_folder->copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"), QStringLiteral("app/ExeInfoCfg.ini")));
    // Set before the cover player and the proxy are first fetched here, so code that reads it from
    // then on sees localhost.
    qputenv("CANTORA_REACHABILITY_HOST", "localhost");
    m_cover = CMelvane::GetInstance(this);
    QVERIFY(CMelvaneProxy::GetInstance()->Load());
    m_players = [this](QObject* parent) -> CPreviewPlayer* {
        if (m_fake)
            return new CFakePreviewPlayer(parent);
        return new CMediaPreviewPlayer(parent);
    };
}

// Qt Test calls this even when initTestCase fails, when m_cover may still be null; deleting null
// does nothing. The recorder is detached first because it is a member of this object, and the
// cover player goes before the folder that holds its file.
void TestVoiceGridCover::cleanupTestCase()
{
    CDataBuriedPointManager::SetClient(nullptr);
    delete m_cover;
    m_folder.reset();
}

// Runs after failed rows too, so a row that stopped early cannot leave its cover open or the real
// player selected for the next one.
void TestVoiceGridCover::cleanup()
{
    m_cover->CloseFile();
    m_fake = true;
}

// The caller keeps the shared pointer, and the rows follow a preview through the card's playState:
// 2 while it is under way, 1 once it is over.
CardPtr TestVoiceGridCover::PreviewCard(const QString& address)
{
    auto card = CardPtr::create();
    card->id = 1;
    card->name = QStringLiteral("Ann");
    card->nativeName = QStringLiteral("Ann");
    card->auditionUrl = address;
    return card;
}

// Returns before SlotPlay has run; the slot needs the event loop, which the QTRY macros spin in
// the rows. Q_ARG spells out the full type because Qt matches argument types by name, and the
// CardPtr alias would not match.
void TestVoiceGridCover::Request(CSoundEffectView& view, const CardPtr& card)
{
    // As a press on the card's play button does, queued.
    QMetaObject::invokeMethod(&view, "SlotPlay", Qt::QueuedConnection,
                              Q_ARG(QSharedPointer<STSoundEffectCardInfo>, card));
}

bool TestVoiceGridCover::PlayLongCover()
{
    m_cover->SetCurFile(m_folder->path(QStringLiteral("long-cover.wav")), true);
    // Waits for EN_PLAYING rather than trusting Play() alone, since the rows need a cover that is
    // really playing before the preview starts. False means Play() refused or ten seconds passed.
    return m_cover->Play()
           && QTest::qWaitFor([this] { return m_cover->GetPlayState() == CMelvane::EN_PLAYING; }, 10000);
}

void TestVoiceGridCover::previewPausesAPlayingCover()
{
    CSoundEffectView view(nullptr, m_players);
    QVERIFY(PlayLongCover());
    const CardPtr card = PreviewCard(QStringLiteral("http://127.0.0.1:9/a.mp3"));
    // Attached after the cover is playing, so the single stop counted below comes from the
    // preview's start.
    QSignalSpy stopped(m_cover, &CMelvane::SignalStop);
    Request(view, card);
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 2, 10000);
    QCOMPARE(m_cover->GetPlayState(), CMelvane::EN_PAUSED);
    QCOMPARE(stopped.count(), 1);
    QVERIFY(view.IsIconTurning());
    QVERIFY(m_recorder.sent.contains(QStringLiteral("Preview_Voice-Ann")));
}

void TestVoiceGridCover::resumedCoverStopsThePreview()
{
    CSoundEffectView view(nullptr, m_players);
    QVERIFY(PlayLongCover());
    const CardPtr card = PreviewCard(QStringLiteral("http://127.0.0.1:9/a.mp3"));
    Request(view, card);
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 2, 10000);
    QCOMPARE(m_cover->GetPlayState(), CMelvane::EN_PAUSED);

    m_cover->SetPause(false); // the history row's play button
    // Checked without waiting: the preview has to be stopped by the time SetPause returns.
    QCOMPARE(card->playState, 1);
    QVERIFY(!view.IsIconTurning());
    QVERIFY(view.GetPreviewCard().isNull());
    // The cast holds only because m_fake is true in this row.
    QCOMPARE(static_cast<CFakePreviewPlayer*>(view.GetPlayer())->state, QMediaPlayer::StoppedState);
    QCOMPARE(m_cover->GetPlayState(), CMelvane::EN_PLAYING);
}

void TestVoiceGridCover::realPlayerStreamsAPreviewToItsEnd()
{
    QFile file(TestPaths::FixturePath(QStringLiteral("audio/short-300ms.mp3")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/preview/ann.mp3", STResponse::Ok(file.readAll(), "audio/mpeg"));

    m_fake = false;
    CSoundEffectView view(nullptr, m_players);
    const CardPtr card = PreviewCard(server.url(QStringLiteral("/preview/ann.mp3")).toString());
    // Attached before the request, so early status changes are recorded too.
    QSignalSpy statuses(view.GetPlayer(), &CPreviewPlayer::SignalMediaStatusChanged);
    Request(view, card);
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 2, 10000);
    QVERIFY(server.waitForRequests(1, 10000));
    // Played to the end (or refused by a machine without the decoder): either way it ends.
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 1, 20000);
    QVERIFY(!view.IsIconTurning());
    // playState also returns to 1 when a preview is given up, so only a recorded EndOfMedia shows
    // that it played through.
    bool ended = false;
    for (const QList<QVariant>& args : statuses)
        ended = ended || args.at(0).value<QMediaPlayer::MediaStatus>() == QMediaPlayer::EndOfMedia;
    QVERIFY2(ended, "the preview did not play to its end");
}

void TestVoiceGridCover::realPlayerGivesUpOnAStalledPreview()
{
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/preview/stuck.mp3", STResponse::NoAnswer());
    m_fake = false;
    CSoundEffectView view(nullptr, m_players);
    // Well under the 20 seconds waited below, so the view's deadline has ample room to act.
    view.SetPreviewLoadDeadlineMs(1500);
    const CardPtr card = PreviewCard(server.url(QStringLiteral("/preview/stuck.mp3")).toString());
    Request(view, card);
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 2, 10000);
    // Shows that the request did reach the server, so the row is about a missing answer and not a
    // failed connection.
    QVERIFY(server.waitForRequests(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 1, 20000);
    QVERIFY(!view.IsIconTurning());
    QVERIFY(!view.IsPlayCheckActive());
    QCOMPARE(view.GetPlayer()->GetState(), QMediaPlayer::StoppedState);
}

// The server sends half of a preview and then nothing, the connection left open: Qt's player
// plays what came and waits for the rest. Once it streams, a position that stops moving ends
// the preview; the load deadline is far off and the player's own network timeout is later.
void TestVoiceGridCover::realPlayerGivesUpOnAPreviewThatStallsMidBody()
{
    QFile file(TestPaths::FixturePath(QStringLiteral("audio/tone-20s.mp3")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray tone = file.readAll();
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/preview/halts.mp3", STResponse::StallMidBody(tone, tone.size() / 2));

    m_fake = false;
    CSoundEffectView view(nullptr, m_players);
    // Ten minutes, beyond the 60 seconds waited below: only the 1500 ms stall deadline can end
    // this preview in time.
    view.SetPreviewLoadDeadlineMs(600000);
    view.SetPreviewStallDeadlineMs(1500);
    const CardPtr card = PreviewCard(server.url(QStringLiteral("/preview/halts.mp3")).toString());
    QSignalSpy statuses(view.GetPlayer(), &CPreviewPlayer::SignalMediaStatusChanged);
    QSignalSpy positions(view.GetPlayer(), &CPreviewPlayer::SignalPositionChanged);
    Request(view, card);
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 2, 10000);
    QVERIFY(server.waitForRequests(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(card->playState, 1, 60000);
    QVERIFY(!view.IsIconTurning());
    QVERIFY(!view.IsPlayCheckActive());
    QCOMPARE(view.GetPlayer()->GetState(), QMediaPlayer::StoppedState);
    QList<int> seen;
    for (const QList<QVariant>& args : statuses)
        seen << int(args.at(0).value<QMediaPlayer::MediaStatus>());
    QVERIFY2(seen.contains(QMediaPlayer::BufferedMedia) || seen.contains(QMediaPlayer::BufferingMedia),
             "the player never streamed");
    // Either status would mean that the player finished or failed by itself, and playState 1 would
    // then say nothing about the stall deadline.
    QVERIFY2(!seen.contains(QMediaPlayer::EndOfMedia) && !seen.contains(QMediaPlayer::InvalidMedia),
             "the player itself ended the preview");
    // A position of 0 is no proof of playback, so only a value above it counts.
    bool moved = false;
    for (const QList<QVariant>& args : positions)
        moved = moved || args.at(0).toLongLong() > 0;
    QVERIFY2(moved, "the half that came was not played");
}

void TestVoiceGridCover::realPlayerStartsTheNextPreviewAfterAStalledOne()
{
    // The stand-in takes preview requests and never answers them.
    STStandInProcess standIn;
    QVERIFY(standIn.start({QStringLiteral("--preview-stall")}));
    QFile file(TestPaths::FixturePath(QStringLiteral("audio/short-300ms.mp3")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("GET", "/preview/ann.mp3", STResponse::Ok(file.readAll(), "audio/mpeg"));

    m_fake = false;
    CSoundEffectView view(nullptr, m_players);
    const int deadlineMs = 1500;
    view.SetPreviewLoadDeadlineMs(deadlineMs);
    const CardPtr stalled = PreviewCard(standIn.origin + QStringLiteral("/voices/preview/101.mp3"));
    Request(view, stalled);
    QTRY_COMPARE_WITH_TIMEOUT(stalled->playState, 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stalled->playState, 1, 20000);
    QVERIFY(!view.IsPlayCheckActive());

    // The next preview starts at once, not when the player gives up loading the last one.
    const CardPtr good = PreviewCard(server.url(QStringLiteral("/preview/ann.mp3")).toString());
    // Started just before the request, so the measured delay covers the whole way from press to
    // playState 2.
    QElapsedTimer waited;
    waited.start();
    Request(view, good);
    // The elapsed test ends the wait at 60 seconds, before the macro's own 65-second timeout, so a
    // slow start still gets its delay logged and is then judged by the 10-second limit.
    QTRY_VERIFY_WITH_TIMEOUT(good->playState == 2 || waited.elapsed() > 60000, 65000);
    const qint64 delayMs = waited.elapsed();
    qInfo("the next preview started after %lld ms", delayMs);
    // Expected within a few check ticks; the player's own give-up takes about 30 s.
    QVERIFY2(delayMs < 10000, qPrintable(QString::number(delayMs)));
    QVERIFY(server.waitForRequests(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(good->playState, 1, 20000);
}

CANTORA_QUICK_EXIT_TEST_MAIN(TestVoiceGridCover, QApplication)
#include "tst_voicegrid_cover.moc"
