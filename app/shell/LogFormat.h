#pragma once

#include <QByteArray>
#include <QString>

// The program's log: one rolling file "Log/<name>" beside the executable, written through
// log4cpp's root category. Whichever comes first, LogInit or the first record, fixes the
// file for the whole run; from then on Qt's own messages (qDebug, qWarning, ...) are written
// to it as well. Callable from any thread.
//
// A record reads "[<file>:<line>][<function>] <text>" on one line: line breaks and other
// control characters in the text are shown escaped ("\n", "\r", "\t", "\x00"), so outside
// text can neither start a record of its own nor hide part of one.

enum ENLogLevel { LOG_LEVEL_DEBUG = 0, LOG_LEVEL_INFO = 1, LOG_LEVEL_WARN = 2, LOG_LEVEL_ERROR = 3 };

// Formats `format` as a wide printf format and writes it. Only our own constant texts may be
// the format; on this platform a wide "%s" takes a narrow string, so wide arguments use "%ls".
// A record that cannot be formatted is written as its format. Text of outside origin goes
// through LogText, which never formats.
void LogFormatW(const wchar_t* function, const wchar_t* file, unsigned line, int level, const wchar_t* format, ...);

// Writes `text` unformatted, whatever "%" it holds.
void LogText(const char* function, const char* file, unsigned line, int level, const QString& text);

// "Class::function" (namespaces included, anonymous ones dropped) of a Q_FUNC_INFO signature;
// a lambda's body gives its enclosing function followed by "::<lambda>".
QByteArray LogFunctionName(const char* signature);

// The way to log our own records: the function field is the enclosing function's qualified
// name, never typed by hand. LOG_FUNCTION is that name as text, for messages that quote it.
#define LOG_TEXT(level, text) LogText(LogFunctionName(Q_FUNC_INFO).constData(), __FILE__, __LINE__, (level), (text))
#define LOG_FUNCTION QString::fromLatin1(LogFunctionName(Q_FUNC_INFO))

// Sets the log up unless it already is. Empty or null arguments take the defaults: the
// folder "Log" beside the executable and the executable's base name followed by ".log".
// The file name is made one plain name inside the folder, as it may come from an INI value.
// When something other than a regular file is at that path (a named pipe, a folder), it is left
// alone and a warning goes to Qt's message handler; records are then dropped, not written, and
// set up nothing, while a later LogInit may still name another file.
void LogInit(const wchar_t* fileName, const wchar_t* folder);

// Where the log is written, empty before set-up and in a run without a log file.
QString LogFilePath();

// Removes the appender and hands Qt's messages back to the previous handler, so the next
// record or LogInit sets the log up again (tests only).
void LogResetForTesting();
