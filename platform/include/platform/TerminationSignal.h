#pragma once

namespace Platform {

// Turns the requests to end the process (SIGTERM, SIGINT, SIGHUP: a logout, a shutdown, a
// kill from a script) into a readable descriptor, so the program can end its session in order
// from its event loop instead of dying where it stands. Each request writes one byte.
// Installs the handlers once and returns the same descriptor on later calls; -1 on failure.
int TerminationSignalFd();

// Reads every request waiting on the descriptor, so it stops reporting itself readable; the
// number of requests read. Never blocks; 0 when nothing waits or the handlers are not installed.
int TakeTerminationRequests();

} // namespace Platform
