#pragma once

#include <functional>
#include <string>

namespace Platform {

// A host-name look-up through the system resolver, with a deadline the resolver itself lacks.
enum class HostLookupResult {
    Resolved,      // at least one address
    NotFound,      // the resolver answered, with no address or an error
    TimedOut,      // no answer within the deadline; the look-up goes on in the background
    TooManyPending // earlier look-ups are still stuck in the resolver; this one was not started
};

// Look-ups that outlive their caller's deadline; beyond this many a new one is refused rather
// than piling up threads behind a resolver that does not answer.
constexpr int kMaxPendingHostLookups = 4;

// Looks the name (ASCII, already in its ACE form) up on a thread of its own and waits at most
// deadlineMs for the answer. Blocks the calling thread; safe from any thread. An empty name or
// a deadline of 0 or less is NotFound at once.
HostLookupResult LookupHost(const std::string& asciiName, int deadlineMs);

// Look-ups started and not yet answered by the resolver, whether or not a caller still waits.
int PendingHostLookups();

// Tests replace the system resolver (true: the name has an address); an empty function
// restores it. The function runs on the look-up threads.
void SetHostResolverForTesting(std::function<bool(const std::string&)> resolver);

} // namespace Platform
