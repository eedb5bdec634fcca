#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSettings;

namespace Platform {

// What a settings file may hold before it is refused: QSettings reads a file whole and keeps
// it parsed in memory, so a huge or endless one would stall the caller (the start among them)
// and take its memory. Every settings file of ours holds a few kilobytes at most.
constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

// The user's own settings of a product (what a per-user registry key holds elsewhere): the file
// QSettings' user scope keeps for the organisation and application, "<organization>/<application>.conf"
// in the XDG configuration folder. Only that one file is used (no organisation-wide or
// system-wide fallbacks).
QString UserSettingsPath(const QString& organization, const QString& application);

enum class SettingsLinks { Follow, Refuse };

// The settings (INI, as QSettings writes them) in the file at `path`, read once through a
// descriptor opened without blocking and checked on that descriptor: a regular file (links
// followed unless refused) of at most `maxBytes`. QSettings never opens `path` itself, so
// nothing swapped into its place afterwards (a named pipe) can hold the caller. A missing file
// reads as empty. Anything else (a pipe, a folder, a device, an unreadable or oversized file)
// reads as empty too, and `refused` (when given) is set to a sentence that says why; it is
// cleared otherwise. The settings returned are a copy for reading: nothing set on them reaches
// any file. `bytes` (when given) receives the very bytes the settings were read from, for a
// caller that reads some of them by rules of its own. A resource path (":/…") is read as it is.
std::unique_ptr<QSettings> ReadSettingsFile(const QString& path, qint64 maxBytes = kMaxSettingsFileBytes,
                                            QString* refused = nullptr, SettingsLinks links = SettingsLinks::Follow,
                                            QByteArray* bytes = nullptr);

// Applies `change` to the settings in the file at `path` and replaces the file whole,
// atomically (a kill at any step leaves the old file or the new one). The file is read as
// ReadSettingsFile reads it, just before the change; when that read is refused the file is
// left exactly as it is and nothing is written, so a file that was too large to read is never
// replaced by defaults. Keys the change does not touch keep what the file holds. False, with
// `error` (when given) saying why, when nothing was written.
bool WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& change,
                       qint64 maxBytes = kMaxSettingsFileBytes, QString* error = nullptr);

// One group of an INI file in UTF-8, read or changed as the two above do: its keys and
// values; a write sets the keys given and keeps the rest (an empty key, which QSettings would
// refuse with a warning, is skipped). `refused` and `error` as above.
QMap<QString, QVariant> ReadSettingsGroup(const QString& path, const QString& group, QString* refused = nullptr);
bool WriteSettingsGroup(const QString& path, const QString& group, const QMap<QString, QVariant>& values,
                        QString* error = nullptr);

// The two above for the user's settings of a product (UserSettingsPath).
std::unique_ptr<QSettings> ReadUserSettings(const QString& organization, const QString& application,
                                            QString* refused = nullptr);
bool WriteUserSettings(const QString& organization, const QString& application,
                       const std::function<void(QSettings&)>& change, QString* error = nullptr);

} // namespace Platform
