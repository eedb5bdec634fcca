#pragma once

#include "melvane_export.h"

#include <QString>

// Reads a local audio file to its end the way the player would: every packet is demuxed and
// decoded. True when the file holds an audio stream whose packets all decode, none of them
// cut short, and whose decoded duration is above zero; otherwise false, with the reason in
// `why` when given. Blocking and self-contained (it shares nothing with the player's threads),
// so it may run on any thread, several at once. Only a regular file is opened.
MELVANE_EXPORT bool MelvaneCheckAudioFile(const QString& path, QString* why = nullptr);
