// cantora-standin: answers the outside services' paths on 127.0.0.1 so the program can be
// tried and tested without them. It is a stand-in with canned data, not an AI.
#include "CStandInServer.h"
#include "JobRoutes.h"
#include "platform/TerminationSignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QSocketNotifier>

#include <cstdio>

namespace {

// SIGTERM, SIGINT and SIGHUP end the event loop, so the stand-in ends its ffmpeg children and
// removes its temporary files before it exits.
bool QuitOnEndSignals(QCoreApplication* app)
{
    const int fd = Platform::TerminationSignalFd();
    // Without a descriptor nothing would end the event loop in an orderly way, so main gives up
    // before it starts serving.
    if (fd < 0)
        return false;
    // The notifier turns a signal into an ordinary event. The code below therefore runs in the
    // event loop, where Qt calls are allowed, and not inside a signal handler. The application
    // owns the notifier.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        Platform::TakeTerminationRequests();
        QCoreApplication::quit();
    });
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the notifier, which needs the thread's event dispatcher.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cantora-standin"));
    // Set up before anything else can start, though the notifier fires only once exec() runs.
    if (!QuitOnEndSignals(&app)) {
        std::fprintf(stderr, "cantora-standin: cannot watch for the signals that end it\n");
        return 1;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of Cantora's outside services"));
    parser.addHelpOption();
    // The defaults are given as text, so they pass through the same number checks as typed values.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption portFileOption(
        QStringLiteral("port-file"), QStringLiteral("Write the chosen port to this file."), QStringLiteral("file"));
    const QCommandLineOption regionOption(
        QStringLiteral("region"), QStringLiteral("Country code the IP-location service answers (CN is blocked)."),
        QStringLiteral("code"), QStringLiteral("US"));
    const QCommandLineOption configOption(
        QStringLiteral("uninstall-config"),
        QStringLiteral("How the uninstaller's configuration service answers: normal, failing, empty, slow (past 3 s) "
                       "or no-products."),
        QStringLiteral("mode"), QStringLiteral("normal"));
    const QCommandLineOption coverDelayOption(QStringLiteral("cover-delay"),
                                              QStringLiteral("Milliseconds a cover takes at least (default 1500)."),
                                              QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption coverFailOption(QStringLiteral("cover-fail"),
                                             QStringLiteral("The first <n> cover uploads fail with HTTP 500."),
                                             QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption coverRefuseOption(
        QStringLiteral("cover-refuse"),
        QStringLiteral("Cover uploads are refused: an empty \"data\" with \"message\" and \"status\" 1001."));
    // This option has no default, so leaving it out keeps the queue setting that STOptions starts
    // with. A value of 0 still queues: the upload is put in line, one position request answers 0,
    // and the next upload is taken.
    const QCommandLineOption coverQueueOption(
        QStringLiteral("cover-queue"),
        QStringLiteral("Cover uploads are queued: \"data\": null with \"position\" <position>; the position "
                       "requests then answer <position>, ..., 1, 0, and the next upload gets its cover."),
        QStringLiteral("position"));
    const QCommandLineOption coverSilentOption(
        QStringLiteral("cover-silent"),
        QStringLiteral("Cover uploads are never answered (the connection stays open)."));
    const QCommandLineOption previewStallOption(
        QStringLiteral("preview-stall"),
        QStringLiteral("Voice previews are never answered (the connection stays open)."));
    const QCommandLineOption maxRequestOption(
        QStringLiteral("max-request-bytes"),
        QStringLiteral("Largest request body read; a larger one gets HTTP 413 (default 64 MiB)."),
        QStringLiteral("bytes"), QString::number(CStandInServer::kMaxRequestBytes));
    parser.addOptions({portOption, portFileOption, regionOption, configOption, coverDelayOption, coverFailOption,
                       coverRefuseOption, coverQueueOption, coverSilentOption, previewStallOption, maxRequestOption});
    // Ends the program itself on --help or an unknown option, so the code below has only values to
    // check.
    parser.process(app);

    CStandInServer::STOptions options;
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // An empty, negative or non-numeric port leaves `ok` false. The upper bound must be tested
    // before the cast, which would turn 65536 into 0 and so quietly ask for any free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "cantora-standin: bad port\n");
        return 2;
    }
    options.port = static_cast<quint16>(port);
    // Passed on as typed. IpInfo compares it with "CN" exactly, so "cn" does not count as the
    // blocked country.
    options.countryCode = parser.value(regionOption).toLatin1();
    using EConfigMode = CStandInServer::STOptions::EConfigMode;
    // The names are matched exactly, and an unknown one ends the program instead of falling back
    // to normal. Bad option values exit with 2, failures to set up or listen with 1.
    const QString configMode = parser.value(configOption);
    if (configMode == QLatin1String("normal")) {
        options.configMode = EConfigMode::Normal;
    } else if (configMode == QLatin1String("failing")) {
        options.configMode = EConfigMode::Failing;
    } else if (configMode == QLatin1String("empty")) {
        options.configMode = EConfigMode::Empty;
    } else if (configMode == QLatin1String("slow")) {
        options.configMode = EConfigMode::Slow;
    } else if (configMode == QLatin1String("no-products")) {
        options.configMode = EConfigMode::NoProducts;
    } else {
        std::fprintf(stderr, "cantora-standin: --uninstall-config takes normal, failing, empty, slow or no-products\n");
        return 2;
    }
    // Accepts whole numbers from 0 that fit an int and writes to `value` only on success. An empty
    // text, "1.5" and "-3" are all turned down.
    const auto count = [&parser](const QCommandLineOption& option, int* value) {
        bool good = false;
        const int n = parser.value(option).toInt(&good);
        if (!good || n < 0)
            return false;
        *value = n;
        return true;
    };
    // The queue option is read only when it was given, because its missing value would parse as a
    // bad number.
    if (!count(coverDelayOption, &options.coverDelayMs) || !count(coverFailOption, &options.coverFailures)
        || (parser.isSet(coverQueueOption) && !count(coverQueueOption, &options.coverQueuePosition))) {
        std::fprintf(stderr, "cantora-standin: --cover-delay, --cover-fail and --cover-queue take a number from 0\n");
        return 2;
    }
    // Read as 64 bits, so a value such as 3000000000 parses and is then caught by the range check.
    // The limit itself, 1073741824, is still accepted.
    const qlonglong maxRequest = parser.value(maxRequestOption).toLongLong(&ok);
    // A body is held whole in memory, so the cap stays far below what one buffer can hold.
    if (!ok || maxRequest < 0 || maxRequest > qlonglong(1) << 30) {
        std::fprintf(stderr, "cantora-standin: --max-request-bytes takes a number from 0 to 1073741824\n");
        return 2;
    }
    options.maxRequestBytes = maxRequest;
    // These switches may be combined, and Cover settles the order: counted failures come first,
    // then silence, then the refusal, then the queue.
    options.coverRefuse = parser.isSet(coverRefuseOption);
    options.coverNeverAnswer = parser.isSet(coverSilentOption);
    options.previewStall = parser.isSet(previewStallOption);

    // Every option has been checked by now, so a bad one ends the program before the port is
    // opened.
    CStandInServer server(options);
    if (!server.Listen()) {
        std::fprintf(stderr, "cantora-standin: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Written only after Listen(), because with port 0 the real number is not known before that.
    if (parser.isSet(portFileOption)) {
        // A QSaveFile writes to a temporary file and puts it in place on commit(), so a script
        // waiting for the port file never reads half a number.
        QSaveFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(server.Port())) < 0 || !file.flush()
            || !file.commit()) {
            std::fprintf(stderr, "cantora-standin: cannot write the port file\n");
            return 1;
        }
    }
    std::printf("cantora-standin listening on http://127.0.0.1:%u\n", server.Port());
    // Output to a pipe is buffered, so without the flush a parent process waiting for this line
    // might not see it while the server runs.
    std::fflush(stdout);
    const int code = app.exec();
    // Runs after the event loop has ended but while the application object still exists. Covers
    // still being made are stopped here, and their callers get no answer.
    StandInJobs::ReleaseThreadState();
    return code;
}
