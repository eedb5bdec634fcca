/*
 * Answers whether a host name resolves within a deadline. LookupHost claims a slot in a
 * process-wide count, starts a detached thread that runs the resolver, and waits on a state both
 * sides share. The thread gives the slot back when the resolver returns, even if the caller has
 * long stopped waiting, so look-ups that hang hold their slots until new ones are turned away.
 */
#include "platform/HostLookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace Platform {

namespace {

std::atomic<int> s_nPending{0};

std::mutex& ResolverMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const std::string&)>& TestResolver()
{
    static std::function<bool(const std::string&)> resolver;
    return resolver;
}

bool SystemResolve(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const bool ok = ::getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0 && result;
    if (result)
        ::freeaddrinfo(result);
    return ok;
}

struct STLookupState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool resolved = false;
};

} // namespace

HostLookupResult LookupHost(const std::string& asciiName, int deadlineMs)
{
    if (asciiName.empty() || deadlineMs <= 0)
        return HostLookupResult::NotFound;
    // getaddrinfo has no deadline of its own, so it runs on a thread of its own and the caller
    // waits for it only so long; a look-up that overstays finishes by itself.
    if (s_nPending.fetch_add(1) >= kMaxPendingHostLookups) {
        // fetch_add returned the count before this call, so at the limit the call is refused and
        // its own increment undone.
        s_nPending.fetch_sub(1);
        return HostLookupResult::TooManyPending;
    }
    std::function<bool(const std::string&)> resolve;
    {
        std::lock_guard<std::mutex> lock(ResolverMutex());
        resolve = TestResolver();
    }
    if (!resolve)
        resolve = SystemResolve;

    // Owned jointly by caller and thread: after a time-out the thread still writes to it when the
    // caller's frame is gone.
    auto state = std::make_shared<STLookupState>();
    try {
        std::thread([state, asciiName, resolve]() {
            bool ok = false;
            try {
                ok = resolve(asciiName);
            } catch (...) {
                ok = false;
            }
            // Given back before the result is published, so a caller that has its answer no longer
            // finds its own look-up counted.
            s_nPending.fetch_sub(1);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
            state->resolved = ok;
            state->done.notify_all();
        }).detach();
    } catch (...) {
        s_nPending.fetch_sub(1);
        return HostLookupResult::NotFound;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->done.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&state]() { return state->finished; }))
        return HostLookupResult::TimedOut;
    return state->resolved ? HostLookupResult::Resolved : HostLookupResult::NotFound;
}

int PendingHostLookups()
{
    return s_nPending.load();
}

// An empty function brings back SystemResolve; look-ups already started keep the copy they took.
void SetHostResolverForTesting(std::function<bool(const std::string&)> resolver)
{
    std::lock_guard<std::mutex> lock(ResolverMutex());
    TestResolver() = std::move(resolver);
}

} // namespace Platform
