#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Fetches the mail settings file for the tool services: one bounded GET, waited for in a
// local event loop on the calling thread (any thread). One download at a time per process.
class CMailSettingsDownload
{
public:
    struct STOutcome
    {
        bool ok = false;
        QByteArray body; // the whole file when ok
        QString reason;  // why not, as a sentence
    };

    // A second call while one waits (from another thread, or re-entered through the wait's
    // event loop) gives up at once instead of blocking on a lock its own thread may hold.
    static STOutcome Fetch(const QUrl& url, int deadlineMs, qint64 maxBytes);
};
