// The AI service's job paths. The cover is a real MP3 made by Debian's ffmpeg from the upload,
// a little higher in pitch, so the program has something to play; it is no AI.
#include "JobRoutes.h"

#include "CatalogueRoutes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

using STResponse = CStandInServer::STResponse;
using STOptions = CStandInServer::STOptions;

// ffmpeg gets this long for one song before it is stopped.
constexpr int kTranscodeLimitMs = 120000;

STResponse Json(const QJsonObject& object, int status = 200)
{
    STResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// `status` goes into the JSON only; the HTTP status stays 200. A caller therefore knows a refusal
// by its empty "data" and non-zero "status", not by the HTTP code.
STResponse Refusal(const QString& message, int status)
{
    return Json({{QStringLiteral("data"), QString()},
                 {QStringLiteral("message"), message},
                 {QStringLiteral("status"), status}});
}

// A missing address gives an empty string. Decoding turns "%40" into "@", so the result can match
// the address that Cover reads undecoded from its form part.
QString Email(const STRecordedRequest& request)
{
    return request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
}

// The transcodes running on this thread, so an ending stand-in can stop them.
QList<QPointer<QProcess>>& RunningTranscodes()
{
    // Each thread has its own list, so no lock is needed and a thread can stop only its own jobs.
    // A QPointer turns null when its process is deleted.
    thread_local QList<QPointer<QProcess>> t_running;
    return t_running;
}

// Runs ffmpeg on the upload without blocking the server and answers when it is done, no
// sooner than `delayMs` after the upload arrived.
void Transcode(const QByteArray& upload, int delayMs, const std::function<void(const STResponse&)>& done)
{
    // Started before the upload is stored, so the time spent on writing counts towards `delayMs`.
    QElapsedTimer since;
    since.start();
    // The folder is removed with its last owner. The finish closure below holds a share, which
    // keeps the files in place while ffmpeg works on them.
    auto dir = std::make_shared<QTemporaryDir>();
    const QString input = dir->path() + QStringLiteral("/upload");
    const QString output = dir->path() + QStringLiteral("/cover.mp3");
    QFile file(input);
    // The flush brings out write errors, such as a full disk, before ffmpeg would read a cut-off
    // file. On this path `done` is called before Transcode returns.
    if (!dir->isValid() || !file.open(QIODevice::WriteOnly) || file.write(upload) != upload.size() || !file.flush()) {
        done(Refusal(QStringLiteral("the stand-in cannot store the upload"), 1003));
        return;
    }
    file.close();

    auto* process = new QProcess;
    RunningTranscodes().append(process);
    // Shared because `finish` is copied into two connections; a plain bool would be copied with
    // it, and each copy could then answer once.
    auto answered = std::make_shared<bool>(false);
    const auto finish = [=](bool ran) {
        if (*answered)
            return;
        *answered = true;
        QFile cover(output);
        STResponse response;
        // A clean exit is not enough: an empty cover file also ends in the refusal.
        if (ran && cover.open(QIODevice::ReadOnly) && cover.size() > 0) {
            response = Json({{QStringLiteral("data"), QString::fromLatin1(cover.readAll().toBase64())},
                             {QStringLiteral("message"), QStringLiteral("Success")},
                             {QStringLiteral("status"), 0}});
        } else {
            response = Refusal(QStringLiteral("the upload is no audio the stand-in can read"), 1002);
        }
        // Only the rest of the delay is left to wait: with 1500 ms asked and 400 ms used it is
        // 1100, and after 2000 ms it is 0.
        response.delayMs = int(qMax<qint64>(0, delayMs - since.elapsed()));
        // Taken off the list so that ReleaseThreadState leaves it alone. The deletion is put off
        // because this code runs inside one of the process's own signals.
        RunningTranscodes().removeAll(process);
        process->deleteLater();
        done(response);
        Q_UNUSED(dir) // kept until the answer is made
    };
    QObject::connect(
        process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
        [=](int code, QProcess::ExitStatus status) { finish(status == QProcess::NormalExit && code == 0); });
    // A program that cannot start never emits finished(), so this is its only way to an answer. A
    // crash does emit finished() and is handled above.
    QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    // With the process as context, the timer does nothing once the process is deleted. A kill
    // shows up as a crash exit, so a song that takes too long gets the 1002 refusal.
    QTimer::singleShot(kTranscodeLimitMs, process, [process]() { process->kill(); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The cover goes to the file named last in the arguments, so standard output is not needed. In
    // the filter, 46746 is 44100 × 1.06 and 0.9434 is about 1 / 1.06: a 60 s song shrinks to about
    // 56.6 s and is stretched back to about 60 s.
    process->setStandardOutputFile(QProcess::nullDevice());
    // A gentle pitch change: play 6 % faster, then stretch the tempo back.
    process->start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
         QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-vn"),
         QStringLiteral("-af"), QStringLiteral("aresample=44100,asetrate=46746,aresample=44100,atempo=0.9434"),
         QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"), QStringLiteral("mp3"), output});
}

} // namespace

namespace StandInJobs {

void ReleaseThreadState()
{
    // The loop walks a copy and the thread's own list is emptied first, so nothing can change the
    // list during the walk.
    const QList<QPointer<QProcess>> running = RunningTranscodes();
    RunningTranscodes().clear();
    for (const QPointer<QProcess>& process : running) {
        if (!process)
            continue;
        // No answer is made any more: the connections go first, and with them the last hold on
        // the job's temporary folder once the process is gone.
        process->disconnect();
        // The signals are cut before this, or the wait below could emit finished() and still send
        // an answer. The wait ends after 5 s at the latest, and the object is deleted directly
        // because the event loop may no longer run.
        process->kill();
        process->waitForFinished(5000);
        delete process.data();
    }
}

STResponse Cover(const STRecordedRequest& request, const STOptions& options)
{
    // The options are const, but the job state behind `jobs` is not, so the count lasts across
    // requests. With coverFailures at 2, uploads 1 and 2 get HTTP 500 and the third goes on to the
    // checks below.
    const int upload = ++options.jobs->coverUploads;
    if (upload <= options.coverFailures) {
        return Json({{QStringLiteral("message"),
                      QStringLiteral("stand-in failure %1 of %2").arg(upload).arg(options.coverFailures)}},
                    500);
    }
    if (options.coverNeverAnswer) {
        STResponse response;
        response.neverAnswer = true;
        return response;
    }
    const STMultipartPart* emailPart = request.part(QStringLiteral("email"));
    const QString uploader = emailPart ? QString::fromUtf8(emailPart->data) : QString();
    STResponse response;
    // A refusal comes before the queue, and a negative queue position means no queue. remove()
    // succeeds only for an uploader whom Position has admitted, and it uses the admission up, so
    // one admission is good for one upload.
    if (options.coverRefuse) {
        response = Refusal(QStringLiteral("The service is busy, please try again later."), 1001);
    } else if (options.coverQueuePosition >= 0 && !options.jobs->coverAdmitted.remove(uploader)) {
        // Not taken: the address is put in line and told its place.
        options.jobs->coverQueue.insert(uploader, options.coverQueuePosition);
        response = Json({{QStringLiteral("data"), QJsonValue::Null},
                         {QStringLiteral("message"), QStringLiteral("Success")},
                         {QStringLiteral("position"), options.coverQueuePosition}});
    } else {
        const STMultipartPart* file = request.part(QStringLiteral("file"));
        if (!file || file->data.isEmpty()) {
            response = Refusal(QStringLiteral("no file was uploaded"), 1002);
        } else {
            // The closure outlives this call, so it captures copies of the data and the delay, not
            // references into the request.
            const QByteArray data = file->data;
            const int delayMs = options.coverDelayMs;
            response.deferred = [data, delayMs](std::function<void(const STResponse&)> done) {
                Transcode(data, delayMs, done);
            };
            // Returned without delayMs, because Transcode works the delay in itself.
            return response;
        }
    }
    // Refused and queued uploads wait the full cover delay too.
    response.delayMs = options.coverDelayMs;
    return response;
}

STResponse Enqueue(const STRecordedRequest& request, const STOptions& options)
{
    const QString email = Email(request);
    if (email.isEmpty())
        return Json({{QStringLiteral("message"), QStringLiteral("email is required")}, {QStringLiteral("data"), -1}});
    QStringList& queue = options.jobs->queue;
    // Asking again keeps the first place. The index equals the number of addresses ahead, so the
    // first in line gets 0.
    if (!queue.contains(email))
        queue.append(email);
    return Json(
        {{QStringLiteral("message"), QStringLiteral("Success")}, {QStringLiteral("data"), queue.indexOf(email)}});
}

STResponse Position(const STRecordedRequest& request, const STOptions& options)
{
    const QString email = Email(request);
    if (email.isEmpty())
        return Json({{QStringLiteral("message"), QStringLiteral("email is required")},
                     {QStringLiteral("data"), QJsonValue::Null}});
    // An address that is not in line gives -1, which is raised to 0, so it is told that nobody is
    // ahead.
    int ahead = qMax(0, options.jobs->queue.indexOf(email));
    auto queued = options.jobs->coverQueue.find(email);
    if (queued != options.jobs->coverQueue.end()) {
        // A queued cover moves up one place per request; at 0 its next upload is taken.
        ahead = queued.value();
        // The old value is answered before it is lowered: from 2, three requests get 2, 1 and 0.
        // The one that gets 0 also moves the address from the queue to the admitted set, where
        // Cover finds it.
        if (ahead > 0) {
            --queued.value();
        } else {
            options.jobs->coverQueue.erase(queued);
            options.jobs->coverAdmitted.insert(email);
        }
    }
    return Json({{QStringLiteral("message"), QStringLiteral("Success")},
                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("position"), ahead}}}});
}

STResponse VocalRemover(const STRecordedRequest& request, const STOptions& options)
{
    // Errors keep HTTP 200 and the message "Success"; only the "error" key inside "data" tells
    // them apart from a result.
    const auto error = [](const QString& text) {
        return Json({{QStringLiteral("message"), QStringLiteral("Success")},
                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("error"), text}}}});
    };
    const STMultipartPart* email = request.part(QStringLiteral("email"));
    const STMultipartPart* stems = request.part(QStringLiteral("stems"));
    const STMultipartPart* file = request.part(QStringLiteral("file"));
    if (!email || email->data.isEmpty())
        return error(QStringLiteral("email is required"));
    if (!file || file->data.isEmpty())
        return error(QStringLiteral("no file was uploaded"));
    QStringList names;
    // The bytes must match exactly, so "02" or "2 " is turned down like a missing part.
    if (stems && stems->data == "2")
        names = QStringList{QStringLiteral("accompaniment"), QStringLiteral("vocals")};
    else if (stems && stems->data == "5")
        names = QStringList{QStringLiteral("bass"), QStringLiteral("drums"), QStringLiteral("other"),
                            QStringLiteral("piano"), QStringLiteral("vocals")};
    else
        return error(QStringLiteral("stems must be 2 or 5"));
    QJsonObject data;
    // The place in the list picks the voice: with two stems "vocals" gets voice 1, with five it
    // gets voice 4.
    for (int i = 0; i < names.size(); ++i)
        data.insert(names.at(i), StandInCatalogue::PreviewAddress(request, options, i));
    return Json({{QStringLiteral("message"), QStringLiteral("Success")}, {QStringLiteral("data"), data}});
}

STResponse Dequeue(const STRecordedRequest& request, const STOptions& options)
{
    // All three places are cleared, so an admission already won is lost too. An address that was
    // never in line still gets "Success".
    options.jobs->queue.removeAll(Email(request));
    options.jobs->coverQueue.remove(Email(request));
    options.jobs->coverAdmitted.remove(Email(request));
    return Json({{QStringLiteral("message"), QStringLiteral("Success")}, {QStringLiteral("data"), QJsonValue::Null}});
}

} // namespace StandInJobs
