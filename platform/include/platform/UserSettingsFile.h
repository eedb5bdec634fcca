#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace Platform {

// The user's own settings of a product (what a per-user registry key holds elsewhere): the file
// QSettings' user scope keeps for the organisation and application, "<organization>/<application>.conf"
// in the XDG configuration folder.
QString UserSettingsPath(const QString& organization, const QString& application);

// Those settings, opened only when a regular file (links followed) or nothing is in the file's
// place: QSettings opens the file by name and reads it whole, so a named pipe there would hold
// the caller, the start of the program among them, until something wrote to it. Anything else
// gives settings bound to no file: they read as empty, and a sync fails with AccessError, so
// whatever is in that place is left as it is. `refused` (when given) is set to a sentence that
// says why, and cleared when the file was opened. Only that one file is read (no organisation-
// wide or system-wide fallbacks).
std::unique_ptr<QSettings> OpenUserSettings(const QString& organization, const QString& application,
                                            QString* refused = nullptr);

} // namespace Platform
