#include "Remover.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Remover {
namespace {

const char kOwnFolder[] = "Uninstaller";
const char kOwnProgram[] = "ZQUninstaller";
const char kListName[] = "installed.txt";
const char kDesktopPrefix[] = "desktop:";
constexpr std::size_t kMaxDesktopEntryBytes = 64 * 1024;
// Folders held open at once, while a tree is emptied and along the way of a line: whatever
// the depth, the process stays far below the usual limit of 1,024 descriptors.
constexpr std::size_t kMaxOpenFolders = 64;
// How long the last look watches a name it found missing (or a link) and did not remove
// itself: a folder renamed away and back comes back well within it, even on a loaded machine.
constexpr int kSettleMs = 300;
// Notes beyond this many say nothing new to whoever reads them.
constexpr int kMaxNotes = 1000;
constexpr std::size_t kMaxShownBytes = 512;

int g_notes = 0;

// Bytes of outside text shown in a note, with control characters made visible and a very
// long path shortened in its middle.
std::string Shown(const std::string& text)
{
    std::string shown;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
            shown += escaped;
        } else {
            shown += char(c);
        }
    }
    if (shown.size() > kMaxShownBytes)
        shown = shown.substr(0, kMaxShownBytes / 2) + "..." + shown.substr(shown.size() - kMaxShownBytes / 2);
    return shown;
}

void Note(const std::string& what, const std::string& subject, int error = 0)
{
    if (g_notes > kMaxNotes)
        return;
    if (g_notes++ == kMaxNotes) {
        std::fputs("unins000: further notes left out\n", stderr);
        return;
    }
    std::string line = "unins000: " + what;
    if (!subject.empty())
        line += ": " + Shown(subject);
    if (error != 0)
        line += std::string(" (") + std::strerror(error) + ")";
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// An owned descriptor.
class CFd
{
public:
    CFd() = default;
    explicit CFd(int fd)
        : m_fd(fd)
    {}
    ~CFd() { reset(); }
    CFd(CFd&& other) noexcept
        : m_fd(other.release())
    {}
    CFd& operator=(CFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder by what it is, and the mount it was reached on. A bind mount of the same file
// system keeps the device number, so the mount id is what tells a mount point.
struct STIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
};

bool SameObject(const STIdentity& a, const STIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.mount == b.mount;
}

// The mount id the kernel shows for an open descriptor in /proc (the id of mountinfo), for
// kernels whose statx does not give it.
bool MountIdFromProc(int fd, std::uint64_t* mount)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    CFd info(::open(path, O_RDONLY | O_CLOEXEC));
    if (!info.valid())
        return false;
    char text[4096];
    std::size_t size = 0;
    while (size < sizeof text - 1) {
        const ssize_t n = ::read(info.get(), text + size, sizeof text - 1 - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += std::size_t(n);
    }
    text[size] = '\0';
    for (const char* line = text; line && *line;
         line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr) {
        if (std::strncmp(line, "mnt_id:", 7) == 0) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(line + 7, &end, 10);
            if (end == line + 7)
                return false;
            *mount = value;
            return true;
        }
    }
    return false;
}

bool Identify(int fd, STIdentity* id)
{
    struct statx extended;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &extended) == 0) {
        id->device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        id->inode = extended.stx_ino;
        if (extended.stx_mask & STATX_MNT_ID) {
            id->mount = extended.stx_mnt_id;
            return true;
        }
    } else {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return false;
        id->device = info.st_dev;
        id->inode = info.st_ino;
    }
    return MountIdFromProc(fd, &id->mount);
}

enum class EReach { kFolder, kMissing, kLink, kNotFolder, kMount, kError };

// Opens the folder name inside parent, never through a link and never onto another mount.
EReach OpenFolderIn(int parent, std::uint64_t parentMount, const char* name, CFd* out, STIdentity* id, int* error)
{
    CFd fd;
    // A link swapped back for the folder between the open and the look at it: open again, a
    // few times at most.
    for (int attempt = 0; attempt < 3 && !fd.valid(); ++attempt) {
        fd.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid())
            break;
        *error = errno;
        if (*error == ENOENT)
            return EReach::kMissing;
        if (*error != ELOOP && *error != ENOTDIR)
            return EReach::kError;
        struct stat info;
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? EReach::kMissing : EReach::kError;
        if (S_ISLNK(info.st_mode))
            return EReach::kLink;
        if (!S_ISDIR(info.st_mode))
            return EReach::kNotFolder;
    }
    if (!fd.valid())
        return EReach::kError;
    STIdentity found;
    if (!Identify(fd.get(), &found)) {
        *error = errno != 0 ? errno : EIO;
        return EReach::kError;
    }
    if (found.mount != parentMount)
        return EReach::kMount;
    *out = std::move(fd);
    *id = found;
    return EReach::kFolder;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, std::size_t count)
{
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            joined += '/';
        joined += parts[i];
    }
    return joined;
}

// Reads the list whole, within its limits; false (with a note) when it cannot be used.
bool ReadList(int selfFolder, std::vector<std::string>* lines)
{
    // Non-blocking, so a pipe put in its place cannot hold the open.
    CFd fd(::openat(selfFolder, kListName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        Note("no installed.txt: nothing to remove", std::string(), errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Note("installed.txt is not a regular file: nothing removed", std::string());
        return false;
    }
    if (info.st_size < 0 || std::size_t(info.st_size) > kMaxListBytes) {
        Note("installed.txt is larger than 16 MiB: nothing removed", std::string());
        return false;
    }
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Note("cannot read installed.txt: nothing removed", std::string(), errno);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer.data(), std::size_t(n));
        // It may grow while it is read.
        if (bytes.size() > kMaxListBytes) {
            Note("installed.txt is larger than 16 MiB: nothing removed", std::string());
            return false;
        }
    }
    // Every system call would read a name only up to a NUL byte, while the checks here would
    // see the whole line: a list holding one is damaged, and nothing of it is used.
    if (bytes.find('\0') != std::string::npos) {
        Note("installed.txt holds a NUL byte: nothing removed", std::string());
        return false;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLineBytes) {
            Note("installed.txt holds a line longer than 4 KiB: nothing removed", std::string());
            return false;
        }
        if (lines->size() >= kMaxLines) {
            Note("installed.txt holds more than 1000000 lines: nothing removed", std::string());
            return false;
        }
        lines->push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// The first pass removes; the last one looks at every line again and decides whether all is
// gone.
enum class EPass { kRemoval, kLast };
enum class ETree { kRemoved, kMissing, kFailed };

class CRemover
{
public:
    CRemover(int install, const STIdentity& installId, const STEnvironment& environment, std::size_t maxOpen)
        : m_install(install)
        , m_installId(installId)
        , m_environment(environment)
        , m_maxOpen(maxOpen)
    {}

    // id: the line's place among the product lines (kNoId for the uninstaller's own lines).
    void RemovePathLine(const std::string& line, EPass pass, std::size_t id = kNoId);
    void CountLines(std::size_t count) { m_entryRemoved.assign(count, false); }
    void RemoveDesktopLine(const std::string& line);
    void RemoveDeferredFolders();
    void RemoveEmptiedParents();
    void BeginLastPass()
    {
        m_chain.clear();
        m_goneWay.clear();
        m_goneWayText.clear();
    }
    static constexpr std::size_t kNoId = std::size_t(-1);
    // Waits for a change of what the last pass found missing, and decides about it.
    void Settle();
    bool AnythingLeft() const { return m_left; }

private:
    struct STLink
    {
        std::string name;
        CFd fd; // given back when far above the end of the chain
        STIdentity id;
    };
    struct STUnsettled
    {
        int watch;        // inotify watch of its folder, -1 without one
        std::string name; // in that folder
        std::string path; // relative to the install folder
        std::string line;
        bool link;
    };

    // The folder that holds components [0, count) of the line, from the chain of folders the
    // previous line opened where it can; -1 (after dealing with the reason) when it cannot be
    // reached.
    int ReachParent(const std::vector<std::string>& parts, std::size_t count, const std::string& line, EPass pass,
                    STIdentity* id);
    void Unreached(EReach reason, int folder, const std::vector<std::string>& parts, std::size_t index,
                   const std::string& line, EPass pass, int error);
    void EntryMissing(int folder, const std::string& name, const std::string& path, const std::string& line,
                      EPass pass);
    void Unsettled(int folder, const std::string& name, const std::string& path, const std::string& line, bool link);
    bool StillAsFound(const STUnsettled& entry);
    bool OnGoneWay(const std::vector<std::string>& parts) const;
    ETree RemoveTree(int parent, const STIdentity& parentId, const std::string& name, const std::string& shownPath);
    // A folder (or what stood in its place) removed: the ways of other lines lead through it.
    void Removed(const std::string& path) { m_removed.insert(path); }
    void EntryRemoved()
    {
        if (m_current != kNoId)
            m_entryRemoved[m_current] = true;
    }
    bool EntryRemovedEarlier() const { return m_current != kNoId && m_entryRemoved[m_current]; }
    void Left(const std::string& what, const std::string& subject, int error = 0)
    {
        if (m_quiet)
            return;
        Note(what, subject, error);
        m_left = true;
    }
    void Say(const std::string& what, const std::string& subject)
    {
        if (!m_quiet)
            Note(what, subject);
    }
    bool ExecNamesThisInstall(const std::string& entry) const;

    int m_install;
    STIdentity m_installId;
    const STEnvironment& m_environment;
    std::size_t m_maxOpen;
    std::vector<STLink> m_chain;               // folders of the last line, outermost first
    std::set<std::string> m_parents;           // folders on the way of a line, for the clean-up
    std::unordered_set<std::string> m_seen;    // every folder met on the way of a line
    std::unordered_set<std::string> m_removed; // folders this run removed (relative)
    std::vector<bool> m_entryRemoved;          // by line: its entry was removed by this run
    std::size_t m_current = kNoId;             // the line at work
    std::vector<std::string> m_deferred;       // folders listed as plain names
    std::vector<std::string> m_goneWay;        // the last way the last pass found cut, and dealt with
    std::string m_goneWayText;                 // the same, joined, with a slash at its end
    std::vector<STUnsettled> m_unsettled;
    CFd m_inotify;
    bool m_inotifyTried = false;
    bool m_left = false;
    bool m_quiet = false;
};

bool CRemover::OnGoneWay(const std::vector<std::string>& parts) const
{
    if (m_goneWay.empty() || parts.size() <= m_goneWay.size())
        return false;
    return std::equal(m_goneWay.begin(), m_goneWay.end(), parts.begin());
}

int CRemover::ReachParent(const std::vector<std::string>& parts, std::size_t count, const std::string& line, EPass pass,
                          STIdentity* id)
{
    std::size_t common = 0;
    while (common < m_chain.size() && common < count && m_chain[common].name == parts[common])
        ++common;
    if (common > 0 && !m_chain[common - 1].fd.valid())
        common = 0; // its descriptor was given back: walk again from the top
    m_chain.resize(common);
    std::string path = Join(parts, common);
    for (std::size_t i = common; i < count; ++i) {
        const int parent = i == 0 ? m_install : m_chain[i - 1].fd.get();
        const std::uint64_t parentMount = i == 0 ? m_installId.mount : m_chain[i - 1].id.mount;
        CFd folder;
        STIdentity folderId;
        int error = 0;
        const EReach reached = OpenFolderIn(parent, parentMount, parts[i].c_str(), &folder, &folderId, &error);
        if (reached != EReach::kFolder) {
            Unreached(reached, parent, parts, i, line, pass, error);
            return -1;
        }
        if (m_chain.size() >= m_maxOpen)
            m_chain[m_chain.size() - m_maxOpen].fd.reset();
        m_chain.push_back({parts[i], std::move(folder), folderId});
        if (i)
            path += '/';
        path += parts[i];
        m_parents.insert(path);
        m_seen.insert(path);
    }
    *id = count == 0 ? m_installId : m_chain[count - 1].id;
    return count == 0 ? m_install : m_chain[count - 1].fd.get();
}

void CRemover::Unreached(EReach reason, int folder, const std::vector<std::string>& parts, std::size_t index,
                         const std::string& line, EPass pass, int error)
{
    const std::string path = Join(parts, index + 1);
    if (pass == EPass::kLast && (reason == EReach::kMissing || reason == EReach::kLink)) {
        // Removed by this run: so is everything the lines below it name.
        if (reason == EReach::kMissing && m_removed.count(path) != 0) {
            m_goneWay.assign(parts.begin(), parts.begin() + std::ptrdiff_t(index + 1));
            m_goneWayText = path + '/';
            return;
        }
        // The entry itself was removed by this run (through a folder held open while its name
        // changed): whatever its way looks like now, it is gone.
        if (EntryRemovedEarlier())
            return;
    }
    switch (reason) {
    case EReach::kFolder:
    case EReach::kNotFolder:
        // A file where a folder was listed: the listed entry cannot exist.
        return;
    case EReach::kMissing:
        if (pass == EPass::kRemoval)
            return; // the last pass decides
        if (m_removed.count(path) == 0) {
            if (m_seen.count(path) != 0)
                Left("a folder on the way was moved away while it ran, left", line);
            else
                Unsettled(folder, parts[index], path, line, false);
        }
        break;
    case EReach::kLink:
        if (pass == EPass::kRemoval) {
            Say("skipped line that leads through a link", line);
            return;
        }
        if (m_seen.count(path) != 0)
            Left("a folder on the way was replaced by a link while it ran, left", line);
        else
            Unsettled(folder, parts[index], path, line, true);
        break;
    case EReach::kMount: Left("left a mount point and everything below it", path); break;
    case EReach::kError: Left("could not reach", line, error); break;
    }
    if (pass == EPass::kLast) {
        m_goneWay.assign(parts.begin(), parts.begin() + std::ptrdiff_t(index + 1));
        m_goneWayText = path + '/';
    }
}

void CRemover::EntryMissing(int folder, const std::string& name, const std::string& path, const std::string& line,
                            EPass pass)
{
    if (pass == EPass::kRemoval || m_removed.count(path) != 0 || EntryRemovedEarlier())
        return;
    Unsettled(folder, name, path, line, false);
}

// A name the last pass found missing, or a link, that this run did not remove: gone for good,
// or not inside the install folder, unless it changes within a moment. The watch is set
// before the second look, so a change after that look is not missed.
void CRemover::Unsettled(int folder, const std::string& name, const std::string& path, const std::string& line,
                         bool link)
{
    if (!m_inotifyTried) {
        m_inotifyTried = true;
        m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    }
    int watch = -1;
    if (m_inotify.valid()) {
        char at[64];
        std::snprintf(at, sizeof at, "/proc/self/fd/%d", folder);
        watch =
            ::inotify_add_watch(m_inotify.get(), at, IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
    }
    struct stat info;
    const bool exists = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (link ? !(exists && S_ISLNK(info.st_mode)) : exists) {
        Left("changed while it was looked at, left", line);
        return;
    }
    m_unsettled.push_back({watch, name, path, line, link});
}

// Walks the way of an unwatched entry again: true when it is still missing (or still a link).
bool CRemover::StillAsFound(const STUnsettled& entry)
{
    const std::vector<std::string> parts = Split(entry.path, '/');
    CFd held;
    int folder = m_install;
    std::uint64_t mount = m_installId.mount;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        CFd next;
        STIdentity id;
        int error = 0;
        const EReach reached = OpenFolderIn(folder, mount, parts[i].c_str(), &next, &id, &error);
        if (reached == EReach::kMissing || reached == EReach::kNotFolder)
            return !entry.link;
        if (reached != EReach::kFolder)
            return false;
        held = std::move(next);
        folder = held.get();
        mount = id.mount;
    }
    struct stat info;
    const bool exists = ::fstatat(folder, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    return entry.link ? exists && S_ISLNK(info.st_mode) : !exists;
}

void CRemover::Settle()
{
    if (m_unsettled.empty())
        return;
    std::vector<bool> changed(m_unsettled.size(), false);
    // Which entries an event names: by watch and name.
    std::unordered_multimap<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < m_unsettled.size(); ++i) {
        if (m_unsettled[i].watch >= 0)
            byName.emplace(std::to_string(m_unsettled[i].watch) + '/' + m_unsettled[i].name, i);
    }
    std::size_t open = m_unsettled.size();
    const auto change = [&](std::size_t i) {
        if (!changed[i]) {
            changed[i] = true;
            --open;
        }
    };
    if (!m_left) {
        using TClock = std::chrono::steady_clock;
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kSettleMs);
        if (m_inotify.valid()) {
            alignas(struct inotify_event) char buffer[64 * 1024];
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
                if (left <= 0)
                    break;
                struct pollfd waiting = {m_inotify.get(), POLLIN, 0};
                const int ready = ::poll(&waiting, 1, int(left));
                if (ready < 0 && errno != EINTR)
                    break;
                if (ready <= 0)
                    continue;
                const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
                for (ssize_t at = 0; n > 0 && at + ssize_t(sizeof(inotify_event)) <= n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    if (event->mask & IN_Q_OVERFLOW) {
                        for (std::size_t i = 0; i < m_unsettled.size(); ++i)
                            change(i);
                    } else if (event->len > 0) {
                        const auto named = byName.equal_range(std::to_string(event->wd) + '/' + event->name);
                        for (auto it = named.first; it != named.second; ++it)
                            change(it->second);
                    }
                }
                if (open == 0)
                    break; // nothing left to wait for
            }
        } else {
            struct timespec pause = {0, long(kSettleMs) * 1000000L};
            while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
        for (std::size_t i = 0; i < m_unsettled.size(); ++i) {
            if (!changed[i] && m_unsettled[i].watch < 0 && !StillAsFound(m_unsettled[i]))
                changed[i] = true;
        }
    }
    for (std::size_t i = 0; i < m_unsettled.size(); ++i) {
        if (changed[i])
            Left("changed while it was looked at, left", m_unsettled[i].line);
        else if (m_unsettled[i].link)
            Note("leads through a link, so it is not inside the install folder: left alone", m_unsettled[i].line);
    }
    m_unsettled.clear();
    m_inotify.reset();
    m_inotifyTried = false;
}

void CRemover::RemovePathLine(const std::string& line, EPass pass, std::size_t id)
{
    m_current = id;
    // A line below a way the last pass already found cut (the common case: a folder this run
    // removed): decided without taking it apart.
    if (pass == EPass::kLast && !m_goneWayText.empty() && line.size() > m_goneWayText.size()
        && line.compare(0, m_goneWayText.size(), m_goneWayText) == 0)
        return;
    if (line[0] == '/') {
        if (pass == EPass::kRemoval)
            Note("skipped absolute line", line);
        return;
    }
    std::string name = line;
    const bool folderLine = name.back() == '/';
    if (folderLine)
        name.pop_back();
    const std::vector<std::string> parts = Split(name, '/');
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") {
            if (pass == EPass::kRemoval)
                Note("skipped line", line);
            return;
        }
    }
    if (pass == EPass::kLast && OnGoneWay(parts))
        return;
    STIdentity parentId;
    const int parent = ReachParent(parts, parts.size() - 1, line, pass, &parentId);
    if (parent < 0)
        return;
    const std::string& last = parts.back();
    if (!folderLine) {
        if (::unlinkat(parent, last.c_str(), 0) == 0) {
            EntryRemoved();
            return;
        }
        const int error = errno;
        if (error == ENOENT) {
            EntryMissing(parent, last, name, line, pass);
            return;
        }
        if (error != EISDIR) {
            Left("could not remove", line, error);
            return;
        }
        // A folder listed as a plain name goes only when empty, after everything else.
        if (pass == EPass::kRemoval) {
            m_deferred.push_back(name);
            return;
        }
        if (::unlinkat(parent, last.c_str(), AT_REMOVEDIR) == 0) {
            Removed(name);
            EntryRemoved();
        } else if (errno != ENOENT)
            Left("could not remove folder", line, errno);
        return;
    }
    switch (RemoveTree(parent, parentId, last, name)) {
    case ETree::kRemoved:
        Removed(name);
        EntryRemoved();
        break;
    case ETree::kMissing: EntryMissing(parent, last, name, line, pass); break;
    case ETree::kFailed: m_left = true; break;
    }
}

// Empties and removes a folder depth first. At most m_maxOpen folders stay open: a folder
// given back is opened again from the one below it through "..", and only when it is still
// the folder that was entered (device, inode and mount), then read again from its start,
// passing over what it had to leave.
ETree CRemover::RemoveTree(int parent, const STIdentity& parentId, const std::string& name,
                           const std::string& shownPath)
{
    struct STFrame
    {
        DIR* dir; // null while given back
        std::string name;
        STIdentity id;
        std::unique_ptr<std::set<std::string>> left; // names it had to leave
    };

    CFd top;
    STIdentity topId;
    int error = 0;
    switch (OpenFolderIn(parent, parentId.mount, name.c_str(), &top, &topId, &error)) {
    case EReach::kFolder: break;
    case EReach::kMissing: return ETree::kMissing;
    case EReach::kLink:
    case EReach::kNotFolder:
        // Not a folder (a link is removed, never followed).
        if (::unlinkat(parent, name.c_str(), 0) == 0)
            return ETree::kRemoved;
        if (errno == ENOENT)
            return ETree::kMissing;
        Note("could not remove", shownPath, errno);
        return ETree::kFailed;
    case EReach::kMount: Note("left a mount point and everything below it", shownPath); return ETree::kFailed;
    case EReach::kError: Note("could not remove", shownPath, error); return ETree::kFailed;
    }
    DIR* dir = ::fdopendir(top.get());
    if (!dir) {
        Note("could not remove", shownPath, errno);
        return ETree::kFailed;
    }
    top.release();

    std::vector<STFrame> stack;
    stack.push_back({dir, name, topId, nullptr});
    std::size_t open = 1;
    bool ok = true;
    // The shown path of a child of the innermost frame (or of that frame): built only for a note.
    const auto pathOf = [&](const char* child) {
        std::string path = shownPath;
        for (std::size_t i = 1; i < stack.size(); ++i)
            path += '/' + stack[i].name;
        if (child)
            path += std::string("/") + child;
        return path;
    };
    const auto leave = [&](STFrame& frame, const std::string& child) {
        if (!frame.left)
            frame.left.reset(new std::set<std::string>);
        frame.left->insert(child);
        ok = false;
    };
    const auto closeAll = [&]() {
        for (STFrame& frame : stack) {
            if (frame.dir)
                ::closedir(frame.dir);
        }
        stack.clear();
    };

    while (!stack.empty()) {
        STFrame& frame = stack.back();
        errno = 0;
        const struct dirent* entry = ::readdir(frame.dir);
        if (!entry) {
            const int readError = errno;
            int above = parent;
            if (stack.size() > 1) {
                STFrame& up = stack[stack.size() - 2];
                if (!up.dir) {
                    CFd reopened(::openat(::dirfd(frame.dir), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    STIdentity found;
                    if (!reopened.valid() || !Identify(reopened.get(), &found) || !SameObject(found, up.id)) {
                        const std::string shown = pathOf(nullptr);
                        closeAll();
                        Note("a folder was moved while it was emptied, left", shown);
                        return ETree::kFailed;
                    }
                    up.dir = ::fdopendir(reopened.get());
                    if (!up.dir) {
                        const int openError = errno;
                        const std::string shown = pathOf(nullptr);
                        closeAll();
                        Note("could not remove", shown, openError);
                        return ETree::kFailed;
                    }
                    reopened.release();
                    ++open;
                }
                above = ::dirfd(up.dir);
            }
            const std::string frameName = std::move(frame.name);
            const bool childLeft = frame.left != nullptr;
            ::closedir(frame.dir);
            --open;
            stack.pop_back();
            bool removed = false;
            if (readError != 0)
                Note("could not list", pathOf(stack.empty() ? nullptr : frameName.c_str()), readError);
            else if (::unlinkat(above, frameName.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                removed = true;
            else if (!childLeft)
                Note("could not remove", pathOf(stack.empty() ? nullptr : frameName.c_str()), errno);
            if (!removed) {
                ok = false;
                if (!stack.empty())
                    leave(stack.back(), frameName);
            }
            continue;
        }
        const char* childName = entry->d_name;
        if (std::strcmp(childName, ".") == 0 || std::strcmp(childName, "..") == 0)
            continue;
        if (frame.left && frame.left->count(childName) != 0)
            continue;
        const int here = ::dirfd(frame.dir);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat childInfo;
            if (::fstatat(here, childName, &childInfo, AT_SYMLINK_NOFOLLOW) != 0)
                type = DT_REG; // let the removal below tell
            else
                type = S_ISDIR(childInfo.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            if (::unlinkat(here, childName, 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR) {
                Note("could not remove", pathOf(childName), errno);
                leave(frame, childName);
                continue;
            }
            // Replaced by a folder since it was listed.
        }
        CFd child;
        STIdentity childId;
        int childError = 0;
        const EReach reached = OpenFolderIn(here, frame.id.mount, childName, &child, &childId, &childError);
        if (reached == EReach::kMissing)
            continue;
        if (reached == EReach::kLink || reached == EReach::kNotFolder) {
            if (::unlinkat(here, childName, 0) == 0 || errno == ENOENT)
                continue;
            Note("could not remove", pathOf(childName), errno);
            leave(frame, childName);
            continue;
        }
        if (reached == EReach::kMount) {
            Note("left a mount point and everything below it", pathOf(childName));
            leave(frame, childName);
            continue;
        }
        if (reached == EReach::kError) {
            Note("could not remove", pathOf(childName), childError);
            leave(frame, childName);
            continue;
        }
        DIR* childDir = ::fdopendir(child.get());
        if (!childDir) {
            Note("could not remove", pathOf(childName), errno);
            leave(frame, childName);
            continue;
        }
        child.release();
        std::string ownName(childName);
        stack.push_back({childDir, std::move(ownName), childId, nullptr});
        if (++open > m_maxOpen) {
            STFrame& oldest = stack[stack.size() - open];
            ::closedir(oldest.dir);
            oldest.dir = nullptr;
            --open;
        }
    }
    return ok ? ETree::kRemoved : ETree::kFailed;
}

void CRemover::RemoveDeferredFolders()
{
    std::vector<std::string> folders = m_deferred;
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
        return depth(a) > depth(b) || (depth(a) == depth(b) && a < b);
    });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
        const std::vector<std::string> parts = Split(folder, '/');
        m_chain.clear();
        STIdentity parentId;
        const int parent = ReachParent(parts, parts.size() - 1, folder, EPass::kRemoval, &parentId);
        if (parent < 0)
            continue;
        if (::unlinkat(parent, parts.back().c_str(), AT_REMOVEDIR) == 0) {
            Removed(folder);
        } else if (errno != ENOENT) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                Left("could not remove folder (not empty)", folder);
            else
                Left("could not remove folder", folder, errno);
        }
    }
    m_deferred.clear();
    m_chain.clear();
}

void CRemover::RemoveEmptiedParents()
{
    std::vector<std::string> folders(m_parents.begin(), m_parents.end());
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
        return depth(a) > depth(b) || (depth(a) == depth(b) && a < b);
    });
    for (const std::string& folder : folders) {
        const std::vector<std::string> parts = Split(folder, '/');
        // Our own descriptors must not hold what is removed; the walk is made afresh.
        m_chain.clear();
        m_quiet = true; // these folders were not listed themselves
        STIdentity parentId;
        const int parent = ReachParent(parts, parts.size() - 1, folder, EPass::kRemoval, &parentId);
        m_quiet = false;
        if (parent >= 0 && ::unlinkat(parent, parts.back().c_str(), AT_REMOVEDIR) == 0) // only when empty
            Removed(folder);
    }
    m_chain.clear();
    m_parents.clear();
}

// The quoted or plain value of the first "Exec=" line.
bool ExecValue(const std::string& entry, std::string* value)
{
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string::npos)
            end = entry.size();
        std::string line = entry.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 5, "Exec=") == 0) {
            const std::string raw = line.substr(5);
            if (raw.empty() || raw[0] != '"') {
                *value = raw;
                return true;
            }
            std::string unquoted;
            for (std::size_t i = 1; i < raw.size(); ++i) {
                const char c = raw[i];
                if (c == '\\' && i + 1 < raw.size()) {
                    unquoted += raw[++i];
                } else if (c == '"') {
                    if (i + 1 != raw.size())
                        return false; // arguments follow: not the plain start of the uninstaller
                    *value = unquoted;
                    return true;
                } else {
                    unquoted += c;
                }
            }
            return false;
        }
        start = end + 1;
    }
    return false;
}

bool CRemover::ExecNamesThisInstall(const std::string& entry) const
{
    std::string program;
    if (!ExecValue(entry, &program) || program.empty() || program[0] != '/' || program.find('\0') != std::string::npos)
        return false;
    const std::size_t slash = program.rfind('/');
    if (program.substr(slash + 1) != kOwnProgram)
        return false;
    const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);
    struct stat named;
    struct stat install;
    return ::stat(folder.c_str(), &named) == 0 && ::fstat(m_install, &install) == 0 && SameFile(named, install);
}

// Removes the desktop entry when it starts this installation's uninstaller.
void CRemover::RemoveDesktopLine(const std::string& line)
{
    const std::string name = line.substr(std::strlen(kDesktopPrefix));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        Note("skipped desktop entry line", line);
        return;
    }
    std::string dataHome = m_environment.xdgDataHome;
    if (dataHome.empty() || dataHome[0] != '/') {
        if (m_environment.home.empty() || m_environment.home[0] != '/') {
            Left("no home folder: desktop entry left", name);
            return;
        }
        dataHome = m_environment.home + "/.local/share";
    }
    const std::string appsPath = dataHome + "/applications";
    CFd apps(::open(appsPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!apps.valid()) {
        if (errno != ENOENT)
            Left("could not open the applications folder", appsPath, errno);
        return;
    }
    CFd entry(::openat(apps.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!entry.valid()) {
        const int error = errno;
        if (error == ENOENT)
            return;
        if (error == ELOOP) {
            Note("desktop entry is not ours, left", appsPath + '/' + name);
            return;
        }
        Left("could not read the desktop entry", appsPath + '/' + name, error);
        return;
    }
    struct stat info;
    if (::fstat(entry.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Note("desktop entry is not ours, left", appsPath + '/' + name);
        return;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(entry.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        if (text.size() > kMaxDesktopEntryBytes)
            break;
    }
    if (text.size() > kMaxDesktopEntryBytes || !ExecNamesThisInstall(text)) {
        Note("desktop entry starts another installation, left", appsPath + '/' + name);
        return;
    }
    // The name must still be the file that was read.
    struct stat now;
    if (::fstatat(apps.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, info)) {
        Left("desktop entry changed while it was read, left", appsPath + '/' + name);
        return;
    }
    if (::unlinkat(apps.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        Left("could not remove", appsPath + '/' + name, errno);
}

bool IsDesktopLine(const std::string& line)
{
    return line.compare(0, std::strlen(kDesktopPrefix), kDesktopPrefix) == 0;
}

std::string FirstComponent(const std::string& line)
{
    return line.substr(0, line.find('/'));
}

bool IsProgramLine(const std::string& line)
{
    const std::size_t slash = line.find('/');
    return FirstComponent(line) == kOwnProgram && (slash == std::string::npos || slash + 1 == line.size());
}

bool IsOwnFolderLine(const std::string& line)
{
    return FirstComponent(line) == kOwnFolder;
}

// Descriptors a walk may hold, within what the process may open.
std::size_t MaxOpenFolders()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxOpenFolders;
    // Two walks (a line's way and a tree) and a few files of our own share the limit.
    const rlim_t share = limit.rlim_cur > 48 ? (limit.rlim_cur - 16) / 4 : 4;
    return std::size_t(std::min<rlim_t>(share, kMaxOpenFolders));
}

} // namespace

int Run(const STEnvironment& environment)
{
    const std::string& self = environment.selfPath;
    const std::size_t slash = self.rfind('/');
    if (self.empty() || self[0] != '/' || slash == std::string::npos || slash == 0) {
        Note("cannot find the folder of this program", std::string());
        return kNoList;
    }
    const std::string selfFolderPath = self.substr(0, slash);
    CFd selfFolder(::open(selfFolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!selfFolder.valid()) {
        Note("cannot open the folder of this program", selfFolderPath, errno);
        return kNoList;
    }
    // The install folder is the physical parent of this program's folder, opened once.
    CFd install(::openat(selfFolder.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat installInfo;
    struct stat rootInfo;
    if (!install.valid() || ::fstat(install.get(), &installInfo) != 0) {
        Note("cannot open the install folder", std::string(), errno);
        return kNoList;
    }
    if (::stat("/", &rootInfo) == 0 && SameFile(rootInfo, installInfo)) {
        Note("refusing to work on this install folder", "/");
        return kNoList;
    }
    STIdentity installId;
    if (!Identify(install.get(), &installId)) {
        Note("cannot tell the mount of the install folder: nothing removed", std::string(), errno);
        return kNoList;
    }
    const std::size_t parentSlash = selfFolderPath.rfind('/');
    const std::string installPath = parentSlash == 0 ? std::string("/") : selfFolderPath.substr(0, parentSlash);

    std::vector<std::string> lines;
    if (!ReadList(selfFolder.get(), &lines))
        return kNoList;
    // Line one names the install folder (perhaps through a link): the same folder, by device
    // and inode, never by text.
    struct stat named;
    if (lines.empty() || lines[0].empty() || lines[0][0] != '/' || ::stat(lines[0].c_str(), &named) != 0
        || !SameFile(named, installInfo)) {
        Note("installed.txt belongs to another place: nothing removed", lines.empty() ? std::string() : lines[0]);
        return kNoList;
    }

    CRemover remover(install.get(), installId, environment, MaxOpenFolders());
    std::vector<const std::string*> product;
    std::vector<const std::string*> desktop;
    std::vector<const std::string*> program;
    std::vector<const std::string*> ownFolder;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (IsDesktopLine(line))
            desktop.push_back(&line);
        else if (IsProgramLine(line))
            program.push_back(&line);
        else if (IsOwnFolderLine(line))
            ownFolder.push_back(&line);
        else
            product.push_back(&line);
    }
    // The list before the rest of its folder.
    std::stable_partition(ownFolder.begin(), ownFolder.end(),
                          [](const std::string* line) { return *line == std::string(kOwnFolder) + '/' + kListName; });
    const auto keepTheWayBack = [] {
        Note("entries are left; the uninstaller stays for another try", std::string());
        return kLeftOver;
    };

    remover.CountLines(product.size());
    for (std::size_t i = 0; i < product.size(); ++i)
        remover.RemovePathLine(*product[i], EPass::kRemoval, i);
    remover.RemoveDeferredFolders();
    remover.RemoveEmptiedParents();
    if (remover.AnythingLeft())
        return keepTheWayBack();

    // The last look, on descriptors, at every line: what came back is removed now or counts
    // as left. Before any own file goes, the desktop entry included, so a look that finds
    // something keeps the whole way to a second try.
    remover.BeginLastPass();
    for (std::size_t i = 0; i < product.size(); ++i)
        remover.RemovePathLine(*product[i], EPass::kLast, i);
    remover.RemoveEmptiedParents();
    remover.Settle();
    if (remover.AnythingLeft())
        return keepTheWayBack();

    // The desktop entry before the uninstaller it starts: while it stays, so does the way to
    // a second try.
    for (const std::string* line : desktop)
        remover.RemoveDesktopLine(*line);
    if (remover.AnythingLeft())
        return keepTheWayBack();

    for (const std::string* line : program)
        remover.RemovePathLine(*line, EPass::kRemoval);
    if (remover.AnythingLeft()) {
        Note("the uninstaller could not be removed; its list stays with it", std::string());
        return kLeftOver;
    }
    for (const std::string* line : ownFolder)
        remover.RemovePathLine(*line, EPass::kRemoval);
    remover.RemoveDeferredFolders();
    remover.RemoveEmptiedParents();

    // Last, the install folder itself when it is empty and still where it was.
    const std::string installName = installPath.substr(installPath.rfind('/') + 1);
    CFd parent(::openat(install.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat atName;
    if (parent.valid() && !installName.empty()
        && ::fstatat(parent.get(), installName.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0
        && SameFile(atName, installInfo))
        ::unlinkat(parent.get(), installName.c_str(), AT_REMOVEDIR);
    return remover.AnythingLeft() ? kLeftOver : kAllGone;
}

} // namespace Remover
