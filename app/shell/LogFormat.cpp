#include "LogFormat.h"

#include "platform/AppDir.h"

#include <QDir>
#include <QFile>

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <cstdarg>
#include <cwchar>
#include <mutex>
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

// Formats into a growing buffer: vswprintf reports -1 both when the buffer is too small
// and on a bad conversion, so it gives up at a bound instead of growing forever.
bool FormatWide(const wchar_t* format, va_list args, std::wstring& out)
{
    size_t size = 256;
    while (size <= kMaxRecordChars) {
        std::vector<wchar_t> buffer(size);
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n >= 0) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        size *= 4;
    }
    return false;
}

QString BaseFileName(const wchar_t* file)
{
    QString name = FromWide(file);
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 ? name.mid(slash + 1) : name;
}

} // namespace

void LogInit(const wchar_t* fileName, const wchar_t* folder)
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    if (HasOurAppender())
        return;

    QString dir = FromWide(folder);
    if (dir.isEmpty())
        dir = Platform::ExecutableDir() + QStringLiteral("/Log");
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    QDir().mkpath(dir);

    QString name = FromWide(fileName);
    if (name.isEmpty())
        name = QString::fromStdString(SelfModuleName()) + QStringLiteral(".log");
    const QString path = dir + QLatin1Char('/') + name;

    auto* appender = new log4cpp::RollingFileAppender(SelfModuleName(), QFile::encodeName(path).toStdString(),
                                                      kMaxFileSize, kMaxBackupIndex, true, kFileMode);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d %m%n ");
    appender->setLayout(layout);
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.addAppender(appender);
    root.setPriority(log4cpp::Priority::DEBUG);
    CurrentPath() = path;
}

void LogWrite(int level, const std::string& text)
{
    {
        std::lock_guard<std::recursive_mutex> lock(SetupMutex());
        if (!HasOurAppender())
            LogInit(nullptr, nullptr);
    }
    if (text.empty())
        return;
    log4cpp::Category& root = log4cpp::Category::getRoot();
    std::lock_guard<std::mutex> lock(WriteMutex());
    switch (level) {
    case LOG_LEVEL_DEBUG: root.debug(text); break;
    case LOG_LEVEL_INFO: root.info(text); break;
    case LOG_LEVEL_WARN: root.warn(text); break;
    case LOG_LEVEL_ERROR: root.error(text); break;
    default: break;
    }
}

void LogWriteW(bool withDetails, const wchar_t* function, const wchar_t* file, unsigned line, int level,
               const wchar_t* text)
{
    QString record = FromWide(text);
    if (withDetails) {
        record =
            QStringLiteral("[%1:%2][%3] %4").arg(BaseFileName(file), QString::number(line), FromWide(function), record);
    }
    LogWrite(level, record.toUtf8().toStdString());
}

void LogTextW(const wchar_t* function, const wchar_t* file, unsigned line, int level, const wchar_t* text)
{
    if (!text || !*text)
        return;
    LogWriteW(false, function, file, line, level, text);
}

void LogText(const char* function, const char* file, unsigned line, int level, const QString& text)
{
    Q_UNUSED(function);
    Q_UNUSED(file);
    Q_UNUSED(line);
    if (text.isEmpty())
        return;
    LogWrite(level, text.toUtf8().toStdString());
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
    if (!ok) {
        LogWriteW(true, function, file, line, level, L"***Fatal Error Check,Please Fix it!***");
        return;
    }
    LogWriteW(false, function, file, line, level, message.c_str());
}

QString LogFilePath()
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    return CurrentPath();
}

void LogResetForTesting()
{
    std::lock_guard<std::recursive_mutex> lock(SetupMutex());
    std::lock_guard<std::mutex> writeLock(WriteMutex());
    log4cpp::Category::getRoot().removeAllAppenders();
    CurrentPath().clear();
}
