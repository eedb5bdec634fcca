#pragma once

#include <string>

// The installer's uninstall program: removes what "installed.txt" beside it lists, inside the
// install folder (the parent of its own folder), and nothing else. It works on descriptors:
// the install folder is opened once, every line is walked component by component without
// following a link, and every removal is made relative to its parent's descriptor, so a link
// swapped in while it runs leads nowhere.
namespace Remover {

enum ExitCode {
    kAllGone = 0,  // every safe listed entry is gone
    kNoList = 1,   // no usable list (or no usable install folder): nothing removed
    kLeftOver = 2, // something listed is still there; the uninstaller's own files stay too
};

// Limits on the list; a list beyond any of them is not used at all.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxListBytes = 16u * 1024u * 1024u;
constexpr std::size_t kMaxLines = 1000000;

struct STEnvironment
{
    std::string selfPath;    // this program's own path, as /proc/self/exe names it
    std::string home;        // $HOME
    std::string xdgDataHome; // $XDG_DATA_HOME
};

// Runs the removal and returns the exit code. Notes (one line per skipped or left entry) go
// to standard error.
int Run(const STEnvironment& environment);

} // namespace Remover
