#include "Remover.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Remover {
namespace {

const char kOwnFolder[] = "Uninstaller";
const char kOwnProgram[] = "ZQUninstaller";
const char kListName[] = "installed.txt";
const char kDesktopPrefix[] = "desktop:";
constexpr std::size_t kMaxDesktopEntryBytes = 64 * 1024;

// Bytes of outside text shown in a note, with control characters made visible.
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
    return shown;
}

void Note(const std::string& what, const std::string& subject, int error = 0)
{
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
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { reset(); }
    CFd(CFd&& other) noexcept : m_fd(other.release()) {}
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

int OpenFolderAt(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

class CRemover
{
public:
    CRemover(int install, std::string installPath, const STEnvironment& environment)
        : m_install(install), m_installPath(std::move(installPath)), m_environment(environment)
    {
    }

    void RemovePathLine(const std::string& line);
    void RemoveDesktopLine(const std::string& line);
    void RemoveDeferredFolders();
    void RemoveEmptiedParents();
    void CheckLinkedLines();
    bool AnythingLeft() const { return m_left; }

private:
    // The folder that holds components [0, count) of the line, from the chain of folders the
    // previous line opened where it can; -1 with *gone or *through when it cannot be reached.
    int ReachParent(const std::vector<std::string>& parts, std::size_t count, const std::string& line, bool* gone,
                    bool* throughLink);
    bool RemoveTree(int parent, const std::string& name, const std::string& shownPath);
    void Left(const std::string& what, const std::string& subject, int error = 0)
    {
        if (!m_quiet)
            Note(what, subject, error);
        m_left = true;
    }
    bool ExecNamesThisInstall(const std::string& entry) const;

    int m_install;
    std::string m_installPath;
    const STEnvironment& m_environment;
    std::vector<std::pair<std::string, CFd>> m_chain; // open folders of the last line, outermost first
    std::set<std::string> m_parents;                  // folders on the way of a line (relative)
    std::vector<std::string> m_deferred;              // folders listed as plain names
    std::vector<std::string> m_linked;                // lines skipped for a link on their way
    bool m_left = false;
    bool m_quiet = false;
};

int CRemover::ReachParent(const std::vector<std::string>& parts, std::size_t count, const std::string& line,
                          bool* gone, bool* throughLink)
{
    std::size_t common = 0;
    while (common < m_chain.size() && common < count && m_chain[common].first == parts[common])
        ++common;
    m_chain.resize(common);
    for (std::size_t i = common; i < count; ++i) {
        const int parent = i == 0 ? m_install : m_chain[i - 1].second.get();
        CFd folder(OpenFolderAt(parent, parts[i].c_str()));
        if (!folder.valid()) {
            const int error = errno;
            if (error == ENOENT) {
                *gone = true;
                return -1;
            }
            struct stat info;
            if ((error == ELOOP || error == ENOTDIR)
                && ::fstatat(parent, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode)) {
                    *throughLink = true;
                    return -1;
                }
                if (!S_ISDIR(info.st_mode)) {
                    // A file where a folder was listed: the listed entry cannot exist.
                    *gone = true;
                    return -1;
                }
            }
            Left("could not reach", line, error);
            return -1;
        }
        m_chain.emplace_back(parts[i], std::move(folder));
        m_parents.insert(Join(parts, i + 1));
    }
    return count == 0 ? m_install : m_chain[count - 1].second.get();
}

void CRemover::RemovePathLine(const std::string& line)
{
    if (line[0] == '/') {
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
            Note("skipped line", line);
            return;
        }
    }
    bool gone = false;
    bool throughLink = false;
    const int parent = ReachParent(parts, parts.size() - 1, line, &gone, &throughLink);
    if (parent < 0) {
        if (throughLink) {
            Note("skipped line that leads through a link", line);
            m_linked.push_back(line);
        }
        return;
    }
    const char* last = parts.back().c_str();
    if (!folderLine) {
        if (::unlinkat(parent, last, 0) == 0 || errno == ENOENT)
            return;
        if (errno != EISDIR) {
            Left("could not remove", line, errno);
            return;
        }
        // A folder listed as a plain name goes only when empty, after everything else.
        m_deferred.push_back(name);
        return;
    }
    if (!RemoveTree(parent, parts.back(), name))
        m_left = true;
}

bool CRemover::RemoveTree(int parent, const std::string& name, const std::string& shownPath)
{
    struct STFrame
    {
        DIR* dir;
        std::string name;
        std::string path;
        dev_t device;
        bool childLeft;
    };

    CFd top(OpenFolderAt(parent, name.c_str()));
    if (!top.valid()) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        if (error == ELOOP || error == ENOTDIR) {
            // Not a folder (a link is removed, never followed).
            if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
                return true;
        }
        Note("could not remove", shownPath, error);
        return false;
    }
    struct stat info;
    if (::fstat(top.get(), &info) != 0) {
        Note("could not remove", shownPath, errno);
        return false;
    }
    DIR* dir = ::fdopendir(top.get());
    if (!dir) {
        Note("could not remove", shownPath, errno);
        return false;
    }
    top.release();

    bool ok = true;
    std::vector<STFrame> stack;
    stack.push_back({dir, name, shownPath, info.st_dev, false});
    while (!stack.empty()) {
        STFrame& frame = stack.back();
        errno = 0;
        const struct dirent* entry = ::readdir(frame.dir);
        if (!entry) {
            const int error = errno;
            const int above = stack.size() > 1 ? ::dirfd(stack[stack.size() - 2].dir) : parent;
            const std::string frameName = frame.name;
            const std::string framePath = frame.path;
            const bool childLeft = frame.childLeft;
            ::closedir(frame.dir);
            stack.pop_back();
            bool removed = false;
            if (error != 0)
                Note("could not list", framePath, error);
            else if (::unlinkat(above, frameName.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                removed = true;
            else if (!childLeft)
                Note("could not remove", framePath, errno);
            if (!removed) {
                ok = false;
                if (!stack.empty())
                    stack.back().childLeft = true;
            }
            continue;
        }
        const char* childName = entry->d_name;
        if (std::strcmp(childName, ".") == 0 || std::strcmp(childName, "..") == 0)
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
        const std::string childPath = frame.path + '/' + childName;
        if (type != DT_DIR) {
            if (::unlinkat(here, childName, 0) != 0 && errno != ENOENT) {
                if (errno == EISDIR) {
                    type = DT_DIR; // replaced by a folder since it was listed
                } else {
                    Note("could not remove", childPath, errno);
                    frame.childLeft = true;
                    ok = false;
                    continue;
                }
            } else {
                continue;
            }
        }
        CFd child(OpenFolderAt(here, childName));
        if (!child.valid()) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            if ((error == ELOOP || error == ENOTDIR) && (::unlinkat(here, childName, 0) == 0 || errno == ENOENT))
                continue;
            Note("could not remove", childPath, error);
            frame.childLeft = true;
            ok = false;
            continue;
        }
        struct stat childInfo;
        if (::fstat(child.get(), &childInfo) != 0 || childInfo.st_dev != frame.device) {
            // Another file system mounted inside: not ours to empty.
            Note("left a mounted folder", childPath);
            frame.childLeft = true;
            ok = false;
            continue;
        }
        DIR* childDir = ::fdopendir(child.get());
        if (!childDir) {
            Note("could not remove", childPath, errno);
            frame.childLeft = true;
            ok = false;
            continue;
        }
        child.release();
        const dev_t device = frame.device;
        stack.push_back({childDir, childName, childPath, device, false});
    }
    return ok;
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
        bool gone = false;
        bool throughLink = false;
        m_chain.clear();
        const int parent = ReachParent(parts, parts.size() - 1, folder, &gone, &throughLink);
        if (parent < 0) {
            if (throughLink)
                Note("skipped line that leads through a link", folder);
            continue;
        }
        if (::unlinkat(parent, parts.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                Left("could not remove folder (not empty)", folder);
            else
                Left("could not remove folder", folder, errno);
        }
    }
    m_deferred.clear();
    m_chain.clear();
}

// A line skipped for a link is only done with when a later line took the link away (a listed
// folder above it). A link still on its way, or the entry back at its place (a folder swapped
// for a link and back while we ran), is a listed entry left: saying "all gone" would be false.
void CRemover::CheckLinkedLines()
{
    for (const std::string& line : m_linked) {
        std::string name = line;
        if (name.back() == '/')
            name.pop_back();
        const std::vector<std::string> parts = Split(name, '/');
        m_chain.clear();
        bool gone = false;
        bool throughLink = false;
        m_quiet = true;
        const int parent = ReachParent(parts, parts.size() - 1, line, &gone, &throughLink);
        m_quiet = false;
        struct stat info;
        if (throughLink)
            Left("a link on the way was left", line);
        else if (parent >= 0 && ::fstatat(parent, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            Left("left in place", line);
        else if (parent < 0 && !gone)
            Left("could not reach", line);
    }
    m_linked.clear();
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
        bool gone = false;
        bool throughLink = false;
        const bool wasLeft = m_left;
        m_quiet = true;
        const int parent = ReachParent(parts, parts.size() - 1, folder, &gone, &throughLink);
        m_quiet = false;
        m_left = wasLeft; // these folders were not listed themselves
        if (parent >= 0)
            ::unlinkat(parent, parts.back().c_str(), AT_REMOVEDIR); // only when empty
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
    if (!ExecValue(entry, &program) || program.empty() || program[0] != '/')
        return false;
    const std::size_t slash = program.rfind('/');
    if (program.substr(slash + 1) != kOwnProgram)
        return false;
    const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);
    struct stat named;
    struct stat install;
    return ::stat(folder.c_str(), &named) == 0 && ::fstat(m_install, &install) == 0 && SameFile(named, install);
}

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

bool IsOwnLine(const std::string& line)
{
    if (line.compare(0, std::strlen(kDesktopPrefix), kDesktopPrefix) == 0)
        return true;
    const std::size_t slash = line.find('/');
    const std::string first = line.substr(0, slash);
    return first == kOwnFolder || (first == kOwnProgram && (slash == std::string::npos || slash + 1 == line.size()));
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

    CRemover remover(install.get(), installPath, environment);
    std::vector<const std::string*> own;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (IsOwnLine(line)) {
            own.push_back(&line);
            continue;
        }
        remover.RemovePathLine(line);
    }
    remover.RemoveDeferredFolders();
    remover.RemoveEmptiedParents();
    remover.CheckLinkedLines();
    if (remover.AnythingLeft()) {
        // Keep the way back: the uninstaller, its list and its desktop entry stay for a
        // second run.
        Note("entries are left; the uninstaller stays for another try", std::string());
        return kLeftOver;
    }
    for (const std::string* line : own) {
        if (line->compare(0, std::strlen(kDesktopPrefix), kDesktopPrefix) == 0)
            remover.RemoveDesktopLine(*line);
        else
            remover.RemovePathLine(*line);
    }
    remover.RemoveDeferredFolders();
    remover.RemoveEmptiedParents();
    remover.CheckLinkedLines();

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
