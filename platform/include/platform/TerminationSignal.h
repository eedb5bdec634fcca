#pragma once

namespace Platform {

// Turns the requests to end the process (SIGTERM, SIGINT, SIGHUP: a logout, a shutdown, a
// kill from a script) into a readable descriptor, so the program can end its session in order
// from its event loop instead of dying where it stands. Each request writes one byte.
// Installs the handlers once and returns the same descriptor on later calls; -1 on failure.
int TerminationSignalFd();

} // namespace Platform
