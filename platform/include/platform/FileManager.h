#pragma once

#include <QString>

class QObject;

namespace Platform {

// Shows a file selected in the desktop's file manager: the freedesktop FileManager1 service on
// the session bus when it answers, else the file's folder opened as a URL. The call does not
// wait for the file manager: the answer (or its absence, bounded by kShowItemsTimeoutMs) is
// handled on the caller's event loop, with `context` as the receiver; a context destroyed
// meanwhile drops the fallback. Never starts a shell or a command line.
void ShowInFileManager(const QString& filePath, QObject* context);

// How long the file manager may take to answer before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 3000;

} // namespace Platform
