#include "LogFormat.h"

#include "UserSettings.h"
#include "platform/AppDir.h"
#include "platform/FileProbe.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/LayoutAppender.hh>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxFileSize = 10485760;
constexpr unsigned kMaxBackupIndex = 1;
constexpr mode_t kFileMode = 0644;
constexpr size_t kMaxRecordChars = 1 << 20;

// Guards set-up; recursive because set-up can be reached from inside a write.
std::recursive_mutex& SetupMutex()
{
    static std::recursive_mutex m;
    return m;
}

// log4cpp's appenders keep no lock of their own around a write and a roll-over.
std::mutex& WriteMutex()
{
    static std::mutex m;
    return m;
}

QString& CurrentPath()
{
    static QString path;
    return path;
}

std::string SelfModuleName()
{
    static const std::string name = Platform::ExecutableBaseName().toStdString();
    return name;
}

QString FromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

bool HasOurAppender()
{
    return log4cpp::Category::getRoot().getAppender(SelfModuleName()) != nullptr;
}

// Qt's messages go to the log between set-up and reset; the handler that was there before
// still gets every message.
std::atomic<bool> s_routeQtMessages{false};
std::atomic<QtMessageHandler> s_previousHandler{nullptr};
bool s_handlerInstalled = false; // under SetupMutex
// The last log path refused because something other than a regular file is there. A record
// does not ask again (the run goes without a log file); LogInit may still name another file.
// Under SetupMutex.
QString s_refusedPath;

// The log file opened for appending without ever blocking: a named pipe in its place refuses
// a non-blocking writer at once (or is turned away by the check on the descriptor when a reader
// holds it open), and so is anything else but a regular file (links followed). -1 otherwise.
int OpenLogFile(const QByteArray& path)
{
    const int fd =
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kFileMode);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// A rolling log file that is opened only the checked way, at the start and at every roll-over:
// log4cpp's own file appenders open their file by name each time, so a pipe swapped in would
// hold the writer. Writes are serialised by WriteMutex.
class CheckedRollingFileAppender : public log4cpp::LayoutAppender
{
public:
    CheckedRollingFileAppender(const std::string& name, const QByteArray& path, int fd)
        : log4cpp::LayoutAppender(name)
        , m_path(path)
        , m_fd(fd)
    {}
    ~CheckedRollingFileAppender() override { close(); }
    CheckedRollingFileAppender(const CheckedRollingFileAppender&) = delete;
    CheckedRollingFileAppender& operator=(const CheckedRollingFileAppender&) = delete;

    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // The file is never opened again by name except at a roll-over.
    bool reopen() override { return m_fd >= 0; }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        if (m_fd < 0)
            return;
        const std::string text = _getLayout().format(event);
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        if (size > off_t(kMaxFileSize))
            RollOver();
    }

private:
    // The full file becomes "<path>.1" (replacing the one before) and a new one is opened.
    void RollOver()
    {
        struct stat mine
        {};
        struct stat there
        {};
        // Only our own file is moved aside: whatever else took its name is left in place.
        const bool ours = ::fstat(m_fd, &mine) == 0 && ::stat(m_path.constData(), &there) == 0
                          && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
        close();
        static_assert(kMaxBackupIndex == 1, "one backup is kept");
        if (ours && ::rename(m_path.constData(), (m_path + ".1").constData()) != 0) {
            Stop("the full log file could not be moved aside");
            return;
        }
        m_fd = OpenLogFile(m_path);
        if (m_fd < 0)
            Stop("no regular file to go on with");
    }
    // Written straight to the terminal: a Qt message from here would come back to the log.
    void Stop(const char* why)
    {
        std::fprintf(stderr, "%s: log stopped, %s: %s\n", SelfModuleName().c_str(), why, m_path.constData());
    }

    QByteArray m_path;
    int m_fd;
};

// Formats into a growing buffer: vswprintf reports -1 both when the buffer is too small
// and on a bad conversion, so it gives up on a bad conversion and at a bound instead of
// growing forever.
bool FormatWide(const wchar_t* format, va_list args, std::wstring& out)
{
    size_t size = 256;
    while (size <= kMaxRecordChars) {
        std::vector<wchar_t> buffer(size);
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        const int error = errno;
        va_end(copy);
        if (n >= 0) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (error == EILSEQ)
            return false;
        size *= 4;
    }
    return false;
}

QString BaseFileName(const QString& path)
{
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Line breaks would start a record of their own, and other control characters (NUL
// included) would be invisible or cut the line short in a viewer.
void AppendEscaped(QString& out, const QString& text)
{
    out.reserve(out.size() + text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || u == 0x7f) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else if ((u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029) {
            // C1 controls and the Unicode line and paragraph separators break lines too.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
}

QString MakeRecord(const QString& function, const QString& file, unsigned line, const QString& text)
{
    QString record;
    if (!file.isEmpty()) {
        record += QLatin1Char('[');
        AppendEscaped(record, BaseFileName(file));
        record += QLatin1Char(':') + QString::number(line) + QLatin1Char(']');
    }
    if (!function.isEmpty()) {
        record += QLatin1Char('[');
        AppendEscaped(record, function);
        record += QLatin1Char(']');
    }
    if (!record.isEmpty())
        record += QLatin1Char(' ');
    AppendEscaped(record, text);
    return record;
}

void SetUpLocked(const wchar_t* fileName, const wchar_t* folder);

void WriteRecord(int level, const QString& record, bool setUpIfNeeded)
{
    if (level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_ERROR)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(SetupMutex());
        if (!HasOurAppender()) {
            if (!setUpIfNeeded || !s_refusedPath.isEmpty())
                return;
            SetUpLocked(nullptr, nullptr);
            if (!HasOurAppender())
                return;
        }
    }
    const std::string bytes = record.toUtf8().toStdString();
    log4cpp::Category& root = log4cpp::Category::getRoot();
    std::lock_guard<std::mutex> lock(WriteMutex());
    switch (level) {
    case LOG_LEVEL_DEBUG: root.debug(bytes); break;
    case LOG_LEVEL_INFO: root.info(bytes); break;
    case LOG_LEVEL_WARN: root.warn(bytes); break;
    default: root.error(bytes); break;
    }
}

int LevelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LOG_LEVEL_DEBUG;
    case QtInfoMsg: return LOG_LEVEL_INFO;
    case QtWarningMsg: return LOG_LEVEL_WARN;
    default: return LOG_LEVEL_ERROR;
    }
}

void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while writing one must not come back here.
    static thread_local bool writing = false;
    if (s_routeQtMessages.load() && !writing) {
        writing = true;
        QString text = message;
        if (context.category && std::strcmp(context.category, "default") != 0)
            text = QString::fromUtf8(context.category) + QLatin1String(": ") + message;
        WriteRecord(LevelOf(type),
                    MakeRecord(QString::fromUtf8(context.function), QString::fromUtf8(context.file),
                               static_cast<unsigned>(context.line), text),
                    false);
        writing = false;
    }
    const QtMessageHandler previous = s_previousHandler.load();
    if (previous)
        previous(type, context, message);
}

void RestoreQtHandlerLocked()
{
    s_routeQtMessages.store(false);
    if (!s_handlerInstalled)
        return;
    const QtMessageHandler current = qInstallMessageHandler(s_previousHandler.load());
    // Someone installed a handler over ours: leave theirs in place, ours stays quiet below it.
    if (current != &QtMessageToLog)
        qInstallMessageHandler(current);
    else
        s_handlerInstalled = false;
}

// At exit, before log4cpp's own statics go, Qt's messages stop reaching the log.
void RestoreQtHandlerAtExit()
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    RestoreQtHandlerLocked();
}

void RouteQtMessagesLocked()
{
    static bool exitHookSet = false;
    if (!exitHookSet) {
        exitHookSet = std::atexit(&RestoreQtHandlerAtExit) == 0;
    }
    if (!s_handlerInstalled) {
        s_previousHandler.store(qInstallMessageHandler(&QtMessageToLog));
        s_handlerInstalled = true;
    }
    s_routeQtMessages.store(true);
}

void SetUpLocked(const wchar_t* fileName, const wchar_t* folder)
{
    if (HasOurAppender())
        return;

    QString dir = FromWide(folder);
    if (dir.isEmpty())
        dir = Platform::ExecutableDir() + QStringLiteral("/Log");
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    QDir().mkpath(dir);

    const QString requested = FromWide(fileName);
    const QString name = requested.trimmed().isEmpty()
                             ? QString::fromStdString(SelfModuleName()) + QStringLiteral(".log")
                             : SanitizeFileNamePart(requested);
    const QString path = dir + QLatin1Char('/') + name;

    // On a named pipe an open for writing waits for a reader, with the window not yet shown,
    // and a roll-over would move the pipe aside. Anything but a regular file there is left
    // alone and records are dropped (a later LogInit may still name another file); the terminal
    // says so, since no log will. Looked at first without opening anything, then checked again
    // on the descriptor, since the entry may have been swapped between the two.
    const int fd = Platform::IsAbsentOrRegularFile(path) ? OpenLogFile(QFile::encodeName(path)) : -1;
    if (fd < 0) {
        if (path == s_refusedPath)
            return;
        s_refusedPath = path;
        qWarning().noquote() << QString::fromStdString(SelfModuleName())
                                    + QStringLiteral(": no log file this run, not a regular file: ") + path;
        return;
    }
    auto* appender = new CheckedRollingFileAppender(SelfModuleName(), QFile::encodeName(path), fd);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d %m%n ");
    appender->setLayout(layout);
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.addAppender(appender);
    root.setPriority(log4cpp::Priority::DEBUG);
    CurrentPath() = path;
    RouteQtMessagesLocked();
}

} // namespace

void LogInit(const wchar_t* fileName, const wchar_t* folder)
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    SetUpLocked(fileName, folder);
}

QByteArray LogFunctionName(const char* signature)
{
    QByteArray text(signature ? signature : "");
    // GCC's template arguments: "... [with T = X]".
    const int with = text.indexOf(" [with ");
    if (with >= 0)
        text.truncate(with);
    const QByteArray clangAnonymous("(anonymous namespace)");
    const QByteArray callOperator("operator()");
    // The parameter list: the first "(" outside template brackets that opens no other name part.
    int angle = 0;
    int open = -1;
    for (int i = 0; i < text.size() && open < 0; ++i) {
        const char c = text.at(i);
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '(' && angle == 0) {
            if (text.mid(i, clangAnonymous.size()) == clangAnonymous)
                i += clangAnonymous.size() - 1;
            else if (i >= 8 && text.mid(i - 8, callOperator.size()) == callOperator)
                ++i;
            else
                open = i;
        }
    }
    QByteArray name = open < 0 ? text : text.left(open);
    // The return type and specifiers end at the last blank outside template brackets.
    angle = 0;
    int start = 0;
    for (int i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == ' ' && angle == 0 && name.mid(i + 1, 9) != "namespace")
            start = i + 1;
    }
    name = name.mid(start);
    while (name.startsWith('*') || name.startsWith('&'))
        name.remove(0, 1);
    name.replace("{anonymous}::", "");
    name.replace(clangAnonymous + "::", "");
    if (open >= 0 && text.indexOf("::<lambda", open) >= 0)
        name += "::<lambda>";
    return name;
}

void LogText(const char* function, const char* file, unsigned line, int level, const QString& text)
{
    if (text.isEmpty())
        return;
    WriteRecord(level, MakeRecord(QString::fromUtf8(function), QString::fromUtf8(file), line, text), true);
}

void LogFormatW(const wchar_t* function, const wchar_t* file, unsigned line, int level, const wchar_t* format, ...)
{
    if (!format || !*format)
        return;
    std::wstring message;
    va_list args;
    va_start(args, format);
    const bool ok = FormatWide(format, args, message);
    va_end(args);
    // The format itself says which record went wrong; it is one of our own constant texts.
    const QString text =
        ok ? QString::fromStdWString(message) : QStringLiteral("record could not be formatted: ") + FromWide(format);
    if (text.isEmpty())
        return;
    WriteRecord(level, MakeRecord(FromWide(function), FromWide(file), line, text), true);
}

QString LogFilePath()
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    return CurrentPath();
}

void LogResetForTesting()
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    RestoreQtHandlerLocked();
    std::lock_guard<std::mutex> writeLock(WriteMutex());
    log4cpp::Category::getRoot().removeAllAppenders();
    CurrentPath().clear();
    s_refusedPath.clear();
}
