#pragma once

#include <string>

// The installer's uninstall program: removes what "installed.txt" beside it lists, inside the
// install folder (the parent of its own folder), and nothing else. It works on descriptors:
// the install folder is opened once, every line is walked component by component without
// following a link and without entering another mount, and every removal is made relative to
// its parent's descriptor, so a link swapped in while it runs leads nowhere.
//
// Order: the listed product entries; a last look at every one of their lines (an entry that
// came back is removed or counts as left); only when that look finds nothing, the desktop
// entry, then "ZQUninstaller", and last the list with "Uninstaller/". Whatever stops the run
// early keeps the uninstaller's own files that are still there, so a second try stays possible.
namespace Remover {

enum ExitCode {
    kAllGone = 0,  // the last look found every listed entry gone
    kNoList = 1,   // no usable list (or no usable install folder): nothing removed
    kLeftOver = 2, // something listed is still there; the uninstaller's own files stay too
};

// Limits on the list; a list beyond any of them (or holding a NUL byte) is not used at all.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxListBytes = 16u * 1024u * 1024u;
constexpr std::size_t kMaxLines = 1000000;

struct STEnvironment
{
    std::string selfPath;    // this program's own path, as /proc/self/exe names it
    std::string home;        // $HOME
    std::string xdgDataHome; // $XDG_DATA_HOME
};

// Runs the removal and returns the exit code. Notes (one line per skipped or left entry, at
// most about a thousand) go to standard error.
int Run(const STEnvironment& environment);

} // namespace Remover
