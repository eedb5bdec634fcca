#pragma once

#include <QString>

// Media files the engine tests need beside the committed fixtures.
class CTestMedia
{
public:
    static QString Fixture(const QString& name);

    // A 16-bit PCM WAV whose first channel holds, in every frame, the frame's
    // time in milliseconds, so any sample tells where it came from. Other
    // channels are silent.
    static bool WriteTimeRampWav(const QString& path, int sampleRate, int channels, int seconds);
};
