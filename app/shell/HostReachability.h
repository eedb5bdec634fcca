#pragma once

#include <QString>

// Whether a host name resolves, for the tool services' "is the network up" check: the name is
// turned into its ACE form, looked up through the platform's resolver with a deadline, and the
// outcome that is not a plain answer (time-out, too many look-ups stuck) goes to the log.
namespace HostReachability {

// The name checked unless the environment variable names another.
extern const char* const kDefaultHost;
extern const char* const kHostVariable;

// kDefaultHost, or the trimmed value of kHostVariable when it is set and not empty.
QString ConfiguredHost();

// True when the name resolves to at least one address within deadlineMs; false on failure,
// on time-out, for a name that is not a valid host name, and when too many earlier look-ups
// are still stuck in the resolver. Blocks the calling thread for at most deadlineMs.
bool Lookup(const QString& host, int deadlineMs);

} // namespace HostReachability
