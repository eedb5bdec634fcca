#pragma once

#include "TempAppFolder.h"

#include <QString>

// A temporary installation and home for a cover's road through the real window: the program's
// configuration and skin, and the song fixture as "input/<songName>". False when the folder or
// any copy failed.
inline bool PrepareCoverFolder(CTempAppFolder& folder, const QString& songName)
{
    return folder.isValid()
           && folder.copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                    QStringLiteral("app/ExeInfoCfg.ini"))
           && folder.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin"))
           && folder.copyFromSource(QStringLiteral("tests/fixtures/audio/song.mp3"),
                                    QStringLiteral("input/") + songName);
}
