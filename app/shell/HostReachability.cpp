/*
 * Chooses the host name to probe and reduces the platform resolver's outcomes to yes or no,
 * logging just the two that leave the question unanswered.
 */
#include "HostReachability.h"

#include "LogFormat.h"
#include "platform/HostLookup.h"

#include <QByteArray>
#include <QUrl>

namespace HostReachability {

const char* const kDefaultHost = "www.welbrix.com";
const char* const kHostVariable = "CANTORA_REACHABILITY_HOST";

QString ConfiguredHost()
{
    // A value of nothing but blanks trims to empty, so it counts as unset and the default applies.
    const QByteArray host = qgetenv(kHostVariable).trimmed();
    return host.isEmpty() ? QString::fromLatin1(kDefaultHost) : QString::fromUtf8(host);
}

bool Lookup(const QString& host, int deadlineMs)
{
    // An empty ACE form means the name is no valid host name (or is empty).
    const QByteArray ace = QUrl::toAce(host);
    // A zero or negative deadline gives false at once, with no look-up started and nothing logged.
    if (ace.isEmpty() || deadlineMs <= 0)
        return false;
    switch (Platform::LookupHost(ace.toStdString(), deadlineMs)) {
    case Platform::HostLookupResult::Resolved: return true;
    case Platform::HostLookupResult::NotFound: return false;
    case Platform::HostLookupResult::TimedOut:
        LOG_TEXT(LOG_LEVEL_INFO, LOG_FUNCTION + QStringLiteral(":host lookup timed out"));
        return false;
    case Platform::HostLookupResult::TooManyPending:
        LOG_TEXT(LOG_LEVEL_WARN, LOG_FUNCTION + QStringLiteral(":too many lookups still waiting for the resolver"));
        return false;
    }
    return false;
}

} // namespace HostReachability
