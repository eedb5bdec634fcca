/*
 * Writes a one-line note to crash.log when a fatal signal arrives, then lets the signal's default
 * action end the process. InstallCrashHandler does the preparation in normal context: it encodes
 * the path into a fixed buffer, sets up the alternate stack and registers OnFatalSignal. The
 * handler then builds the text in a local array with the Append functions, which share a write
 * position and allocate nothing, and writes it with plain system calls.
 */
#include "platform/CrashHandler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Everything the handler needs is prepared here, so that it uses only
// async-signal-safe calls (open, write, close, time, getpid, raise).
char s_notePath[4096];
std::atomic<bool> s_installed{false};
std::atomic<bool> s_inHandler{false};
QString s_notePathText;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// An alternate stack, so a stack overflow can still be noted.
alignas(16) char s_altStack[64 * 1024];

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Appends text to buf at *pos, never beyond size - 1.
void Append(char* buf, size_t size, size_t* pos, const char* text)
{
    // Text that does not fit is cut, and no terminator is written: *pos is the length.
    while (*text && *pos + 1 < size)
        buf[(*pos)++] = *text++;
}

void AppendNumber(char* buf, size_t size, size_t* pos, long long value, int width = 0)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also holds for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long v =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    // The digits lie in reverse order, so padding zeros go at the end: 7 with width 2 is stored as
    // "70" and copied out as "07".
    while (n < width && n < 23)
        digits[n++] = '0';
    if (negative)
        Append(buf, size, pos, "-");
    while (n > 0 && *pos + 1 < size)
        buf[(*pos)++] = digits[--n];
}

// UTC calendar date from seconds since the epoch, without library calls.
void AppendUtcTime(char* buf, size_t size, size_t* pos, long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 second becomes day -1
    // and 86399 seconds.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    days += 719468;
    // An era is 400 years, or 146097 days, and years start in March so that the leap day comes
    // last. For 951782400 seconds, day 11016 has become 730484: era 4, doe 146096, yoe 399, doy
    // 365, mp 11, hence day 29 and month 2. January and February belong to the next calendar year,
    // so the result is 2000-02-29.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    AppendNumber(buf, size, pos, year, 4);
    Append(buf, size, pos, "-");
    AppendNumber(buf, size, pos, month, 2);
    Append(buf, size, pos, "-");
    AppendNumber(buf, size, pos, day, 2);
    Append(buf, size, pos, " ");
    AppendNumber(buf, size, pos, rest / 3600, 2);
    Append(buf, size, pos, ":");
    AppendNumber(buf, size, pos, (rest / 60) % 60, 2);
    Append(buf, size, pos, ":");
    AppendNumber(buf, size, pos, rest % 60, 2);
    Append(buf, size, pos, " UTC");
}

void OnFatalSignal(int sig)
{
    // A second fault while writing the note must not loop.
    if (!s_inHandler.exchange(true)) {
        char note[256];
        size_t pos = 0;
        Append(note, sizeof note, &pos, "crash: ");
        Append(note, sizeof note, &pos, SignalName(sig));
        Append(note, sizeof note, &pos, " (");
        AppendNumber(note, sizeof note, &pos, sig);
        Append(note, sizeof note, &pos, ") pid ");
        AppendNumber(note, sizeof note, &pos, static_cast<long long>(getpid()));
        Append(note, sizeof note, &pos, " at ");
        AppendUtcTime(note, sizeof note, &pos, static_cast<long long>(time(nullptr)));
        Append(note, sizeof note, &pos, "\n");

        // Appending keeps the notes of earlier crashes.
        const int fd = open(s_notePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            size_t written = 0;
            while (written < pos) {
                const ssize_t n = write(fd, note + written, pos - written);
                if (n <= 0)
                    break;
                written += static_cast<size_t>(n);
            }
            close(fd);
        }
    }
    // The handler was installed with SA_RESETHAND: the default action ends the process
    // once the handler returns and the blocked signal is delivered again.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool InstallCrashHandler(const QString& logFolder)
{
    if (s_installed.load())
        return true;

    QDir().mkpath(logFolder);
    const QString path = QDir(logFolder).absoluteFilePath(QStringLiteral("crash.log"));
    const QByteArray native = QFile::encodeName(path);
    // The path needs room for its terminating zero, so at most 4095 bytes pass.
    if (native.isEmpty() || size_t(native.size()) >= sizeof s_notePath)
        return false;
    // The handler reads this buffer, so it must be filled before the signals are registered.
    std::memcpy(s_notePath, native.constData(), size_t(native.size()) + 1);
    s_notePathText = path;

    stack_t stack{};
    stack.ss_sp = s_altStack;
    stack.ss_size = sizeof s_altStack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);

    struct sigaction action
    {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    bool ok = true;
    // sigaction stands before "&& ok", so one failure does not keep the remaining signals from
    // being registered.
    for (int sig : kSignals)
        ok = sigaction(sig, &action, nullptr) == 0 && ok;
    s_installed.store(true);
    return ok;
}

bool IsCrashHandlerInstalled()
{
    return s_installed.load();
}

// Empty until an install has accepted its path.
QString CrashNotePath()
{
    return s_notePathText;
}

} // namespace Platform
