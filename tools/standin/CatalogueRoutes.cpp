// The stand-in's voice catalogue, portraits and previews. Everything is made from one table of
// voices; portraits are painted on request, previews are made by ffmpeg in the background.
#include "CatalogueRoutes.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtMath>

#include <cstdio>

namespace StandInCatalogue {
namespace {

// One row supplies everything about a voice. The id also fixes its tone, its portrait's colour and
// star, and the name of its cached preview, so changing an id changes all of them. A new category
// needs a button in SingersList as well, since the buttons there are a fixed list.
struct STVoice
{
    int id;
    const char* english;
    const char* german;
    // Written as escaped bytes and decoded with fromUtf8, unlike category and badge, which are
    // read as Latin-1 and so have to stay plain ASCII.
    const char* japanese; // UTF-8
    const char* category; // besides "All"
    const char* badge;    // "Vip", "Free" or "Null"
    bool isNew;
    bool hot;
};

// Invented voices; the names mean nothing beyond this stand-in.
const STVoice kVoices[] = {
    {101, "Aria Lumen", "Aria Lumen", "\xe3\x82\xa2\xe3\x83\xaa\xe3\x82\xa2", "Anime", "Vip", true, true},
    {102, "Kiko Star", "Kiko Stern", "\xe3\x82\xad\xe3\x82\xb3", "Anime", "Free", false, true},
    {103, "Mira Bloom", "Mira Bluete", "\xe3\x83\x9f\xe3\x83\xa9", "Anime", "Null", false, false},
    {104, "Yuna Sky", "Yuna Himmel", "\xe3\x83\xa6\xe3\x83\x8a", "Anime", "Vip", false, false},
    {105, "Ren Echo", "Ren Echo", "\xe3\x83\xac\xe3\x83\xb3", "Anime", "Free", true, false},
    {106, "Sora Wind", "Sora Wind", "\xe3\x82\xbd\xe3\x83\xa9", "Anime", "Null", false, false},
    {201, "Victor Crane", "Viktor Kran", "\xe3\x83\x93\xe3\x82\xaf\xe3\x82\xbf\xe3\x83\xbc", "Celebrity", "Vip", false,
     true},
    {202, "Delia Stone", "Delia Stein", "\xe3\x83\x87\xe3\x83\xaa\xe3\x82\xa2", "Celebrity", "Vip", true, false},
    {203, "Marcus Vale", "Markus Tal", "\xe3\x83\x9e\xe3\x83\xbc\xe3\x82\xab\xe3\x82\xb9", "Celebrity", "Free", false,
     false},
    {204, "Nora Quill", "Nora Feder", "\xe3\x83\x8e\xe3\x83\xa9", "Celebrity", "Null", false, false},
    {205, "Otto Brand", "Otto Brand", "\xe3\x82\xaa\xe3\x83\x83\xe3\x83\x88\xe3\x83\xbc", "Celebrity", "Vip", false,
     false},
    {206, "Livia Moss", "Livia Moos", "\xe3\x83\xaa\xe3\x83\x93\xe3\x82\xa2", "Celebrity", "Free", false, true},
    {301, "Knight Rook", "Ritter Turm", "\xe3\x83\x8a\xe3\x82\xa4\xe3\x83\x88", "Game", "Vip", false, false},
    {302, "Pixel Fox", "Pixel Fuchs", "\xe3\x83\x94\xe3\x82\xaf\xe3\x82\xbb\xe3\x83\xab", "Game", "Free", true, true},
    {303, "Captain Nova", "Kapitaen Nova", "\xe3\x83\x8e\xe3\x83\xb4\xe3\x82\xa1", "Game", "Null", false, false},
    {304, "Rogue Ember", "Schurke Glut", "\xe3\x82\xa8\xe3\x83\xb3\xe3\x83\x90\xe3\x83\xbc", "Game", "Vip", false,
     false},
    {305, "Mage Thistle", "Magier Distel", "\xe3\x83\x86\xe3\x82\xa3\xe3\x82\xb9\xe3\x83\xab", "Game", "Free", false,
     false},
    {306, "Golem Grit", "Golem Kies", "\xe3\x82\xb4\xe3\x83\xbc\xe3\x83\xac\xe3\x83\xa0", "Game", "Null", true, false},
    {401, "Jazz Velvet", "Jazz Samt", "\xe3\x82\xb8\xe3\x83\xa3\xe3\x82\xba", "Music", "Vip", false, true},
    {402, "Rock Ember", "Rock Glut", "\xe3\x83\xad\xe3\x83\x83\xe3\x82\xaf", "Music", "Free", false, false},
    {403, "Soul River", "Soul Fluss", "\xe3\x82\xbd\xe3\x82\xa6\xe3\x83\xab", "Music", "Vip", true, false},
    {404, "Folk Willow", "Folk Weide", "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xbc\xe3\x82\xaf", "Music", "Null", false,
     false},
    {405, "Opera Lark", "Oper Lerche", "\xe3\x82\xaa\xe3\x83\x9a\xe3\x83\xa9", "Music", "Vip", false, true},
    {406, "Blues Harbor", "Blues Hafen", "\xe3\x83\x96\xe3\x83\xab\xe3\x83\xbc\xe3\x82\xb9", "Music", "Free", false,
     false},
    {407, "Pop Comet", "Pop Komet", "\xe3\x83\x9d\xe3\x83\x83\xe3\x83\x97", "Music", "Null", true, false},
    {408, "Choir Ash", "Chor Esche", "\xe3\x82\xaf\xe3\x83\xaf\xe3\x82\xa4\xe3\x82\xa2", "Music", "Free", false, false},
    {501, "Tenor Flint", "Tenor Feuerstein", "\xe3\x83\x86\xe3\x83\x8a\xe3\x83\xbc", "Music", "Vip", false, false},
    {502, "Alto Fern", "Alt Farn", "\xe3\x82\xa2\xe3\x83\xab\xe3\x83\x88", "Music", "Free", false, false},
    {503, "Bass Cedar", "Bass Zeder", "\xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9", "Music", "Null", false, false},
    {601, "Chibi Spark", "Chibi Funke", "\xe3\x83\x81\xe3\x83\x93", "Anime", "Vip", false, false},
    {602, "Idol Petal", "Idol Bluetenblatt", "\xe3\x82\xa2\xe3\x82\xa4\xe3\x83\x89\xe3\x83\xab", "Anime", "Free", true,
     true},
    {603, "Host Ember", "Moderator Glut", "\xe3\x83\x9b\xe3\x82\xb9\xe3\x83\x88", "Celebrity", "Null", false, false},
    {604, "Bard Reed", "Barde Schilf", "\xe3\x83\x90\xe3\x83\xbc\xe3\x83\x89", "Game", "Vip", false, false},
    {605, "Robot Tin", "Roboter Zinn", "\xe3\x83\xad\xe3\x83\x9c\xe3\x83\x83\xe3\x83\x88", "Game", "Free", false, true},
    {606, "Crooner Oak", "Schnulzensaenger Eiche", "\xe3\x82\xaf\xe3\x83\xab\xe3\x83\xbc\xe3\x83\x8a\xe3\x83\xbc",
     "Music", "Vip", false, false},
    {607, "Narrator Elm", "Erzaehler Ulme", "\xe3\x83\x8a\xe3\x83\xac\xe3\x83\xbc\xe3\x82\xbf\xe3\x83\xbc", "Celebrity",
     "Free", true, false},
};

// Returns a pointer into the static table, so it stays valid and nobody frees it. An unknown id
// gives null; Start and Portrait use the result unchecked because their ids come from the table or
// have passed IdFromPath.
const STVoice* FindVoice(int id)
{
    for (const STVoice& voice : kVoices) {
        if (voice.id == id)
            return &voice;
    }
    return nullptr;
}

// Leaves the content type at the default of STResponse, which is already "application/json".
STResponse Json(const QJsonObject& object, int status = 200)
{
    STResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// The 404 appears twice, as the HTTP status and as "code" in the body, so a client that reads only
// one of them still sees the failure.
STResponse NotFound(const QString& why)
{
    return Json({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), why}}, 404);
}

// The stand-in's own listening origin, so portrait and preview addresses lead back here
// whatever host or port a request names. Only a stand-in that is not listening (routing
// checked without sockets) falls back to the port of the Host header.
QString Origin(const STRecordedRequest& request, const STOptions& options)
{
    uint port = options.port;
    // Listen stores the real port in the options, so 0 here means that nothing is listening. A
    // Host of "localhost:8080" then gives 8080, and one without a port leaves 0 in the address.
    if (port == 0) {
        static const QRegularExpression withPort(QStringLiteral(":([0-9]{1,5})$"));
        const QRegularExpressionMatch match = withPort.match(QString::fromLatin1(request.header("Host")).trimmed());
        port = match.hasMatch() ? match.captured(1).toUInt() : 0;
        // Five digits can reach 99999, which is no port; anything above 65535 counts as none.
        if (port > 65535)
            port = 0;
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The voice id of "<prefix><id>.<suffix>", or 0.
int IdFromPath(const QString& path, const QString& prefix, const QString& suffix)
{
    if (!path.startsWith(prefix) || !path.endsWith(suffix))
        return 0;
    // For "/voices/portrait/101.png" the prefix has 17 characters and the suffix 4 of 24, which
    // leaves the 3 characters "101". The prefix ends in a slash that the suffix lacks, so the two
    // cannot overlap and the length is never negative.
    const QString digits = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    bool ok = false;
    const int id = digits.toInt(&ok);
    // Comparing with the number written out again gives each voice a single address: "0101" parses
    // as 101 but is turned down. Unknown ids such as 999 also give 0, which is free to mean "none"
    // because no voice has that id.
    return ok && digits == QString::number(id) && FindVoice(id) ? id : 0;
}

double PitchOf(const STVoice& voice)
{
    // Each step of the remainder is a semitone. Voice 104 has remainder 0 and gets 196 Hz, voice
    // 101 has 10 and gets about 349.23 Hz, and voice 103 has 12 and gets 392 Hz. Voices with equal
    // remainders, such as 104 and 403, share a note.
    return 196.0 * qPow(2.0, (voice.id % 13) / 12.0); // a note between G3 and G4
}

// Makes the previews with ffmpeg, two at a time, into the user's cache folder, where later runs
// find them (the stand-in is usually ended by a signal, so a temporary folder would be left
// behind each time). Each file is written under a name of its own process and renamed when
// complete, so stand-ins running side by side never read a half-written preview.
class CPreviewMaker : public QObject
{
public:
    // One maker per thread that serves (a test may run stand-ins on threads of its own); it
    // lives in that thread. The application's thread keeps its maker until the end; another
    // thread releases its own before it ends (ReleaseThreadState).
    static CPreviewMaker* Instance()
    {
        // The QPointer turns null when the application deletes its maker, so a stale pointer is
        // never handed out.
        QPointer<CPreviewMaker>& instance = ThreadInstance();
        if (!instance) {
            QCoreApplication* app = QCoreApplication::instance();
            // A QObject and its parent have to live in the same thread, so the application can own
            // the maker only when this is its thread. On other threads the maker has no parent,
            // which is also how ReleaseThreadInstance tells the two apart.
            const bool mainThread = app && app->thread() == QThread::currentThread();
            instance = new CPreviewMaker(mainThread ? app : nullptr);
        }
        return instance;
    }

    // Deletes this thread's maker unless the application owns it; previews still being made
    // are stopped.
    static void ReleaseThreadInstance()
    {
        // Has to run on the thread whose maker is meant, because the pointer is thread-local. If
        // no route ever asked for a maker there is nothing to delete.
        QPointer<CPreviewMaker>& instance = ThreadInstance();
        if (instance && !instance->parent())
            delete instance.data();
    }

    // Previews still being made are stopped and their part files removed; none is started.
    ~CPreviewMaker() override
    {
        m_waiting.clear();
        for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Cuts the handlers off before the kill; otherwise the end of the process would run
            // Finish on a maker that is being destroyed and report the preview as failed.
            process->disconnect();
            process->kill();
            // Waits for the process to end before its part file is removed, so that it is no
            // longer writing there. The wait is limited to five seconds for each process.
            process->waitForFinished(5000);
            QFile::remove(process->property("part").toString());
            delete process;
        }
    }

    // Both conditions are settled once, in the constructor. An ffmpeg installed later is noticed
    // only by a new maker.
    bool HasTool() const { return !m_strTool.isEmpty() && m_bDirReady; }

    // Only complete previews carry the name "<id>.mp3", so existence is enough of a test. The name
    // holds nothing but the id: after a change to the pitch or the ffmpeg arguments, files already
    // in the cache are still served until they are deleted.
    QString ReadyPath(int id) const
    {
        const QString path = m_dir.filePath(QStringLiteral("%1.mp3").arg(id));
        return QFile::exists(path) ? path : QString();
    }

    // May be called as often as a client asks. An id that is waiting, running or already on disk
    // is skipped, so no preview is made twice at once, and one that failed is not tried again by
    // this maker.
    void Want(int id)
    {
        if (!HasTool() || m_queued.contains(id) || m_failed.contains(id) || !ReadyPath(id).isEmpty())
            return;
        m_queued.insert(id);
        m_waiting.append(id);
        // Starts the new id at once if a slot is free; otherwise it waits until a Finish makes
        // room.
        StartMore();
    }

    void WantAll()
    {
        for (const STVoice& voice : kVoices)
            Want(voice.id);
    }

private:
    // Holds the pointer for both Instance and ReleaseThreadInstance, so they work on the same
    // variable in each thread.
    static QPointer<CPreviewMaker>& ThreadInstance()
    {
        thread_local QPointer<CPreviewMaker> t_instance;
        return t_instance;
    }

    explicit CPreviewMaker(QObject* parent)
        : QObject(parent)
        , m_strTool(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")))
        , m_dir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                + QStringLiteral("/cantora-standin/previews"))
    {
        // Creates the folder with any missing parents and also succeeds when it is already there.
        // If it fails, HasTool stays false and no process is ever started.
        m_bDirReady = m_dir.mkpath(QStringLiteral("."));
    }

    void StartMore()
    {
        while (m_nRunning < kParallel && !m_waiting.isEmpty())
            Start(m_waiting.takeFirst());
    }

    void Start(int id)
    {
        const STVoice* voice = FindVoice(id);
        // For voice 101 in process 4242 this is "101.4242.part.mp3". It lies in the same folder as
        // the finished file, so completing a preview is a plain rename.
        const QString part =
            m_dir.filePath(QStringLiteral("%1.%2.part.mp3").arg(id).arg(QCoreApplication::applicationPid()));
        const QString done = m_dir.filePath(QStringLiteral("%1.mp3").arg(id));
        // Voice 101 gives "sine=frequency=349.23:duration=3:sample_rate=44100".
        const QString tone =
            QStringLiteral("sine=frequency=%1:duration=3:sample_rate=44100").arg(PitchOf(*voice), 0, 'f', 2);
        auto* process = new QProcess(this);
        // The destructor has only the process objects to go by and reads the file to remove from
        // this property.
        process->setProperty("part", part);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Standard output carries the server's request lines, so nothing from ffmpeg may end up
        // there; its errors go to our standard error instead.
        process->setStandardOutputFile(QProcess::nullDevice());
        // Counted before the start, so a failure reported while start is still running finds the
        // number right when Finish lowers it.
        ++m_nRunning;
        // QFile::rename does not overwrite. If the finished file is already there the rename
        // fails, the exists test still counts the preview as made, and the leftover part file is
        // removed below.
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this, process, id, part, done](int code, QProcess::ExitStatus status) {
                    // Another stand-in may have finished the same preview first.
                    const bool ok = status == QProcess::NormalExit && code == 0
                                    && (QFile::rename(part, done) || QFile::exists(done));
                    QFile::remove(part);
                    Finish(process, id, ok);
                });
        // A crash is followed by the finished signal and handled there. A process that never
        // started sends no finished signal, so this is the one place that frees its slot.
        connect(process, &QProcess::errorOccurred, this, [this, process, id](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                Finish(process, id, false);
        });
        // The fade-out starts at 2.5 s and lasts 0.5 s, ending with the 3 s tone; change the
        // duration and the fade together. The "-y" lets ffmpeg replace a part file left by an
        // earlier process with the same number instead of refusing.
        process->start(m_strTool, {QStringLiteral("-nostdin"),
                                   QStringLiteral("-hide_banner"),
                                   QStringLiteral("-loglevel"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("lavfi"),
                                   QStringLiteral("-i"),
                                   tone,
                                   QStringLiteral("-af"),
                                   QStringLiteral("vibrato=f=5:d=0.25,afade=t=in:d=0.2,afade=t=out:st=2.5:d=0.5"),
                                   QStringLiteral("-ac"),
                                   QStringLiteral("1"),
                                   QStringLiteral("-c:a"),
                                   QStringLiteral("libmp3lame"),
                                   QStringLiteral("-b:a"),
                                   QStringLiteral("64k"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("mp3"),
                                   QStringLiteral("-y"),
                                   part});
    }

    void Finish(QProcess* process, int id, bool ok)
    {
        // Without this check a second report would lower m_nRunning twice, and more than kParallel
        // processes could then run.
        if (process->property("finished").toBool())
            return; // a process that failed to start may report twice
        process->setProperty("finished", true);
        // Finish is called from the process's own signals, so the object may only be deleted once
        // control is back in the event loop.
        process->deleteLater();
        --m_nRunning;
        m_queued.remove(id);
        if (!ok) {
            m_failed.insert(id);
            std::fprintf(stderr, "cantora-standin: preview %d could not be made\n", id);
        }
        // Fills the freed slot after a failure as well as a success, so one bad preview does not
        // hold up the rest of the queue.
        StartMore();
    }

    static constexpr int kParallel = 2;
    QString m_strTool;
    QDir m_dir;
    bool m_bDirReady = false;
    QList<int> m_waiting;
    // An id leaves m_waiting when its process starts but stays in here until Finish, which is how
    // Want recognises a preview that is in the making.
    QSet<int> m_queued; // waiting or running
    QSet<int> m_failed;
    int m_nRunning = 0;
};

// Depends on nothing but the id, so a voice looks the same on every request and nothing is stored.
// Voice 101 gets the hue 101 * 47 % 360 = 67 and a star with 3 + 101 % 5 = 4 points.
QByteArray PaintPortrait(const STVoice& voice)
{
    const int side = 256;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill the corners outside the disc would
    // show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disc in the voice's own colour, a lighter ring and a star with as many points as the
    // voice's number suggests; no text, so no font is needed.
    const QColor base = QColor::fromHsv((voice.id * 47) % 360, 150, 210);
    // The centre of the gradient lies up and to the left of the middle, which makes the disc look
    // lit from there.
    QRadialGradient gradient(QPointF(side * 0.35, side * 0.3), side * 0.8);
    gradient.setColorAt(0.0, base.lighter(140));
    gradient.setColorAt(1.0, base.darker(160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 6));
    painter.drawEllipse(QRectF(24, 24, side - 48, side - 48));
    const int points = 3 + voice.id % 5;
    QPainterPath star;
    // Goes round the star's corners, outer and inner in turn, so it takes two steps per point.
    // With 4 points each step is 45 degrees; taking off a quarter turn puts the first tip at the
    // top, since y grows downwards.
    for (int i = 0; i < points * 2; ++i) {
        const double radius = (i % 2 == 0) ? side * 0.3 : side * 0.13;
        const double angle = M_PI * i / points - M_PI / 2;
        const QPointF point(side / 2 + radius * qCos(angle), side / 2 + radius * qSin(angle));
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawPath(star);
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file name whose ending could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// CStandInThread calls this at the end of run, on the serving thread and after the server is gone,
// so no request can create a new maker afterwards.
void ReleaseThreadState()
{
    CPreviewMaker::ReleaseThreadInstance();
}

STResponse SingersList(const STRecordedRequest& request, const STOptions& options)
{
    const QString origin = Origin(request, options);
    QJsonArray all;
    QJsonArray hot;
    QHash<QString, QJsonArray> byCategory;
    for (const STVoice& voice : kVoices) {
        const QString english = QString::fromUtf8(voice.english);
        const QJsonObject card{
            {QStringLiteral("id"), voice.id},
            {QStringLiteral("display_name"), english},
            {QStringLiteral("Name"), QJsonObject{{QStringLiteral("English"), english},
                                                 {QStringLiteral("Deutsch"), QString::fromUtf8(voice.german)},
                                                 {QStringLiteral("Japanese"), QString::fromUtf8(voice.japanese)}}},
            {QStringLiteral("description"), QStringLiteral("%1 voice, a stand-in tone of %2 Hz")
                                                .arg(QString::fromLatin1(voice.category))
                                                .arg(qRound(PitchOf(voice)))},
            {QStringLiteral("portrait"), QStringLiteral("%1/voices/portrait/%2.png").arg(origin).arg(voice.id)},
            {QStringLiteral("audition"), QStringLiteral("%1/voices/preview/%2.mp3").arg(origin).arg(voice.id)},
            {QStringLiteral("Labelflag"), QString::fromLatin1(voice.badge)},
            {QStringLiteral("is_new"), voice.isNew},
            {QStringLiteral("IsShow"), true},
        };
        all.append(card);
        // The first voice of a category creates its array here, so the table needs no separate
        // list of categories.
        byCategory[QString::fromLatin1(voice.category)].append(card);
        if (voice.hot)
            hot.append(card);
    }
    QJsonObject categories{{QStringLiteral("All"), all}, {QStringLiteral("Hot"), hot}};
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
        categories.insert(it.key(), it.value());
    // The service lists a regional button last; the program stops its buttons there.
    const QJsonArray buttons{QStringLiteral("All"),          QStringLiteral("Hot"),  QStringLiteral("Anime"),
                             QStringLiteral("Celebrity"),    QStringLiteral("Game"), QStringLiteral("Music"),
                             QStringLiteral("Latin America")};
    // Previews are wanted soon after the list: start making them now.
    CPreviewMaker::Instance()->WantAll();
    // A client finds the cards under data.data, keyed by button name, and the order of the buttons
    // under data.list. The order needs an array of its own because a JSON object keeps none.
    return Json({{QStringLiteral("code"), 0},
                 {QStringLiteral("msg"), QStringLiteral("ok")},
                 {QStringLiteral("data"),
                  QJsonObject{{QStringLiteral("data"), categories}, {QStringLiteral("list"), buttons}}}});
}

STResponse Portrait(const STRecordedRequest& request, const STOptions&)
{
    const int id = IdFromPath(request.path, QStringLiteral("/voices/portrait/"), QStringLiteral(".png"));
    if (!id)
        return NotFound(QStringLiteral("no such portrait"));
    STResponse response;
    response.contentType = "image/png";
    response.body = PaintPortrait(*FindVoice(id));
    return response;
}

// The order of the checks matters: an unknown voice gets 404 even when previews stall, and
// stalling comes before the maker, so it can be tried without ffmpeg. A known voice whose file is
// not there yet gets 503 and is queued, and a later request finds the file.
STResponse Preview(const STRecordedRequest& request, const STOptions& options)
{
    const int id = IdFromPath(request.path, QStringLiteral("/voices/preview/"), QStringLiteral(".mp3"));
    if (!id)
        return NotFound(QStringLiteral("no such preview"));
    if (options.previewStall) {
        STResponse silent;
        silent.neverAnswer = true;
        return silent;
    }
    CPreviewMaker* maker = CPreviewMaker::Instance();
    if (!maker->HasTool())
        return NotFound(QStringLiteral("previews need the ffmpeg program"));
    const QString path = maker->ReadyPath(id);
    if (path.isEmpty()) {
        // Usually queued already by SingersList; this covers a client that asks for a preview
        // without fetching the list first.
        maker->Want(id);
        return Json({{QStringLiteral("code"), 503}, {QStringLiteral("msg"), QStringLiteral("preview is being made")}},
                    503);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return NotFound(QStringLiteral("preview unreadable"));
    STResponse response;
    response.contentType = "audio/mpeg";
    response.body = file.readAll();
    return response;
}

QString PreviewAddress(const STRecordedRequest& request, const STOptions& options, int nth)
{
    const int count = int(sizeof(kVoices) / sizeof(kVoices[0]));
    // Wraps any number into the table, negative ones too, where % alone would give a negative
    // index. With 36 voices, 36 leads back to the first voice, 101, and -1 becomes 35, the last
    // one, 607.
    const int at = ((nth % count) + count) % count;
    return QStringLiteral("%1/voices/preview/%2.mp3").arg(Origin(request, options)).arg(kVoices[at].id);
}

} // namespace StandInCatalogue
