#pragma once

#include <QString>

// The file version of one of our binaries (the version marker it carries); empty when the
// file cannot be read or carries none.
QString GetFileVersion(const QString& path);
