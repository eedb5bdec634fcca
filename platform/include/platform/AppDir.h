#pragma once

#include <QString>
#include <string>

namespace Platform {

// Full path of the running executable, from the kernel. Works before any Qt object exists.
std::string ExecutablePathNative();

// Folder of the running executable without a trailing "/". Every caller that needs
// "the folder beside the program" goes through here so tests can move it.
std::string ExecutableDirNative();
QString ExecutableDir();

// The executable's file name without its folder and without everything from its first ".".
QString ExecutableBaseName();

// Cuts a path before its last "/"; a path without one is returned whole.
std::string ParentOfPath(const std::string& path);

// The file-name ending of a loadable library or plug-in on this system, with its dot.
QString SharedLibrarySuffix();

// Tests point the executable folder at a temporary folder; an empty text restores it.
void SetExecutableDirOverride(const QString& dir);

} // namespace Platform
