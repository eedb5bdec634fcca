#pragma once

#include <QString>
#include <string>

// The program's log: one rolling file "Log/<name>" beside the executable, written through
// log4cpp's root category. Whichever comes first, LogInit or the first record, fixes the
// file for the whole run. Callable from any thread.

enum ENLogLevel { LOG_LEVEL_DEBUG = 0, LOG_LEVEL_INFO = 1, LOG_LEVEL_WARN = 2, LOG_LEVEL_ERROR = 3 };

// Formats `format` as a wide printf format and writes it. Only our own constant texts may be
// the format; on this platform a wide "%s" takes a narrow string, so wide arguments use "%ls".
// Text of outside origin goes through LogTextW or LogText, which never format.
void LogFormatW(const wchar_t* function, const wchar_t* file, unsigned line, int level, const wchar_t* format, ...);

// Writes `text` unchanged, whatever "%" it holds.
void LogTextW(const wchar_t* function, const wchar_t* file, unsigned line, int level, const wchar_t* text);
void LogText(const char* function, const char* file, unsigned line, int level, const QString& text);

// Sets the log up unless it already is. Empty or null arguments take the defaults: the
// folder "Log" beside the executable and the executable's base name followed by ".log".
void LogInit(const wchar_t* fileName, const wchar_t* folder);

void LogWriteW(bool withDetails, const wchar_t* function, const wchar_t* file, unsigned line, int level,
               const wchar_t* text);
void LogWrite(int level, const std::string& text);

// Where the log is written, empty before set-up.
QString LogFilePath();

// Removes the appender so the next record or LogInit sets the log up again (tests only).
void LogResetForTesting();

// Records of the form "%1:%2": the function's qualified name and a short text.
#define ZQ_LOG_INFO(text) LogText(__func__, __FILE__, __LINE__, LOG_LEVEL_INFO, (text))
